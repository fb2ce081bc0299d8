// Carries a Notepad++ (Boost) expression over to the editor's regular expressions, noting what
// had to be approximated and what cannot be carried over.
import { translateRegex } from '../../base/search/dialect';
import { checkRegExp } from '../../base/search/query';
import type { Pattern } from './parser-definition';

export type IssueCode =
  | 'atomic'
  | 'possessive'
  | 'inlineFlags'
  | 'recursion'
  | 'conditional'
  | 'branchReset'
  | 'verb'
  | 'relativeBackref'
  | 'keepOut'
  | 'anchorG'
  | 'invalid'
  | 'noRules'
  | 'emptyExpr'
  | 'emptyPattern';

export interface Issue {
  where: string;
  code: IssueCode;
  severity: 'approximated' | 'unsupported';
  detail?: string;
}

const APPROXIMATED = new Set<IssueCode>(['atomic', 'possessive', 'inlineFlags']);

export function issue(where: string, code: IssueCode, detail?: string): Issue {
  return {
    where,
    code,
    severity: APPROXIMATED.has(code) ? 'approximated' : 'unsupported',
    ...(detail !== undefined ? { detail } : {}),
  };
}

interface Options {
  i: boolean;
  m: boolean;
  s: boolean;
  x: boolean;
}

function applyLetters(options: Options, on: string, off: string): void {
  for (const c of on) options[c as keyof Options] = true;
  for (const c of off) options[c as keyof Options] = false;
}

/** The end of a bracket expression starting at `start` (after its "]"). */
function bracketEnd(t: string, start: number): number {
  let i = start + 1;
  if (t[i] === '^') i++;
  if (t[i] === ']') i++;
  while (i < t.length) {
    if (t[i] === '\\') i += 2;
    else if (t[i] === '[' && t[i + 1] === ':') {
      const close = t.indexOf(':]', i + 2);
      i = close < 0 ? i + 1 : close + 2;
    } else if (t[i] === ']') return i + 1;
    else i++;
  }
  return t.length;
}

export function translateExpression(expr: string, where: string): { pattern: Pattern | null; issues: Issue[] } {
  const found = new Map<IssueCode, Issue>();
  const note = (code: IssueCode, detail?: string) => {
    if (!found.has(code)) found.set(code, issue(where, code, detail));
  };
  const done = (pattern: Pattern | null) => ({ pattern, issues: [...found.values()] });
  if (expr.trim() === '') {
    note('emptyExpr');
    return done(null);
  }
  const t = expr;
  const options: Options = { i: false, m: true, s: true, x: false };
  let i = 0;
  for (;;) {
    if (options.x) while (i < t.length && /\s/.test(t[i])) i++;
    const lead = /^\(\?([imsx]*)(?:-([imsx]*))?\)/.exec(t.slice(i));
    if (!lead || lead[0] === '(?)') break;
    applyLetters(options, lead[1], lead[2] ?? '');
    i += lead[0].length;
  }

  let out = '';
  let depth = 0;
  let keepAt: number | null = null;
  let topAlternation = false;
  let quantified = false;
  while (i < t.length) {
    const c = t[i];
    if (quantified) {
      quantified = false;
      if (c === '+') {
        note('possessive');
        i++;
        continue;
      }
      if (c === '?') {
        out += c;
        i++;
        continue;
      }
    }
    if (options.x && /\s/.test(c)) {
      i++;
      continue;
    }
    if (options.x && c === '#') {
      while (i < t.length && t[i] !== '\n') i++;
      continue;
    }
    if (c === '\\') {
      const rest = t.slice(i + 1);
      const n = rest[0] ?? '';
      if (n === 'K') {
        if (depth === 0) keepAt = out.length;
        else note('keepOut');
        i += 2;
      } else if (n === 'G') {
        note('anchorG');
        i += 2;
      } else if (n === 'Q') {
        const end = t.indexOf('\\E', i + 2);
        const stop = end < 0 ? t.length : end + 2;
        out += t.slice(i, stop);
        i = stop;
      } else if (/^g(?:\{[+-]\d+\}|[+-]\d+)/.test(rest)) {
        note('relativeBackref');
        i += 1 + /^g(?:\{[+-]\d+\}|[+-]\d+)/.exec(rest)![0].length;
      } else if (/^x\{[0-9a-fA-F]+\}/.test(rest)) {
        const whole = /^x\{[0-9a-fA-F]+\}/.exec(rest)![0];
        out += `\\${whole}`;
        i += 1 + whole.length;
      } else {
        out += `\\${n}`;
        i += 2;
      }
      continue;
    }
    if (c === '[') {
      const end = bracketEnd(t, i);
      out += t.slice(i, end);
      i = end;
      continue;
    }
    if (c === '.') {
      out += options.s ? '[\\s\\S]' : '[^\\n]';
      i++;
      continue;
    }
    if (c === '(') {
      const rest = t.slice(i);
      if (rest.startsWith('(*')) {
        note('verb');
        out += '(';
        depth++;
        i++;
        continue;
      }
      if (rest.startsWith('(?#')) {
        const close = t.indexOf(')', i);
        i = close < 0 ? t.length : close + 1;
        continue;
      }
      if (rest.startsWith('(?>')) {
        note('atomic');
        out += '(?:';
        depth++;
        i += 3;
        continue;
      }
      if (rest.startsWith('(?|')) note('branchReset');
      else if (rest.startsWith('(?(')) note('conditional');
      const recursion = /^\(\?(?:R|[+-]?\d+|&\w+|P>\w+)\)/.exec(rest);
      if (recursion) {
        note('recursion');
        i += recursion[0].length;
        continue;
      }
      const quoted = /^\(\?'(\w+)'/.exec(rest);
      if (quoted) {
        out += `(?<${quoted[1]}>`;
        depth++;
        i += quoted[0].length;
        continue;
      }
      const inline = /^\(\?([imsx]*)(?:-([imsx]*))?([):])/.exec(rest);
      if (inline && (inline[1] !== '' || inline[2] !== undefined)) {
        const on = inline[1];
        const off = inline[2] ?? '';
        options.x = on.includes('x') ? true : off.includes('x') ? false : options.x;
        options.s = on.includes('s') ? true : off.includes('s') ? false : options.s;
        if (/[im]/.test(on + off) || inline[3] === ':') {
          note('inlineFlags');
          if (on.includes('i')) options.i = true;
          if (on.includes('m')) options.m = true;
        }
        if (inline[3] === ':') {
          out += '(?:';
          depth++;
        }
        i += inline[0].length;
        continue;
      }
      out += '(';
      depth++;
      i++;
      continue;
    }
    if (c === ')') {
      out += c;
      depth = Math.max(0, depth - 1);
      i++;
      continue;
    }
    if (c === '*' || c === '+' || c === '?') {
      out += c;
      quantified = true;
      i++;
      continue;
    }
    if (c === '{') {
      const counted = /^\{\d+(?:,\d*)?\}/.exec(t.slice(i));
      if (counted) {
        out += counted[0];
        quantified = true;
        i += counted[0].length;
        continue;
      }
    }
    if (c === '|' && depth === 0) topAlternation = true;
    out += c;
    i++;
  }

  if (keepAt !== null) {
    if (topAlternation) note('keepOut');
    else out = `(?<=${out.slice(0, keepAt)})${out.slice(keepAt)}`;
  }
  if ([...found.values()].some((x) => x.severity === 'unsupported')) return done(null);
  if (out === '') {
    note('emptyPattern');
    return done(null);
  }
  const translated = translateRegex(out, { matchCase: !options.i, dotAll: false });
  const flags = `g${options.m ? 'm' : ''}u${translated.ignoreCase ? 'i' : ''}`;
  const problem = checkRegExp(translated.source, translated.ignoreCase);
  if (problem !== null) {
    note('invalid', problem);
    return done(null);
  }
  try {
    new RegExp(translated.source, `${flags}d`);
  } catch (error) {
    note('invalid', error instanceof Error ? error.message : String(error));
    return done(null);
  }
  return done({ source: translated.source, flags });
}
