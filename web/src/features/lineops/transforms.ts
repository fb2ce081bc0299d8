// Operations on a list of line texts (without line breaks).

export const removeDuplicates = (lines: string[]): string[] => {
  const seen = new Set<string>();
  return lines.filter((line) => !seen.has(line) && (seen.add(line), true));
};

export const removeConsecutiveDuplicates = (lines: string[]): string[] =>
  lines.filter((line, i) => i === 0 || line !== lines[i - 1]);

export const removeEmpty = (lines: string[]): string[] => lines.filter((line) => line.length > 0);

export const removeBlank = (lines: string[]): string[] => lines.filter((line) => !/^[ \t]*$/.test(line));

export const reverse = (lines: string[]): string[] => [...lines].reverse();

/** Fisher-Yates, from the last position down. */
export function shuffle(lines: string[], random: () => number = Math.random): string[] {
  const out = [...lines];
  for (let i = out.length - 1; i > 0; i--) {
    const j = Math.floor(random() * (i + 1));
    [out[i], out[j]] = [out[j]!, out[i]!];
  }
  return out;
}

export const trimTrailing = (line: string): string => line.replace(/[ \t]+$/, '');
export const trimLeading = (line: string): string => line.replace(/^[ \t]+/, '');
export const trimBoth = (line: string): string => trimLeading(trimTrailing(line));

export const eolToSpace = (lines: string[]): string[] => [lines.join(' ')];

export const trimBothAndEolToSpace = (lines: string[]): string[] => [
  lines
    .map(trimBoth)
    .filter((line) => line !== '')
    .join(' '),
];

export function joinLines(lines: string[]): string[] {
  const parts = lines.map((line, i) => (i === 0 ? trimTrailing(line) : trimBoth(line))).filter((line) => line !== '');
  return [parts.join(' ')];
}

/** Display width: a tab goes to the next multiple of the tab size, any other code point counts 1. */
function advance(column: number, ch: string, tabSize: number): number {
  return ch === '\t' ? (Math.floor(column / tabSize) + 1) * tabSize : column + 1;
}

function width(text: string, tabSize: number, start = 0): number {
  let column = start;
  for (const ch of text) column = advance(column, ch, tabSize);
  return column;
}

/** Splits a line wider than `limit` at blanks; the first word always stays on the first segment. */
export function splitLine(line: string, limit: number, tabSize: number): string[] {
  if (width(line, tabSize) <= limit) return [line];
  const lead = /^[ \t]*/.exec(line)![0];
  const words = [...line.slice(lead.length).matchAll(/([ \t]*)([^ \t]+)/g)];
  if (words.length === 0) return [line];
  const segments: string[] = [];
  let current = lead + words[0]![2]!;
  for (let i = 1; i < words.length; i++) {
    const [, space, word] = words[i]!;
    const candidate = current + space! + word!;
    if (width(candidate, tabSize) > limit) {
      segments.push(current);
      current = lead + word!;
    } else {
      current = candidate;
    }
  }
  segments.push(current);
  return segments;
}

export function tabToSpace(line: string, tabSize: number): string {
  if (!line.includes('\t')) return line;
  let column = 0;
  let out = '';
  for (const ch of line) {
    if (ch === '\t') {
      const next = advance(column, ch, tabSize);
      out += ' '.repeat(next - column);
      column = next;
    } else {
      out += ch;
      column++;
    }
  }
  return out;
}

/** One run of blanks and tabs from `start`, rewritten with tabs at the stops it reaches. */
function tabbedRun(run: string, start: number, tabSize: number): string {
  let column = start;
  const tabLandings = new Set<number>();
  for (const ch of run) {
    column = advance(column, ch, tabSize);
    if (ch === '\t') tabLandings.add(column);
  }
  const end = column;
  let out = '';
  let at = start;
  for (let stop = (Math.floor(start / tabSize) + 1) * tabSize; stop <= end; stop += tabSize) {
    out += stop - at > 1 || tabLandings.has(stop) ? '\t' : ' ';
    at = stop;
  }
  return out + ' '.repeat(end - at);
}

export function spaceToTab(line: string, tabSize: number, leadingOnly: boolean): string {
  let out = '';
  let column = 0;
  let i = 0;
  const chars = [...line];
  while (i < chars.length) {
    const ch = chars[i]!;
    if (ch !== ' ' && ch !== '\t') {
      if (leadingOnly) return out + chars.slice(i).join('');
      out += ch;
      column++;
      i++;
      continue;
    }
    let j = i;
    while (j < chars.length && (chars[j] === ' ' || chars[j] === '\t')) j++;
    const run = chars.slice(i, j).join('');
    out += tabbedRun(run, column, tabSize);
    column = width(run, tabSize, column);
    i = j;
  }
  return out;
}
