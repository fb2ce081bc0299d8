// The headers of the scopes that enclose a line: by indentation and a pattern per language, or the
// heading stack in Markdown.
import type { Text } from '@codemirror/state';

export interface StickyEntry {
  /** 1-based. */
  line: number;
  text: string;
  /** Columns. */
  indent: number;
}

const LOOK_BACK = 400;
const LOOK_AHEAD_BLANK = 8;
const MAX_ENTRIES = 3;
const CUT_AT = 93;
const CUT_ABOVE = 96;

const DATA_KEY = /^(?:"[^"]*"|'[^']*'|[A-Za-z0-9._-]+)\s*:\s*(?:\{|\[|$)/;
const KEYWORD =
  /^(?:export\s+)?(?:default\s+)?(?:async\s+)?(?:function\*?|class|interface|type|enum|namespace|module|def|fn|struct|impl|trait|mod|func|sub|proc|package|section|describe|it|test)\b/;
const RUST_PUB = /^pub(?:\([^)]*\))?\s+(?:async\s+)?(?:fn|struct|enum|trait|impl|mod)\b/;
const TYPED_METHOD =
  /^(?:(?:public|private|protected|static|final|abstract|override)\s+)*[\w<>[\]]+\s+\w+\s*\([^;]*\)\s*\{/;
const OBJECT_KEY = /^[\w$.'"-]+\s*:\s*(?:\{|\[|function\b|\([^)]*\)\s*=>)/;
const ARROW = /^(?:const|let|var)\s+[\w$]+\s*=\s*(?:async\s+)?(?:\([^)]*\)|[\w$]+)\s*=>\s*\{/;
const BRACE_CONTROL = /^(?:if|else|for|while|switch|try|catch|finally)\b/;
const PYTHON_CONTROL = /^(?:if|elif|else|for|while|try|except|finally|with)\b/;

/** Whether a trimmed line opens a scope worth pinning. */
export function isScopeHeader(text: string, languageId: string): boolean {
  if (text.startsWith('//') || text.startsWith('/*') || text.startsWith('*')) return false;
  if (languageId === 'json' || languageId === 'json5' || languageId === 'yaml') return DATA_KEY.test(text);
  if (KEYWORD.test(text) || RUST_PUB.test(text) || TYPED_METHOD.test(text) || OBJECT_KEY.test(text) || ARROW.test(text))
    return true;
  if (text.endsWith('{') && !text.startsWith('}') && text.length <= 120 && !BRACE_CONTROL.test(text)) return true;
  return languageId === 'python' && text.endsWith(':') && !text.startsWith('#') && !PYTHON_CONTROL.test(text);
}

/** Leading columns (a tab counts the tab size), or null for a blank line. */
function indentOf(text: string, tabSize: number): number | null {
  let col = 0;
  for (const ch of text) {
    if (ch === ' ') col++;
    else if (ch === '\t') col += tabSize;
    else return col;
  }
  return null;
}

export function cutHeader(text: string): string {
  return text.length > CUT_ABOVE ? `${text.slice(0, CUT_AT)}…` : text;
}

const HEADING = /^(#{1,6})\s+(.+?)\s*#*$/;

function markdownEntries(doc: Text, top: number): StickyEntry[] {
  const stack: { level: number; entry: StickyEntry }[] = [];
  for (let n = Math.max(1, top - LOOK_BACK); n < top; n++) {
    const text = doc.line(n).text;
    const match = HEADING.exec(text);
    if (!match) continue;
    const level = match[1]!.length;
    while (stack.length > 0 && stack[stack.length - 1]!.level >= level) stack.pop();
    stack.push({ level, entry: { line: n, text: text.trim(), indent: 2 * (level - 1) } });
  }
  return stack.slice(-MAX_ENTRIES).map((s) => s.entry);
}

/** The entries for top line `top`, outermost first. */
export function stickyEntries(doc: Text, top: number, languageId: string, tabSize: number): StickyEntry[] {
  if (top <= 1 || doc.lines < 2 || top > doc.lines) return [];
  if (languageId === 'markdown') return markdownEntries(doc, top);
  let current = indentOf(doc.line(top).text, tabSize);
  for (let n = top + 1; current === null && n <= Math.min(doc.lines, top + LOOK_AHEAD_BLANK); n++)
    current = indentOf(doc.line(n).text, tabSize);
  if (current === null || current === 0) return [];
  const entries: StickyEntry[] = [];
  for (let n = top - 1; n >= Math.max(1, top - LOOK_BACK) && current > 0 && entries.length < MAX_ENTRIES; n--) {
    const text = doc.line(n).text;
    const indent = indentOf(text, tabSize);
    if (indent === null || indent >= current) continue;
    current = indent;
    const trimmed = text.trim();
    if (isScopeHeader(trimmed, languageId)) entries.push({ line: n, text: cutHeader(trimmed), indent });
  }
  return entries.reverse();
}
