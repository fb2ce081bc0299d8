/**
 * A character as a message shows it: itself, or "U+XXXX" for control and invisible characters, which would
 * otherwise show as nothing or break the message.
 */
export function charName(ch: string): string {
  const code = ch.codePointAt(0) ?? 0;
  const invisible =
    code < 0x20 || (code >= 0x7f && code <= 0xa0) || code === 0xfeff || code === 0x2028 || code === 0x2029;
  return invisible ? codePointLabel(code) : ch;
}

/** "U+" and at least four upper-case hexadecimal digits. */
export function codePointLabel(code: number): string {
  return 'U+' + code.toString(16).toUpperCase().padStart(4, '0');
}

/** The character that starts at `offset` (a whole surrogate pair when one starts there). */
export function charAt(text: string, offset: number): string {
  return String.fromCodePoint(text.codePointAt(offset) ?? 0);
}
