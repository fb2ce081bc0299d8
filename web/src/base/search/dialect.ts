// The editor's regex dialect translated for the page's engine (flags g, m, u and maybe i). The
// back end translates the same dialect for PCRE2; both follow one table of shared cases.
import {
  escapeClassLiteral,
  escapeLiteral,
  hasLookbehind,
  normalizeNewlines,
  WORD_CLASS,
  WORD_SET,
} from './regex-text';

const SPACE_SET = '\\s';
const HORIZONTAL_SET = ' \\t\\u00A0\\u1680\\u180E\\u2000-\\u200A\\u202F\\u205F\\u3000';

const NAMED_SETS: Record<string, string> = {
  d: '0-9',
  digit: '0-9',
  l: '\\p{Ll}',
  lower: '\\p{Ll}',
  u: '\\p{Lu}',
  upper: '\\p{Lu}',
  s: SPACE_SET,
  space: SPACE_SET,
  w: WORD_SET,
  word: WORD_SET,
  alpha: '\\p{L}',
  alnum: '\\p{L}\\p{N}',
  blank: ' \\t',
  punct: '\\p{P}\\p{S}',
  cntrl: '\\p{Cc}',
  graph: '\\p{L}\\p{M}\\p{N}\\p{P}\\p{S}',
  print: '\\p{L}\\p{M}\\p{N}\\p{P}\\p{S}\\p{Zs}',
  xdigit: '0-9A-Fa-f',
};
const namedSet = (name: string): string | undefined => (Object.hasOwn(NAMED_SETS, name) ? NAMED_SETS[name] : undefined);

// Look-ahead limits for constructs, so one stray opener does not scan the whole text.
const CONSTRUCT_REACH = 64;
const QUANTIFIER_REACH = 24;
const POSIX_REACH = 14;

const isHex = (c: string | undefined) => !!c && /^[0-9a-fA-F]$/.test(c);
const isAlnum = (c: string | undefined) => !!c && /^[A-Za-z0-9]$/.test(c);
const ESCAPABLE = new Set('$()*+./?[\\]^{|}');

/**
 * The editor's cursor searches line by line unless the source shows one of these signs; a text
 * whose class would match LF without them gets an explicit \n so that the cursor goes multi-line.
 */
const LINE_SIGNS = /\\[sWDnr]|\n|\r|\[\^/;
const lfCache = new Map<string, boolean>();
function classMatchesLf(text: string): boolean {
  let hit = lfCache.get(text);
  if (hit === undefined) {
    try {
      hit = new RegExp(`[${text}]`, 'u').test('\n');
    } catch {
      hit = false;
    }
    lfCache.set(text, hit);
  }
  return hit;
}
const withLf = (text: string): string => (!LINE_SIGNS.test(text) && classMatchesLf(text) ? text + '\\n' : text);

function bracedHex(t: string, i: number): { digits: string; next: number } | null {
  const m = /^\{([0-9a-fA-F]{1,6})\}/.exec(t.slice(i, i + 9));
  return m ? { digits: m[1]!, next: i + m[0].length } : null;
}
const hex4 = (t: string, i: number) => isHex(t[i]) && isHex(t[i + 1]) && isHex(t[i + 2]) && isHex(t[i + 3]);
const groupName = (t: string, i: number): number =>
  /^[A-Za-z_][A-Za-z0-9_]*/.exec(t.slice(i, i + CONSTRUCT_REACH))?.[0].length ?? 0;

function propertyAt(t: string, i: number): { name: string; next: number } | null {
  const k = i + 2;
  if (t[k] === '{') {
    const close = t.indexOf('}', k + 1);
    if (close < 0 || close === k + 1) return null;
    return { name: t.slice(k + 1, close), next: close + 1 };
  }
  if (t[k] && /[A-Za-z]/.test(t[k]!)) return { name: t[k]!, next: k + 1 };
  return null;
}

/**
 * A property the engine does not know by its bare name, but as a script (such as Greek), is
 * written as that script, as PCRE2 reads it.
 */
function propertySource(letter: string, name: string): string {
  const bare = `\\${letter}{${name}}`;
  const script = `\\${letter}{Script=${name}}`;
  const valid = (s: string) => {
    try {
      new RegExp(s, 'u');
      return true;
    } catch {
      return false;
    }
  };
  return !valid(bare) && valid(script) ? script : bare;
}

function quoted(t: string, i: number): { text: string; next: number } {
  const e = t.indexOf('\\E', i + 2);
  return e < 0 ? { text: t.slice(i + 2), next: t.length } : { text: t.slice(i + 2, e), next: e + 2 };
}

/** Dotless/dotted I are written in brackets so that caseless matching keeps them apart. */
const turkishI = (s: string): string => (s === '\u0130' || s === '\u0131' ? `[${s}]` : s);
const codePointIsTurkishI = (hex: string) => {
  const v = parseInt(hex, 16);
  return v === 0x130 || v === 0x131;
};

function leadingFlags(t: string, state: { caseless: boolean; dotAll: boolean }): number {
  let i = 0;
  for (;;) {
    const m = /^\(\?([ims]+)(?:-([ims]*))?\)/.exec(t.slice(i));
    if (!m) return i;
    if (m[1]!.includes('i')) state.caseless = true;
    if (m[1]!.includes('s')) state.dotAll = true;
    if (m[2]?.includes('i')) state.caseless = false;
    if (m[2]?.includes('s')) state.dotAll = false;
    i += m[0].length;
  }
}

type Kind = 'text' | 'set' | 'complement';
interface ClassItem {
  text: string;
  kind: Kind;
  hyphen?: boolean;
}

function posixBracket(t: string, i: number): { item: ClassItem; next: number } | null {
  const m = /^\[:(\^?)([a-z]+):\]/.exec(t.slice(i, i + POSIX_REACH));
  if (!m) return null;
  const set = namedSet(m[2]!);
  if (set === undefined) return null;
  return { item: { text: set, kind: m[1] ? 'complement' : 'set' }, next: i + m[0].length };
}

function classItem(t: string, i: number): { item: ClassItem; next: number } {
  const c = t[i]!;
  if (c === '[') return posixBracket(t, i) ?? { item: { text: '\\[', kind: 'text' }, next: i + 1 };
  if (c === '-') return { item: { text: '-', kind: 'text', hyphen: true }, next: i + 1 };
  if (c !== '\\') {
    const ch = String.fromCodePoint(t.codePointAt(i)!);
    return { item: { text: ch, kind: 'text' }, next: i + ch.length };
  }
  if (i + 1 >= t.length) return { item: { text: '\\', kind: 'text' }, next: i + 1 };
  const e = t[i + 1]!;
  const at = (text: string, kind: Kind, next = i + 2) => ({ item: { text, kind }, next });
  switch (e) {
    case 'd':
    case 'D':
    case 's':
    case 'S':
      return at('\\' + e, 'set');
    case 'w':
      return at(WORD_SET, 'set');
    case 'W':
      return at(WORD_SET, 'complement');
    case 'h':
      return at(HORIZONTAL_SET, 'set');
    case 'H':
      return at(HORIZONTAL_SET, 'complement');
    case 'l':
      return at('\\p{Ll}', 'set');
    case 'u':
      // What follows is read on as ordinary characters, forming the engine's own \u escape.
      if (hex4(t, i + 2) || t[i + 2] === '{') return at('\\u', 'text');
      return at('\\p{Lu}', 'set');
    case 'x': {
      const b = bracedHex(t, i + 2);
      return b ? at(`\\u{${b.digits}}`, 'text', b.next) : at('\\x', 'text');
    }
    case 'p':
    case 'P': {
      const p = propertyAt(t, i);
      if (!p) return at('\\' + e, 'text');
      const set = namedSet(p.name);
      if (set !== undefined) return at(set, e === 'p' ? 'set' : 'complement', p.next);
      return at(propertySource(e, p.name), 'set', p.next);
    }
    case 'R':
    case 'r':
      return at('\\n', 'text');
    case 'E':
      return at('', 'text');
    case 'Q': {
      const q = quoted(t, i);
      return at(escapeClassLiteral(q.text), 'text', q.next);
    }
    case 'a':
      return at('\\x07', 'text');
    case 'e':
      return at('\\x1B', 'text');
    case '-':
      return at('\\-', 'text');
  }
  if (isAlnum(e) || ESCAPABLE.has(e)) return at('\\' + e, 'text');
  const ch = String.fromCodePoint(t.codePointAt(i + 1)!);
  return at(escapeClassLiteral(ch), 'text', i + 1 + ch.length);
}

function bracketClass(t: string, i: number): { text: string; next: number } {
  let j = i + 1;
  const negated = t[j] === '^';
  if (negated) j++;
  const items: ClassItem[] = [];
  if (t[j] === ']') {
    items.push({ text: '\\]', kind: 'text' });
    j++;
  }
  while (j < t.length && t[j] !== ']') {
    const { item, next } = classItem(t, j);
    items.push(item);
    j = next;
  }
  const closed = j < t.length;
  let text = '';
  const complements: string[] = [];
  items.forEach((it, k) => {
    if (it.kind === 'complement') complements.push(it.text);
    else if (it.hyphen) {
      const before = k > 0 && items[k - 1]!.kind !== 'text';
      const after = k + 1 < items.length && items[k + 1]!.kind !== 'text';
      text += before || after ? '\\-' : '-';
    } else text += it.kind === 'set' ? withLf(it.text) : it.text;
  });
  if (!closed) return { text: '[' + (negated ? '^' : '') + text, next: j };
  if (complements.length === 0) return { text: `[${negated ? '^' : ''}${text}]`, next: j + 1 };
  if (!negated) {
    const alts = [...(text ? [`[${text}]`] : []), ...complements.map((c) => `[^${c}]`)];
    return { text: alts.length === 1 ? alts[0]! : `(?:${alts.join('|')})`, next: j + 1 };
  }
  let prefix = text ? `(?![${text}])` : '';
  for (const c of complements.slice(0, -1)) prefix += `(?=[${c}])`;
  const last = `[${withLf(complements[complements.length - 1]!)}]`;
  return { text: prefix ? `(?:${prefix}${last})` : last, next: j + 1 };
}

function countedQuantifier(t: string, i: number): number | null {
  const m = /^\{\d+(?:,\d*)?\}/.exec(t.slice(i, i + QUANTIFIER_REACH));
  return m ? i + m[0].length : null;
}

export interface Translation {
  source: string;
  ignoreCase: boolean;
}

export function translateRegex(
  input: string,
  options: { matchCase: boolean; dotAll: boolean },
  lookbehind = hasLookbehind,
): Translation {
  const t = normalizeNewlines(input);
  const state = { caseless: !options.matchCase, dotAll: options.dotAll };
  let i = leadingFlags(t, state);
  const W = WORD_CLASS;
  let out = '';
  let q = false; // the text written last can take a counted quantifier
  while (i < t.length) {
    const c = t[i]!;
    switch (c) {
      case '\n':
        out += '\n';
        q = true;
        i++;
        continue;
      case '.':
        out += state.dotAll ? '[^]' : '.';
        q = true;
        i++;
        continue;
      case '^':
      case '$':
      case '*':
      case '+':
      case '?':
      case '|':
        out += c;
        q = false;
        i++;
        continue;
      case '(': {
        const ahead = t.slice(i, i + CONSTRUCT_REACH);
        if (ahead.startsWith('(?#')) {
          const close = ahead.indexOf(')', 3);
          if (close >= 0) {
            i += close + 1;
            continue;
          }
        } else if (ahead.startsWith('(?P<') || ahead.startsWith('(?P=')) {
          const n = groupName(t, i + 4);
          const close = ahead[3] === '<' ? '>' : ')';
          if (n && t[i + 4 + n] === close && 5 + n <= CONSTRUCT_REACH) {
            const name = t.slice(i + 4, i + 4 + n);
            out += close === '>' ? `(?<${name}>` : `\\k<${name}>`;
            q = close === ')';
            i += 5 + n;
            continue;
          }
        }
        out += '(';
        q = false;
        i++;
        continue;
      }
      case ')':
        out += ')';
        q = true;
        i++;
        continue;
      case ']':
      case '}':
        out += '\\' + c;
        q = true;
        i++;
        continue;
      case '{': {
        const end = q ? countedQuantifier(t, i) : null;
        if (end !== null) {
          out += t.slice(i, end);
          q = false;
          i = end;
        } else {
          out += '\\{';
          q = true;
          i++;
        }
        continue;
      }
      case '[': {
        const cls = bracketClass(t, i);
        out += cls.text;
        q = true;
        i = cls.next;
        continue;
      }
      case '\\':
        break;
      default: {
        const ch = String.fromCodePoint(t.codePointAt(i)!);
        out += turkishI(ch);
        q = true;
        i += ch.length;
        continue;
      }
    }
    if (i + 1 >= t.length) {
      out += '\\';
      q = true;
      i++;
      continue;
    }
    const e = t[i + 1]!;
    let next = i + 2;
    let quantifiable = true;
    switch (e) {
      case '<':
        out += lookbehind ? `(?<!${W})(?=${W})` : '\\b(?=\\w)';
        quantifiable = false;
        break;
      case '>':
        out += lookbehind ? `(?<=${W})(?!${W})` : '\\b(?!\\w)';
        quantifiable = false;
        break;
      case 'b':
        out += lookbehind ? `(?:(?<=${W})(?!${W})|(?<!${W})(?=${W}))` : '\\b';
        quantifiable = false;
        break;
      case 'B':
        out += lookbehind ? `(?:(?<=${W})(?=${W})|(?<!${W})(?!${W}))` : '\\B';
        quantifiable = false;
        break;
      case 'A':
        out += lookbehind ? '(?<![^])' : '^';
        quantifiable = false;
        break;
      case 'z':
        out += '(?![^])';
        quantifiable = false;
        break;
      case 'Z':
        out += '(?=\n?(?![^]))';
        quantifiable = false;
        break;
      case 'w':
        out += W;
        break;
      case 'W':
        out += `[^${WORD_SET}]`;
        break;
      case 'h':
        out += `[${HORIZONTAL_SET}]`;
        break;
      case 'H':
        out += `[^${HORIZONTAL_SET}]`;
        break;
      case 'l':
        out += '\\p{Ll}';
        break;
      case 'u':
        if (hex4(t, i + 2)) {
          const digits = t.slice(i + 2, i + 6);
          out += codePointIsTurkishI(digits) ? `[\\u${digits}]` : `\\u${digits}`;
          next = i + 6;
        } else if (t[i + 2] === '{') {
          const b = bracedHex(t, i + 2);
          if (b) {
            out += codePointIsTurkishI(b.digits) ? `[\\u{${b.digits}}]` : `\\u{${b.digits}}`;
            next = b.next;
          } else out += '\\u';
        } else out += '\\p{Lu}';
        break;
      case 'x': {
        const b = bracedHex(t, i + 2);
        if (b) {
          out += codePointIsTurkishI(b.digits) ? `[\\u{${b.digits}}]` : `\\u{${b.digits}}`;
          next = b.next;
        } else out += '\\x';
        break;
      }
      case 'N':
        out += '[^\\n]';
        break;
      case 'R':
        out += '(?:\\n|[\\v\\f\\x85\\u2028\\u2029])';
        break;
      case 'r':
        if (t.startsWith('\\n', i + 2)) {
          out += '\\n';
          next = i + 4;
        } else if (t[i + 2] === '?' || t[i + 2] === '*') {
          // An optional CR cannot occur in normalised text.
          next = i + 3;
          if (t[next] === '?') next++;
          quantifiable = false;
        } else out += '\\n';
        break;
      case 'a':
        out += '\\x07';
        break;
      case 'e':
        out += '\\x1B';
        break;
      case 'p':
      case 'P': {
        const p = propertyAt(t, i);
        if (!p) {
          out += '\\' + e;
          break;
        }
        const set = namedSet(p.name);
        if (set !== undefined) out += e === 'p' ? `[${withLf(set)}]` : `[^${set}]`;
        else {
          const prop = propertySource(e, p.name);
          const checked = withLf(prop);
          out += checked === prop ? prop : `[${checked}]`;
        }
        next = p.next;
        break;
      }
      case 'Q': {
        const qt = quoted(t, i);
        out += escapeLiteral(qt.text);
        quantifiable = qt.text !== '';
        next = qt.next;
        break;
      }
      case 'E':
        quantifiable = false;
        break;
      case 'g': {
        const m = /^(?:\{(\d+)\}|(\d+))/.exec(t.slice(i + 2));
        if (m) {
          out += '\\' + (m[1] ?? m[2]);
          next = i + 2 + m[0].length;
        } else out += '\\g';
        break;
      }
      case 'k': {
        if (t[i + 2] === '{') {
          const n = groupName(t, i + 3);
          if (n && t[i + 3 + n] === '}') {
            out += `\\k<${t.slice(i + 3, i + 3 + n)}>`;
            next = i + 4 + n;
            break;
          }
        }
        out += '\\k';
        break;
      }
      default:
        if (isAlnum(e) || ESCAPABLE.has(e)) out += '\\' + e;
        else {
          const ch = String.fromCodePoint(t.codePointAt(i + 1)!);
          out += turkishI(ch);
          next = i + 1 + ch.length;
        }
    }
    q = quantifiable;
    i = next;
  }
  return { source: out, ignoreCase: state.caseless };
}
