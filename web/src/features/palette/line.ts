// Go to line: the "line[:column]" syntax and its resolution against a document.
export interface LineTarget {
  line: number;
  column?: number;
}

const SYNTAX = /^(-?\d{1,9})(?:\s*[:,]\s*(\d{1,9}))?$/;

/** The typed line and column, or null when the text is no line number (line 0 and column 0 included). */
export function parseLineTarget(text: string): LineTarget | null {
  const m = SYNTAX.exec(text.trim());
  if (!m) return null;
  const line = Number(m[1]);
  if (line === 0) return null;
  if (m[2] === undefined) return { line };
  const column = Number(m[2]);
  return column < 1 ? null : { line, column };
}

/** Negative lines count from the end (-1 is the last); the line is clamped to the document. */
export function resolveLine(target: LineTarget, lineCount: number): { line: number; column: number } {
  const n = Math.max(1, lineCount);
  const wanted = target.line < 0 ? n + 1 + target.line : target.line;
  return { line: Math.min(n, Math.max(1, wanted)), column: Math.max(1, target.column ?? 1) };
}
