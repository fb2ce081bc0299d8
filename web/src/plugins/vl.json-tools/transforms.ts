// The text transforms behind the JSON Tools commands.
import { failure, MAX_RESULT_CHARS, success, tooLarge, type Outcome, type Problem } from '../shared/problem';
import { keepingSurroundingWhiteSpace } from '../shared/surrounding';
import { firstPassRoom, printWithin, TextBuilder, type Printed } from '../shared/text-builder';
import { parseJson, readJson, type JsonSink, type Mode, type ScalarNode } from './parser';
import { JsonWriter, sortKeys, writeJson, type Layout } from './printer';
import { printStrictJson } from './single-pass';

export interface FormatOptions {
  /** One indentation level (see `indentText`). */
  readonly indent: string;
  /** What the second and later lines of the result start with: the indentation the target sits at. */
  readonly base: string;
}

export interface RewriteOptions extends FormatOptions {
  /** One line without spaces instead of the pretty form. */
  readonly minify: boolean;
}

/** Prints as the parser reads, without a tree; what passes `room` is only counted. */
function printRead(text: string, mode: Mode, layout: Layout | null, room: number): Printed<Problem> {
  const writer = new JsonWriter(text, layout, room);
  const problem = readJson(text, mode, writer);
  return problem ? { problem } : { size: writer.size, text: writer.finish() };
}

/** Sorts the keys of the tree and prints it, once or twice as `printWithin` needs. */
function printSorted(text: string, mode: Mode, layout: Layout | null, room: number): Printed<Problem> {
  const parsed = parseJson(text, mode);
  if (!parsed.ok) return { problem: parsed.problem };
  sortKeys(parsed.root);
  return printWithin(text.length, room, (keep) => {
    const out = new TextBuilder('', keep);
    writeJson(parsed.root, layout, out);
    return { size: out.size, text: out.finish() };
  });
}

/**
 * The text rewritten, or its first problem. No result longer than `room` is built: the printers keep at
 * most that and only count the rest, and a broken text is found before the result grows past a multiple
 * of its own length (a run of unclosed brackets would otherwise build a line per bracket, each deeper).
 */
function rewrite(text: string, mode: Mode, layout: Layout | null, sorted: boolean, room: number): Outcome {
  if (mode === 'strict' && !sorted) {
    const printed = printStrictJson(text, layout, firstPassRoom(text.length, room));
    if (printed !== null) return success(printed);
  }
  return keepingSurroundingWhiteSpace(
    text,
    (inner, _innerStart, innerRoom) => {
      // A byte-order mark stays where it was; the parser only steps over it.
      const mark = inner.charCodeAt(0) === 0xfeff ? '\ufeff' : '';
      const valueRoom = Math.max(0, innerRoom - mark.length);
      const printed = sorted
        ? printSorted(inner, mode, layout, valueRoom)
        : printWithin(inner.length, valueRoom, (keep) => printRead(inner, mode, layout, keep));
      if ('problem' in printed) return { ok: false, problem: printed.problem };
      if (printed.text === null) return tooLarge(mark.length + printed.size);
      return success(mark + printed.text);
    },
    room,
  );
}

export function formatJson(text: string, options: FormatOptions, room = MAX_RESULT_CHARS): Outcome {
  return rewrite(text, 'strict', options, false, room);
}

export function minifyJson(text: string, room = MAX_RESULT_CHARS): Outcome {
  return rewrite(text, 'strict', null, false, room);
}

export function sortJsonKeys(text: string, options: RewriteOptions, room = MAX_RESULT_CHARS): Outcome {
  return rewrite(text, 'strict', options.minify ? null : options, true, room);
}

/** JSON5 or a JavaScript object literal as strict JSON, comments dropped, printed as Sort Keys prints. */
export function json5ToJson(text: string, options: RewriteOptions, room = MAX_RESULT_CHARS): Outcome {
  return rewrite(text, 'lenient', options.minify ? null : options, false, room);
}

/** The text unchanged when it is valid JSON, else its first problem. */
export function validateJson(text: string): Outcome {
  const problem = readJson(text, 'strict', IGNORED);
  return problem ? { ok: false, problem } : success(text);
}

const nothing = (): void => {};
/** Takes what the parser reads and keeps nothing: for checking only. */
const IGNORED: JsonSink = {
  open: nothing,
  empty: nothing,
  item: nothing,
  key: nothing,
  namedKey: nothing,
  scalar: nothing,
  close: nothing,
};

/** The length of `JSON.stringify(text)`, which escapes quotes, backslashes, controls and lone surrogates. */
function stringLiteralLength(text: string): number {
  let length = text.length + 2;
  for (let i = 0; i < text.length; i++) {
    const c = text.charCodeAt(i);
    if (c === 0x22 || c === 0x5c) length++;
    else if (c < 0x20) length += c === 0x08 || c === 0x09 || c === 0x0a || c === 0x0c || c === 0x0d ? 1 : 5;
    else if (c >= 0xd800 && c <= 0xdfff) {
      if (c < 0xdc00 && i + 1 < text.length && (text.charCodeAt(i + 1) & 0xfc00) === 0xdc00) i++;
      else length += 5;
    }
  }
  return length;
}

/** The whole text as one JSON string literal, when it fits in `room`. */
export function escapeJsonString(text: string, room = MAX_RESULT_CHARS): Outcome {
  // Every character takes at most six: only a text that might not fit is measured first.
  if (6 * text.length + 2 > room) {
    const size = stringLiteralLength(text);
    if (size > room) return tooLarge(size);
  }
  return success(JSON.stringify(text));
}

const INSIDE_ESCAPES: Record<string, string> = {
  '"': '"',
  "'": "'",
  '\\': '\\',
  '/': '/',
  b: '\b',
  f: '\f',
  n: '\n',
  r: '\r',
  t: '\t',
};

function isHex4(text: string): boolean {
  return /^[0-9a-fA-F]{4}$/.test(text);
}

/**
 * The escapes between `from` and `to` decoded. A "\u" escape of half a surrogate pair must make a whole pair
 * with the character beside it in the result: a lone half cannot be saved as UTF-8, so it is refused at its
 * escape as the other decoders refuse bytes that are not UTF-8.
 */
function decodeEscapes(text: string, from: number, to: number): Outcome {
  let out = '';
  let last = from;
  // Pairs of (where in `out`, where its escape is in `text`) for each surrogate an escape made.
  const halves: number[] = [];
  for (let i = text.indexOf('\\', from); i >= 0 && i < to; i = text.indexOf('\\', last)) {
    out += text.slice(last, i);
    const c = i + 1 < to ? text[i + 1] : undefined;
    if (c === 'u' && i + 6 <= to && isHex4(text.slice(i + 2, i + 6))) {
      const code = parseInt(text.slice(i + 2, i + 6), 16);
      if ((code & 0xf800) === 0xd800) halves.push(out.length, i);
      out += String.fromCharCode(code);
      last = i + 6;
    } else if (c !== undefined && c in INSIDE_ESCAPES) {
      out += INSIDE_ESCAPES[c];
      last = i + 2;
    } else return failure('badEscape', i);
  }
  out += text.slice(last, to);
  for (let k = 0; k < halves.length; k += 2) {
    const at = halves[k];
    const paired =
      out.charCodeAt(at) < 0xdc00
        ? (out.charCodeAt(at + 1) & 0xfc00) === 0xdc00
        : (out.charCodeAt(at - 1) & 0xfc00) === 0xd800;
    if (!paired) return failure('notUtf8', halves[k + 1]);
  }
  return success(out);
}

/**
 * A JSON string literal's value, the white space around it kept; text that does not start with a double
 * quote is read as the inside of a string, where quotes need no backslash.
 */
export function unescapeJsonString(text: string): Outcome {
  const start = text.search(/[^ \t\r\n]/);
  if (start >= 0 && text[start] === '"') {
    const parsed = parseJson(text.slice(start), 'strict');
    if (!parsed.ok) {
      // Only the string is read: a problem after it means something follows the string.
      const { problem } = parsed;
      return failure(problem.code, problem.offset === undefined ? undefined : problem.offset + start, problem.params);
    }
    // The text there starts with a quote, so the value read is a string.
    const { raw } = parsed.root as ScalarNode;
    const end = start + raw.length;
    const decoded = decodeEscapes(text, start + 1, end - 1);
    return decoded.ok ? success(text.slice(0, start) + decoded.text + text.slice(end)) : decoded;
  }
  return decodeEscapes(text, 0, text.length);
}
