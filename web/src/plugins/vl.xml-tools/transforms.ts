// The text transforms behind the XML Tools commands.
import { lineColumn } from '../shared/location';
import { MAX_RESULT_CHARS, success, tooLarge, type Outcome, type Problem } from '../shared/problem';
import { keepingSurroundingWhiteSpace } from '../shared/surrounding';
import { printWithin, type Printed } from '../shared/text-builder';
import { isXmlChar } from './names';
import { XmlWriter, type Layout } from './printer';
import { readXml } from './reader';

export interface TargetPlace {
  /** The document line the target starts on, for the line a mismatched end tag names. */
  readonly firstLine: number;
}

export interface PrettyPrintOptions extends TargetPlace {
  /** One indentation level (see `indentText`). */
  readonly indent: string;
  /** What the second and later lines of the result start with: the indentation the target sits at. */
  readonly base: string;
}

/**
 * The markup rewritten, or its first problem. No result longer than `room` is built, and a broken text is
 * found before the result grows past a multiple of its own length (unclosed tags, each a line deeper).
 */
function rewrite(text: string, place: TargetPlace, layout: Layout | null, room: number): Outcome {
  return keepingSurroundingWhiteSpace(
    text,
    (inner, innerStart, innerRoom) => {
      const firstLine = place.firstLine + lineColumn(text, innerStart).line - 1;
      // A byte-order mark stays where it was; the reader only steps over it.
      const mark = inner.charCodeAt(0) === 0xfeff ? '\ufeff' : '';
      const printed = printWithin(inner.length, Math.max(0, innerRoom - mark.length), (keep): Printed<Problem> => {
        const writer = new XmlWriter(inner, layout, keep);
        const problem = readXml(inner, 'fragment', writer, { firstLine });
        return problem ? { problem } : { size: writer.size, text: writer.finish() };
      });
      if ('problem' in printed) return { ok: false, problem: printed.problem };
      if (printed.text === null) return tooLarge(mark.length + printed.size);
      return success(mark + printed.text);
    },
    room,
  );
}

export function prettyPrintXml(text: string, options: PrettyPrintOptions, room = MAX_RESULT_CHARS): Outcome {
  return rewrite(text, options, options, room);
}

export function linearizeXml(text: string, place: TargetPlace, room = MAX_RESULT_CHARS): Outcome {
  return rewrite(text, place, null, room);
}

/** The text unchanged when it is one well-formed document, else its first problem. */
export function checkXmlSyntax(text: string, place: TargetPlace): Outcome {
  const problem = readXml(text, 'strict', null, place);
  return problem ? { ok: false, problem } : success(text);
}

const ESCAPES: Record<string, string> = { '&': '&amp;', '<': '&lt;', '>': '&gt;', '"': '&quot;', "'": '&apos;' };

/** The text with the five characters escaped, when it fits in `room`. */
export function escapeXml(text: string, room = MAX_RESULT_CHARS): Outcome {
  // Every character takes at most six: only a text that might not fit is measured first.
  if (6 * text.length > room) {
    let size = text.length;
    for (let i = 0; i < text.length; i++) {
      const c = text.charCodeAt(i);
      if (c === 0x26) size += 4;
      else if (c === 0x3c || c === 0x3e) size += 3;
      else if (c === 0x22 || c === 0x27) size += 5;
    }
    if (size > room) return tooLarge(size);
  }
  return success(text.replace(/[&<>"']/g, (ch) => ESCAPES[ch]));
}

const NAMED: Record<string, string> = { amp: '&', lt: '<', gt: '>', quot: '"', apos: "'" };

/** The five predefined entities and character references to characters XML allows; the rest as written. */
export function unescapeXml(text: string): Outcome {
  const references = /&(amp|lt|gt|quot|apos);|&#([0-9]{1,7});|&#[xX]([0-9a-fA-F]{1,6});/g;
  return success(
    text.replace(
      references,
      (whole, name: string | undefined, decimal: string | undefined, hex: string | undefined) => {
        if (name) return NAMED[name];
        const code = decimal ? parseInt(decimal, 10) : parseInt(hex!, 16);
        return isXmlChar(code) ? String.fromCodePoint(code) : whole;
      },
    ),
  );
}
