// Replace All in a file's text while keeping its line endings: one ending for the whole file,
// or each line's own ending when mixed endings were preserved.
import { Text } from '@codemirror/state';
import { replaceChanges, type Replacer } from '../../base/search/matching';
import type { CompiledQuery } from '../../base/search/query';

const ENDING = { crlf: '\r\n', lf: '\n', cr: '\r' } as const;

/** Splits a text at CRLF, CR or LF into LF-joined lines and each line's own ending. */
export function splitEndings(text: string): { lines: string[]; endings: string[] } {
  const lines: string[] = [];
  const endings: string[] = [];
  const re = /\r\n|\r|\n/g;
  let at = 0;
  for (let m = re.exec(text); m; m = re.exec(text)) {
    lines.push(text.slice(at, m.index));
    endings.push(m[0]);
    at = m.index + m[0].length;
  }
  lines.push(text.slice(at));
  return { lines, endings };
}

export function replaceKeepingEndings(
  text: string,
  eol: keyof typeof ENDING,
  preserved: boolean,
  query: CompiledQuery,
  replacer: Replacer,
): { text: string; count: number; changed: boolean } {
  const docEnding = ENDING[eol];
  const { lines, endings } = preserved ? splitEndings(text) : { lines: text.split('\n'), endings: [] as string[] };
  const doc = Text.of(lines);
  const { changes, count } = replaceChanges(doc, query, replacer);
  if (changes.length === 0) return { text, count, changed: false };
  const ending = (line: number) => endings[line] ?? docEnding;
  const out: string[] = [];
  // Writes doc[from, to) with each line break as that line's own ending.
  const copy = (from: number, to: number) => {
    if (from >= to) return;
    let pos = from;
    let line = doc.lineAt(from);
    while (pos < to) {
      const end = Math.min(line.to, to);
      out.push(doc.sliceString(pos, end));
      if (end < to) {
        out.push(ending(line.number - 1));
        pos = end + 1;
        line = doc.line(line.number + 1);
      } else pos = end;
    }
  };
  let at = 0;
  for (const c of changes as { from: number; to: number; insert: string }[]) {
    copy(at, c.from);
    out.push(c.insert.replace(/\n/g, docEnding));
    at = c.to;
  }
  copy(at, doc.length);
  const result = out.join('');
  return { text: result, count, changed: result !== text };
}
