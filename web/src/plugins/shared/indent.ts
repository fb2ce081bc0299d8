const MAX_SPACES = 16;

/**
 * The text one indentation level is made of: "tab" or a tab character gives a tab; a whole number, or text
 * starting with one, from 0 to 16 gives that many spaces; anything else (or no value) the fallback's spaces.
 */
export function indentText(value: unknown, fallbackSpaces: number): string {
  if (value === 'tab' || value === '\t') return '\t';
  let count = Number.NaN;
  if (typeof value === 'number' && Number.isInteger(value)) count = value;
  else if (typeof value === 'string') {
    const digits = /^\d+/.exec(value);
    if (digits) count = Number(digits[0]);
  }
  return count >= 0 && count <= MAX_SPACES ? ' '.repeat(count) : ' '.repeat(fallbackSpaces);
}
