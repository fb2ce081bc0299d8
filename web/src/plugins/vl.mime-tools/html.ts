import { success, type Outcome } from '../shared/problem';
import { NAMED_REFERENCES } from './named-references';

const CODE_BY_NAME = new Map(Object.entries(NAMED_REFERENCES));
const NAME_BY_CODE = new Map(Object.entries(NAMED_REFERENCES).map(([name, code]) => [code, name]));

const MARKUP: Readonly<Record<string, string>> = {
  '&': '&amp;',
  '<': '&lt;',
  '>': '&gt;',
  '"': '&quot;',
  "'": '&#39;',
};

// Numeric references to 128-159 mean the Windows-1252 characters, as the HTML standard reads them; the five
// numbers Windows-1252 leaves unassigned stay as they are.
const WINDOWS_1252: Readonly<Record<number, number>> = {
  128: 0x20ac,
  130: 0x201a,
  131: 0x0192,
  132: 0x201e,
  133: 0x2026,
  134: 0x2020,
  135: 0x2021,
  136: 0x02c6,
  137: 0x2030,
  138: 0x0160,
  139: 0x2039,
  140: 0x0152,
  142: 0x017d,
  145: 0x2018,
  146: 0x2019,
  147: 0x201c,
  148: 0x201d,
  149: 0x2022,
  150: 0x2013,
  151: 0x2014,
  152: 0x02dc,
  153: 0x2122,
  154: 0x0161,
  155: 0x203a,
  156: 0x0153,
  158: 0x017e,
  159: 0x0178,
};

/**
 * Writes the five markup characters as references; with `nonAscii` also every character above U+007E, by name
 * where the named set has one, else by its decimal code point.
 */
export function htmlEncode(text: string, options: { readonly nonAscii: boolean }): Outcome {
  if (!options.nonAscii) return success(text.replace(/[&<>"']/g, (ch) => MARKUP[ch]));
  return success(
    text.replace(/[&<>"']|[^\0-\x7e]/gu, (ch) => {
      const markup = MARKUP[ch];
      if (markup) return markup;
      const code = ch.codePointAt(0) ?? 0;
      const name = NAME_BY_CODE.get(code);
      return name ? `&${name};` : `&#${code};`;
    }),
  );
}

const REFERENCE = /&(?:#([0-9]{1,8})|#[xX]([0-9A-Fa-f]{1,7})|([A-Za-z][A-Za-z0-9]{1,31}));/g;

/** Replaces named, decimal and hexadecimal character references; unknown names stay as written. */
export function htmlDecode(text: string): Outcome {
  return success(
    text.replace(REFERENCE, (whole, decimal?: string, hex?: string, name?: string) => {
      if (name !== undefined) {
        const code = CODE_BY_NAME.get(name);
        return code === undefined ? whole : String.fromCodePoint(code);
      }
      return referencedChar(decimal !== undefined ? Number(decimal) : parseInt(hex ?? '', 16));
    }),
  );
}

function referencedChar(code: number): string {
  if (code === 0 || code > 0x10ffff || (code >= 0xd800 && code <= 0xdfff)) return '\ufffd';
  return String.fromCodePoint(WINDOWS_1252[code] ?? code);
}
