// Go to line: the "line[:column]" syntax and its resolution against a document.
export interface LineSpec {
  line: number;
  column?: number;
}

const SYNTAX = /^(-?\d{1,9})(?:\s*[:,]\s*(\d{1,9}))?$/;

/** The typed spec, or null when the text is no line number (line 0 and column 0 included). */
export function parseLineSpec(text: string): LineSpec | null {
  const m = SYNTAX.exec(text.trim());
  if (!m) return null;
  const line = Number(m[1]);
  if (line === 0) return null;
  if (m[2] === undefined) return { line };
  const column = Number(m[2]);
  return column < 1 ? null : { line, column };
}

/** Negative lines count from the end (-1 is the last); the line is clamped to the document. */
export function resolveLine(spec: LineSpec, lineCount: number): { line: number; column: number } {
  const n = Math.max(1, lineCount);
  const wanted = spec.line < 0 ? n + 1 + spec.line : spec.line;
  return { line: Math.min(n, Math.max(1, wanted)), column: Math.max(1, spec.column ?? 1) };
}
