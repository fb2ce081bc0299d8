// The text transforms behind the JSON Tools commands.
import { failure, success, type Outcome } from '../shared/problem';
import { keepingSurroundingWhiteSpace } from '../shared/surrounding';
import { parseJson, readJson, type JsonSink, type Mode, type ScalarNode } from './parser';
import { JsonWriter, printJson, sortKeys, type Layout } from './printer';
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

function rewrite(text: string, mode: Mode, layout: Layout | null, sorted: boolean): Outcome {
  if (mode === 'strict' && !sorted) {
    const printed = printStrictJson(text, layout);
    if (printed !== null) return success(printed);
  }
  return keepingSurroundingWhiteSpace(text, (inner) => {
    let printed: string;
    if (sorted) {
      const parsed = parseJson(inner, mode);
      if (!parsed.ok) return { ok: false, problem: parsed.problem };
      sortKeys(parsed.root);
      printed = printJson(parsed.root, layout);
    } else {
      // Printed as it is read: no tree to build and collect.
      const writer = new JsonWriter(inner, layout);
      const problem = readJson(inner, mode, writer);
      if (problem) return { ok: false, problem };
      printed = writer.finish();
    }
    // A byte-order mark stays where it was; the parser only steps over it.
    const mark = inner.charCodeAt(0) === 0xfeff ? '\ufeff' : '';
    return success(mark + printed);
  });
}

export function formatJson(text: string, options: FormatOptions): Outcome {
  return rewrite(text, 'strict', options, false);
}

export function minifyJson(text: string): Outcome {
  return rewrite(text, 'strict', null, false);
}

export function sortJsonKeys(text: string, options: RewriteOptions): Outcome {
  return rewrite(text, 'strict', options.minify ? null : options, true);
}

/** JSON5 or a JavaScript object literal as strict JSON, comments dropped, printed as Sort Keys prints. */
export function json5ToJson(text: string, options: RewriteOptions): Outcome {
  return rewrite(text, 'lenient', options.minify ? null : options, false);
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

/** The whole text as one JSON string literal. */
export function escapeJsonString(text: string): Outcome {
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
    return success(text.slice(0, start) + (JSON.parse(raw) as string) + text.slice(start + raw.length));
  }
  let out = '';
  let from = 0;
  for (let i = text.indexOf('\\'); i >= 0; i = text.indexOf('\\', from)) {
    out += text.slice(from, i);
    const c = text[i + 1];
    if (c === 'u' && /^[0-9a-fA-F]{4}$/.test(text.slice(i + 2, i + 6))) {
      out += String.fromCharCode(parseInt(text.slice(i + 2, i + 6), 16));
      from = i + 6;
    } else if (c !== undefined && c in INSIDE_ESCAPES) {
      out += INSIDE_ESCAPES[c];
      from = i + 2;
    } else return failure('badEscape', i);
  }
  return success(out + text.slice(from));
}
