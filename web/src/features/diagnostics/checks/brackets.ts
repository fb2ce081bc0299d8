// Brackets in programming languages: ( [ { balanced outside comments and strings, and block
// comments closed.
import type { Collector } from '../collector';

interface Rules {
  line: string | null;
  block: boolean;
  backtick: boolean;
  singleQuote: boolean;
  /** A single quote is a character literal when it closes two or three characters later. */
  charLiterals: boolean;
}

const BACKTICK = new Set(['javascript', 'jsx', 'typescript', 'tsx', 'go', 'php', 'sql']);
const BRACKET_LANGUAGES = [
  'javascript',
  'jsx',
  'typescript',
  'tsx',
  'c',
  'cpp',
  'java',
  'csharp',
  'go',
  'rust',
  'swift',
  'kotlin',
  'dart',
  'php',
  'css',
  'scss',
  'less',
  'python',
  'sql',
];

export function bracketRules(languageId: string): Rules | null {
  if (!BRACKET_LANGUAGES.includes(languageId)) return null;
  const charLiterals = languageId === 'rust' || languageId === 'swift';
  return {
    line: languageId === 'python' ? '#' : languageId === 'sql' ? '--' : languageId === 'css' ? null : '//',
    block: languageId !== 'python',
    backtick: BACKTICK.has(languageId),
    singleQuote: !charLiterals,
    charLiterals,
  };
}

const CLOSER: Record<string, string> = { '(': ')', '[': ']', '{': '}' };

interface Opened {
  ch: string;
  at: number;
}

export function checkBrackets(out: Collector, rules: Rules): void {
  const text = out.text;
  const length = text.length;
  const stack: Opened[] = [];
  const lineMarker = rules.line;
  for (let i = 0; i < length && !out.full; i++) {
    const c = text[i];
    if (lineMarker !== null && c === lineMarker[0] && text.startsWith(lineMarker, i)) {
      const end = text.indexOf('\n', i);
      if (end === -1) break;
      i = end;
      continue;
    }
    if (c === '/' && rules.block && text[i + 1] === '*') {
      const end = text.indexOf('*/', i + 2);
      if (end === -1) {
        out.add(i, i + 2, 'error', 'syntax', 'Unclosed block comment "/*".');
        break;
      }
      i = end + 1;
      continue;
    }
    if (c === '"' || (c === "'" && rules.singleQuote)) {
      if (text[i + 1] === c && text[i + 2] === c) {
        const end = text.indexOf(c + c + c, i + 3);
        if (end === -1) break;
        i = end + 2;
        continue;
      }
      let at = i + 1;
      while (at < length && text[at] !== c && text[at] !== '\n') at += text[at] === '\\' ? 2 : 1;
      i = Math.min(at, length);
      continue;
    }
    if (c === "'" && rules.charLiterals) {
      if (text[i + 2] === "'") i += 2;
      else if (text[i + 3] === "'") i += 3;
      continue;
    }
    if (c === '`' && rules.backtick) {
      let at = i + 1;
      while (at < length && text[at] !== '`') at += text[at] === '\\' ? 2 : 1;
      i = Math.min(at, length);
      continue;
    }
    if (c === '(' || c === '[' || c === '{') {
      stack.push({ ch: c, at: i });
      continue;
    }
    if (c !== ')' && c !== ']' && c !== '}') continue;
    const top = stack[stack.length - 1];
    if (!top) {
      out.add(i, i + 1, 'error', 'brackets', `Unexpected closing "${c}".`);
      continue;
    }
    if (CLOSER[top.ch] === c) {
      stack.pop();
      continue;
    }
    out.add(
      i,
      i + 1,
      'error',
      'brackets',
      `Mismatched "${c}" — expected "${CLOSER[top.ch]}" (opened on line ${out.lineOf(top.at)}).`,
    );
    let match = stack.length - 2;
    while (match >= 0 && CLOSER[stack[match].ch] !== c) match--;
    if (match >= 0) stack.length = match;
  }
  for (const open of stack) {
    if (out.full) break;
    out.add(open.at, open.at + 1, 'error', 'brackets', `Unclosed "${open.ch}" (expected "${CLOSER[open.ch]}").`);
  }
}
