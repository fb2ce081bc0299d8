/** Writes the text's line breaks (LF or CR LF) as `eol`, the document's line end, before the text becomes bytes. */
export function withLineEnd(text: string, eol: string): string {
  if (eol === '\n' && !text.includes('\r')) return text;
  return text.replace(/\r?\n/g, eol);
}
