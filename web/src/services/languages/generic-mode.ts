// A stream mode built from a declarative description: words, comments, strings and a few rules.
// Several of our own language modes are nothing more than such a description.
import type { StreamParser, StringStream } from '@codemirror/language';
import type { CommentTokens } from './languages';
import { ownTokenTable } from './own-tokens';

export interface GenericState {
  /** Index of the open block comment, or -1. */
  block: number;
  /** Nesting depth of the open block comment or nested string. */
  depth: number;
  /** Index of the open string, or -1. */
  string: number;
  /** The next identifier is a definition. */
  define: boolean;
  /** Lines started so far, counting from 0. */
  line: number;
  /** An escape ended the last line inside a string with continuation. */
  continued: boolean;
  [extra: string]: unknown;
}

/** A rule function returns a style, or nothing to give the position back. */
export type RuleFunction = (stream: StringStream, state: GenericState) => string | null | undefined;
export interface PatternRule {
  pattern: RegExp | string;
  /** Null consumes the match without a style. */
  style: string | null;
}
export type Rule = PatternRule | RuleFunction;

export interface LineCommentSpec {
  marker: string | RegExp;
  /** Only blanks may stand before the marker. */
  lineStart?: boolean;
  /** The marker must be at the line start or after a blank. */
  afterSpace?: boolean;
  style?: string;
}

export interface BlockCommentSpec {
  open: string | RegExp;
  close: string;
  nested?: boolean;
  style?: string;
}

export interface StringSpec {
  open: string | RegExp;
  close: string;
  escape?: string;
  multiline?: boolean;
  /** A doubled closer stays inside the string. */
  doubled?: boolean;
  /** An escape as the line's last character keeps the string open. */
  continuation?: boolean;
  /** The opener may appear again inside and must be closed first. */
  nested?: boolean;
  /** Embedded tokens such as interpolated variables. */
  inner?: { pattern: RegExp; style: string };
  style?: string;
}

export interface GenericModeSpec {
  name: string;
  ignoreCase?: boolean;
  /** Style to words; the first style a word is listed under wins. */
  words?: Record<string, string | readonly string[]>;
  defineAfter?: string | readonly string[];
  definition?: string;
  identifier?: RegExp;
  number?: RegExp | null;
  operator?: RegExp | null;
  lineComments?: readonly (string | LineCommentSpec)[];
  blockComments?: readonly BlockCommentSpec[];
  strings?: readonly StringSpec[];
  pre?: readonly Rule[];
  rules?: readonly Rule[];
  identifierStyle?: (word: string, stream: StringStream, state: GenericState) => string | null | undefined;
  call?: string;
  extra?: Record<string, unknown>;
  sol?: (stream: StringStream, state: GenericState) => void;
  blankLine?: (state: GenericState) => void;
  commentTokens?: CommentTokens;
  languageData?: Record<string, unknown>;
}

const IDENTIFIER = /[A-Za-z_]\w*/;
const NUMBER = /0x[0-9a-f]+|(?:\d+\.?\d*|\.\d+)(?:e[+-]?\d+)?/i;
const OPERATOR = /[+\-*/%=<>!&|^~?:]+/;

const escapeRegExp = (text: string) => text.replace(/[.*+?^${}()|[\]\\]/g, '\\$&');

/** Drops "^" where it starts the pattern or one of its alternatives. */
export function withoutLeadingAnchors(source: string): string {
  let out = '';
  let inClass = false;
  let atStart = true;
  for (let i = 0; i < source.length; i++) {
    const ch = source[i]!;
    if (ch === '\\') {
      out += ch + (source[i + 1] ?? '');
      i++;
      atStart = false;
      continue;
    }
    if (inClass) {
      if (ch === ']') inClass = false;
      out += ch;
      continue;
    }
    if (ch === '^' && atStart) continue;
    out += ch;
    if (ch === '[') {
      inClass = true;
      atStart = false;
    } else if (ch === '|') atStart = true;
    else if (ch === '(') {
      // Group openers with a prefix such as "?:" keep the start of an alternative.
      const prefix = /^\?(?:[:=!]|<[=!]|<[A-Za-z_]\w*>)/.exec(source.slice(i + 1));
      if (prefix) {
        out += prefix[0];
        i += prefix[0].length;
      }
      atStart = true;
    } else atStart = false;
  }
  return out;
}

function sourceOf(pattern: RegExp | string): { source: string; flags: string } {
  if (typeof pattern === 'string') return { source: escapeRegExp(pattern), flags: '' };
  return { source: withoutLeadingAnchors(pattern.source), flags: pattern.flags.replace(/[gy]/g, '') };
}

const groupCount = (source: string, flags: string) => new RegExp(`${source}|`, flags).exec('')!.length - 1;

const EMPTY_PROBES = ['', 'a', ' ', '0', '(', '\n'];
function canMatchEmpty(source: string, flags: string): boolean {
  const re = new RegExp(source, `${flags}g`);
  return EMPTY_PROBES.some((probe) => {
    re.lastIndex = 0;
    for (let m = re.exec(probe); m; m = re.exec(probe)) {
      if (m[0] === '') return true;
      if (re.lastIndex >= probe.length) break;
    }
    return false;
  });
}

/** A sticky pattern that must consume at least one character. */
export class Matcher {
  private readonly re: RegExp;
  constructor(pattern: RegExp | string) {
    const { source, flags } = sourceOf(pattern);
    this.re = new RegExp(source, `${flags}y`);
  }
  /** Consumes a match at the stream's position and returns it. */
  match(stream: StringStream, consume = true): RegExpExecArray | null {
    this.re.lastIndex = stream.pos;
    const m = this.re.exec(stream.string);
    if (!m || m[0] === '') return null;
    if (consume) stream.pos += m[0].length;
    return m;
  }
}

type CompiledRule =
  { kind: 'fn'; fn: RuleFunction } | { kind: 'patterns'; re: RegExp; markers: number[]; styles: (string | null)[] };

/** Compiles rules, merging runs of pattern rules with the same flags into one alternation. */
export function compileRules(rules: readonly Rule[]): CompiledRule[] {
  const out: CompiledRule[] = [];
  let run: { source: string; flags: string; style: string | null }[] = [];
  const flush = () => {
    if (run.length === 0) return;
    let groups = 0;
    const parts: string[] = [];
    const markers: number[] = [];
    for (const item of run) {
      groups += groupCount(item.source, item.flags);
      parts.push(`(?:${item.source})()`);
      groups++;
      markers.push(groups);
    }
    out.push({
      kind: 'patterns',
      re: new RegExp(parts.join('|'), `${run[0]!.flags}y`),
      markers,
      styles: run.map((r) => r.style),
    });
    run = [];
  };
  for (const rule of rules) {
    if (typeof rule === 'function') {
      flush();
      out.push({ kind: 'fn', fn: rule });
      continue;
    }
    const { source, flags } = sourceOf(rule.pattern);
    // Alone: patterns that could win the alternation with an empty match, and back-references,
    // whose numbers would shift inside the alternation.
    const alone = canMatchEmpty(source, flags) || /\\[1-9]|\\k</.test(source);
    if (alone || (run.length > 0 && run[0]!.flags !== flags)) flush();
    run.push({ source, flags, style: rule.style });
    if (alone) flush();
  }
  flush();
  return out;
}

/** Runs compiled rules at the stream's position; undefined when none applies. */
export function applyRules(
  rules: readonly CompiledRule[],
  stream: StringStream,
  state: GenericState,
): string | null | undefined {
  const start = stream.pos;
  for (const rule of rules) {
    if (rule.kind === 'fn') {
      const style = rule.fn(stream, state);
      if (style === null || style === undefined) {
        stream.pos = start;
        continue;
      }
      if (stream.pos === start) stream.pos++;
      return style === '' ? null : style;
    }
    rule.re.lastIndex = start;
    const m = rule.re.exec(stream.string);
    if (!m || m[0] === '') continue;
    stream.pos = start + m[0].length;
    const index = rule.markers.findIndex((group) => m[group] !== undefined);
    return rule.styles[index] ?? null;
  }
  return undefined;
}

const list = (words: string | readonly string[] | undefined): string[] =>
  words === undefined ? [] : typeof words === 'string' ? words.split(/\s+/).filter((w) => w !== '') : [...words];

interface Opener {
  kind: 'line' | 'block' | 'string';
  index: number;
  matcher: Matcher;
  lineStart?: boolean;
  afterSpace?: boolean;
  style?: string;
}

/** Builds the stream mode of a description. */
export function genericMode(spec: GenericModeSpec): StreamParser<GenericState> {
  const fold = (word: string) => (spec.ignoreCase ? word.toLowerCase() : word);
  const words = new Map<string, string>();
  for (const [style, entries] of Object.entries(spec.words ?? {})) {
    for (const word of list(entries)) if (!words.has(fold(word))) words.set(fold(word), style);
  }
  const defineAfter = new Set(list(spec.defineAfter).map(fold));
  const definition = spec.definition ?? 'variableName.definition';
  const identifier = new Matcher(spec.identifier ?? IDENTIFIER);
  const number = spec.number === null ? null : new Matcher(spec.number ?? NUMBER);
  const operator = spec.operator === null ? null : new Matcher(spec.operator ?? OPERATOR);
  const pre = compileRules(spec.pre ?? []);
  const rules = compileRules(spec.rules ?? []);
  const blocks = spec.blockComments ?? [];
  const strings = spec.strings ?? [];
  const blockOpeners = blocks.map((b) => new Matcher(b.open));
  const stringOpeners = strings.map((s) => new Matcher(s.open));
  const innerMatchers = strings.map((s) => (s.inner ? new Matcher(s.inner.pattern) : null));
  const openers: Opener[] = [
    ...(spec.lineComments ?? []).map((c, index): Opener => {
      const entry = typeof c === 'string' ? { marker: c } : c;
      return { kind: 'line', index, matcher: new Matcher(entry.marker), ...entry };
    }),
    ...blocks.map((_, index): Opener => ({ kind: 'block', index, matcher: blockOpeners[index]! })),
    ...strings.map((_, index): Opener => ({ kind: 'string', index, matcher: stringOpeners[index]! })),
  ];

  function blockBody(stream: StringStream, state: GenericState): string {
    const block = blocks[state.block]!;
    const opener = blockOpeners[state.block]!;
    while (!stream.eol()) {
      if (stream.match(block.close)) {
        state.depth--;
        if (!block.nested || state.depth <= 0) {
          state.block = -1;
          state.depth = 0;
          break;
        }
        continue;
      }
      if (block.nested && opener.match(stream)) {
        state.depth++;
        continue;
      }
      stream.next();
    }
    return block.style ?? 'blockComment';
  }

  function stringBody(stream: StringStream, state: GenericState, tokenStart: number): string {
    const str = strings[state.string]!;
    const style = str.style ?? 'string';
    const inner = innerMatchers[state.string];
    if (inner && stream.pos === tokenStart && inner.match(stream)) return str.inner!.style;
    const opener = str.nested ? stringOpeners[state.string]! : null;
    state.continued = false;
    while (!stream.eol()) {
      if (inner && stream.pos > tokenStart && inner.match(stream, false)) return style;
      if (stream.match(str.close)) {
        if (str.doubled && stream.match(str.close, false)) {
          stream.pos += str.close.length;
          continue;
        }
        state.depth--;
        if (!opener || state.depth <= 0) {
          state.string = -1;
          state.depth = 0;
          return style;
        }
        continue;
      }
      if (opener?.match(stream)) {
        state.depth++;
        continue;
      }
      const ch = stream.next()!;
      if (str.escape !== undefined && ch === str.escape) {
        if (stream.eol()) {
          if (str.continuation) state.continued = true;
        } else stream.next();
      }
    }
    if (!str.multiline && !state.continued) {
      state.string = -1;
      state.depth = 0;
    }
    return style;
  }

  function openerAt(stream: StringStream, state: GenericState): string | null | undefined {
    const start = stream.pos;
    for (const opener of openers) {
      if (opener.kind === 'line') {
        if (opener.lineStart && !/^\s*$/.test(stream.string.slice(0, start))) continue;
        if (opener.afterSpace && start > 0 && !/\s/.test(stream.string[start - 1]!)) continue;
      }
      if (!opener.matcher.match(stream)) continue;
      if (opener.kind === 'line') {
        stream.skipToEnd();
        return opener.style ?? 'lineComment';
      }
      if (opener.kind === 'block') {
        state.block = opener.index;
        state.depth = 1;
        return blockBody(stream, state);
      }
      state.string = opener.index;
      state.depth = 1;
      state.define = false;
      return stringBody(stream, state, start);
    }
    return undefined;
  }

  return {
    name: spec.name,
    tokenTable: ownTokenTable,
    startState: () => ({
      block: -1,
      depth: 0,
      string: -1,
      define: false,
      line: -1,
      continued: false,
      ...Object.fromEntries(Object.entries(spec.extra ?? {}).map(([k, v]) => [k, Array.isArray(v) ? [...v] : v])),
    }),
    token(stream, state) {
      if (stream.sol()) {
        state.line++;
        spec.sol?.(stream, state);
      }
      if (state.block >= 0) return blockBody(stream, state);
      if (state.string >= 0) return stringBody(stream, state, stream.pos);
      const pre1 = applyRules(pre, stream, state);
      if (pre1 !== undefined) return pre1;
      if (stream.eatSpace()) return null;
      const ruled = applyRules(rules, stream, state);
      if (ruled !== undefined) {
        state.define = false;
        return ruled;
      }
      const opened = openerAt(stream, state);
      if (opened !== undefined) return opened;
      if (number?.match(stream)) {
        state.define = false;
        return 'number';
      }
      const word = identifier.match(stream);
      if (word) {
        const key = fold(word[0]);
        const listed = words.get(key);
        if (state.define) {
          state.define = false;
          if (listed === undefined) return definition;
        }
        if (listed !== undefined) {
          if (defineAfter.has(key)) state.define = true;
          return listed;
        }
        const own = spec.identifierStyle?.(word[0], stream, state);
        if (own !== undefined && own !== null) return own;
        if (spec.call && /^\s*\(/.test(stream.string.slice(stream.pos))) return spec.call;
        return null;
      }
      state.define = false;
      if (operator?.match(stream)) return 'operator';
      const ch = stream.next()!;
      if (/\w/.test(ch)) {
        stream.eatWhile(/\w/);
        return null;
      }
      if ('()[]{}'.includes(ch)) return 'bracket';
      if (ch === ',' || ch === ';') return 'punctuation';
      return null;
    },
    blankLine(current) {
      current.line++;
      if (current.string >= 0 && !strings[current.string]!.multiline) {
        current.string = -1;
        current.depth = 0;
      }
      spec.blankLine?.(current);
    },
    languageData: {
      ...(spec.commentTokens ? { commentTokens: spec.commentTokens } : {}),
      ...spec.languageData,
    },
  };
}
