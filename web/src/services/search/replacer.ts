// Replacement templates: literal in modes normal and extended, parsed once into pieces in
// mode regex (groups, case changes, escapes).
import type { Match } from '../../base/search/matching';
import { unescapeExtended, type SearchForm } from '../../base/search/query';
import { normalizeNewlines } from '../../base/search/regex-text';

type Piece =
  | { kind: 'text'; text: string }
  | { kind: 'group'; index: number; split?: boolean }
  | { kind: 'named'; name: string }
  | { kind: 'case'; change: 'U' | 'L' | 'u' | 'l' | 'E' };

const SIMPLE: Record<string, string> = { n: '\n', t: '\t', f: '\f', v: '\v', a: '\x07', e: '\x1B' };
const NAME_REACH = 71;

export function parseTemplate(template: string): Piece[] {
  const pieces: Piece[] = [];
  const text = (t: string) => {
    const last = pieces[pieces.length - 1];
    if (last?.kind === 'text') last.text += t;
    else pieces.push({ kind: 'text', text: t });
  };
  const t = template;
  for (let i = 0; i < t.length;) {
    const c = t[i]!;
    if (c === '\\' && i + 1 < t.length) {
      const e = t[i + 1]!;
      if (/[0-9]/.test(e)) pieces.push({ kind: 'group', index: Number(e) });
      else if ('ULulE'.includes(e)) pieces.push({ kind: 'case', change: e as 'U' });
      else if (e === 'r') {
        text('\n');
        if (t.startsWith('\\n', i + 2)) i += 2;
      } else if (e in SIMPLE) text(SIMPLE[e]!);
      else if (e === 'x') {
        const m = /^(?:([0-9a-fA-F]{2})|\{([0-9a-fA-F]{1,6})\})/.exec(t.slice(i + 2));
        const code = m ? parseInt(m[1] ?? m[2]!, 16) : -1;
        if (m && code <= 0x10ffff) {
          text(String.fromCodePoint(code));
          i += 2 + m[0].length;
          continue;
        }
        text('x');
      } else {
        const ch = String.fromCodePoint(t.codePointAt(i + 1)!);
        text(ch);
        i += 1 + ch.length;
        continue;
      }
      i += 2;
      continue;
    }
    if (c === '$') {
      const rest = t.slice(i + 1, i + 2 + NAME_REACH + 2);
      if (rest[0] === '$') {
        text('$');
        i += 2;
        continue;
      }
      if (rest[0] === '&') {
        pieces.push({ kind: 'group', index: 0 });
        i += 2;
        continue;
      }
      const braced = /^\+?\{(?:(\d+)|([A-Za-z_]\w*))\}/.exec(rest);
      if (braced && (braced[1] !== undefined || braced[0].length <= NAME_REACH + 2)) {
        pieces.push(
          braced[1] !== undefined ? { kind: 'group', index: Number(braced[1]) } : { kind: 'named', name: braced[2]! },
        );
        i += 1 + braced[0].length;
        continue;
      }
      const digits = /^\d{1,2}/.exec(rest);
      if (digits) {
        // Two digits name a group only when it exists; decided per match.
        pieces.push({ kind: 'group', index: Number(digits[0]), split: digits[0].length === 2 });
        i += 1 + digits[0].length;
        continue;
      }
    }
    const ch = String.fromCodePoint(t.codePointAt(i)!);
    text(ch === '\r' ? '\n' : ch);
    i += ch.length;
    if (ch === '\r' && t[i] === '\n') i++;
  }
  return pieces;
}

function groupText(groups: RegExpExecArray | undefined, whole: string, index: number): string | null {
  if (index === 0) return whole;
  if (!groups) return null;
  if (index < groups.length) return groups[index] ?? '';
  return null;
}

function render(pieces: readonly Piece[], match: Match, whole: string): string {
  let out = '';
  let all: 'U' | 'L' | null = null;
  let first: 'u' | 'l' | null = null;
  const emit = (s: string) => {
    if (s === '') return;
    if (all === 'U') s = s.toUpperCase();
    else if (all === 'L') s = s.toLowerCase();
    if (first) {
      const head = String.fromCodePoint(s.codePointAt(0)!);
      s = (first === 'u' ? head.toUpperCase() : head.toLowerCase()) + s.slice(head.length);
      first = null;
    }
    out += s;
  };
  for (const p of pieces) {
    if (p.kind === 'text') emit(p.text);
    else if (p.kind === 'case') {
      if (p.change === 'E') {
        all = null;
        first = null;
      } else if (p.change === 'U' || p.change === 'L') all = p.change;
      else first = p.change;
    } else if (p.kind === 'named') emit(match.groups?.groups?.[p.name] ?? '');
    else {
      const g = groupText(match.groups, whole, p.index);
      if (g !== null) emit(g);
      else if (p.split) {
        // "$12" with fewer groups: group 1, then the literal digit.
        emit(groupText(match.groups, whole, Math.floor(p.index / 10)) ?? '');
        emit(String(p.index % 10));
      }
    }
  }
  return out;
}

export function makeReplacer(form: Pick<SearchForm, 'replace' | 'mode'>): (match: Match, text: string) => string {
  if (form.mode === 'normal') {
    const text = normalizeNewlines(form.replace);
    return () => text;
  }
  if (form.mode === 'extended') {
    const text = unescapeExtended(form.replace);
    return () => text;
  }
  const pieces = parseTemplate(form.replace);
  if (pieces.every((p) => p.kind === 'text')) {
    const text = pieces.map((p) => (p as { text: string }).text).join('');
    return () => text;
  }
  return (match, text) => render(pieces, match, text);
}
