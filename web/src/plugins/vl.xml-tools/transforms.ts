// The text transforms behind the XML Tools commands.
import { lineColumn } from '../shared/location';
import { success, type Outcome } from '../shared/problem';
import { keepingSurroundingWhiteSpace } from '../shared/surrounding';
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

function rewrite(text: string, place: TargetPlace, layout: Layout | null): Outcome {
  return keepingSurroundingWhiteSpace(text, (inner, innerStart) => {
    const firstLine = place.firstLine + lineColumn(text, innerStart).line - 1;
    const writer = new XmlWriter(inner, layout);
    const problem = readXml(inner, 'fragment', writer, { firstLine });
    if (problem) return { ok: false, problem };
    // A byte-order mark stays where it was; the reader only steps over it.
    const mark = inner.charCodeAt(0) === 0xfeff ? '\ufeff' : '';
    return success(mark + writer.finish());
  });
}

export function prettyPrintXml(text: string, options: PrettyPrintOptions): Outcome {
  return rewrite(text, options, options);
}

export function linearizeXml(text: string, place: TargetPlace): Outcome {
  return rewrite(text, place, null);
}

/** The text unchanged when it is one well-formed document, else its first problem. */
export function checkXmlSyntax(text: string, place: TargetPlace): Outcome {
  const problem = readXml(text, 'strict', null, place);
  return problem ? { ok: false, problem } : success(text);
}

const ESCAPES: Record<string, string> = { '&': '&amp;', '<': '&lt;', '>': '&gt;', '"': '&quot;', "'": '&apos;' };

export function escapeXml(text: string): Outcome {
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
