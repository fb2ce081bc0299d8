/**
 * Appends `text` to `parts` as the continuation of lines of `width` characters joined by LF, where the
 * current line already holds `column` characters; answers the column after it. A full line gets its LF only
 * when more text follows, so the result never ends with a line break.
 */
export function appendLines(parts: string[], text: string, width: number, column: number): number {
  const n = text.length;
  if (n === 0) return column;
  const lines: string[] = [];
  // The line left full by the previous text ends here.
  if (column === width) {
    lines.push('');
    column = 0;
  }
  let start = 0;
  for (let end = width - column; end < n; end += width) {
    lines.push(text.substring(start, end));
    start = end;
    column = 0;
  }
  lines.push(start === 0 ? text : text.substring(start));
  parts.push(lines.length === 1 ? lines[0] : lines.join('\n'));
  return column + n - start;
}
