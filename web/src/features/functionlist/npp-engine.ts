// Runs an imported Notepad++ function-list parser (already translated) over a text.
import type { ParserDefinition, Pattern } from './parser-definition';
import { MAX_SYMBOLS, byStart, cleanName, makeNode, type SymbolNode, type SymbolResult } from './symbols';

export type { ClassRange, FunctionRule, ParserDefinition, Pattern } from './parser-definition';

const CACHE_LIMIT = 500;
const cache = new Map<string, RegExp>();

function regex(pattern: Pattern): RegExp {
  const flags = pattern.flags.includes('d') ? pattern.flags : `${pattern.flags}d`;
  const key = `${flags}/${pattern.source}`;
  let re = cache.get(key);
  if (!re) {
    if (cache.size >= CACHE_LIMIT) cache.clear();
    re = new RegExp(pattern.source, flags.includes('g') ? flags : `${flags}g`);
    cache.set(key, re);
  }
  re.lastIndex = 0;
  return re;
}

interface Span {
  from: number;
  to: number;
}

/** The first non-empty match in [from, to) of a text; patterns are shared, so no iterator is kept. */
function firstMatch(text: string, pattern: Pattern, from = 0, to = text.length): RegExpExecArray | null {
  const re = regex(pattern);
  const scope = to >= text.length ? text : text.slice(0, to);
  let pos = from;
  while (pos <= scope.length) {
    re.lastIndex = pos;
    const m = re.exec(scope);
    if (!m) return null;
    if (m[0] !== '') return m;
    pos = m.index + 1;
  }
  return null;
}

function allMatches(text: string, pattern: Pattern, from = 0, to = text.length): RegExpExecArray[] {
  const out: RegExpExecArray[] = [];
  for (let m = firstMatch(text, pattern, from, to); m; m = firstMatch(text, pattern, m.index + m[0].length, to))
    out.push(m);
  return out;
}

/**
 * Narrows a match to a name: each pattern runs on what the previous one left; a pattern that does
 * not match leaves the text as it is, unless strict, where the name fails.
 */
export function narrow(
  text: string,
  span: Span,
  patterns: readonly Pattern[],
  strict: boolean,
): { name: string; from: number; to: number } | null {
  let { from, to } = span;
  for (const pattern of patterns) {
    const part = text.slice(from, to);
    const m = firstMatch(part, pattern);
    if (!m) {
      if (strict) return null;
      continue;
    }
    to = from + m.index + m[0].length;
    from += m.index;
  }
  const raw = text.slice(from, to);
  const lead = raw.length - raw.trimStart().length;
  const trimmed = raw.trim();
  const name = cleanName(trimmed);
  if (name === '') return null;
  return { name, from: from + lead, to: from + lead + trimmed.length };
}

function blankComments(text: string, comment: Pattern | undefined): string {
  if (!comment) return text;
  try {
    return text.replace(regex(comment), (m) => m.replace(/[^\n]/g, ' '));
  } catch {
    return text;
  }
}

/** The end of a class body: after the close match that balances the first open match. */
function bodyOf(text: string, start: number, open: Pattern, close: Pattern): { start: number; end: number } | null {
  const first = firstMatch(text, open, start);
  if (!first) return null;
  const bodyStart = first.index;
  let pos = bodyStart + first[0].length;
  let depth = 1;
  for (;;) {
    const c = firstMatch(text, close, pos);
    if (!c) return { start: bodyStart, end: text.length };
    const o = firstMatch(text, open, pos);
    if (o && o.index < c.index) {
      depth++;
      pos = o.index + o[0].length;
      continue;
    }
    depth--;
    pos = c.index + c[0].length;
    if (depth === 0) return { start: bodyStart, end: pos };
  }
}

export function runParser(source: string, def: ParserDefinition): SymbolResult {
  const text = blankComments(source, def.comment);
  let count = 0;
  let truncated = false;
  const room = () => {
    if (count < MAX_SYMBOLS) return true;
    truncated = true;
    return false;
  };
  const ranges: Span[] = [];
  const inRange = (pos: number) => ranges.some((r) => pos >= r.from && pos < r.to);
  const classes: SymbolNode[] = [];

  for (const rule of def.classRanges) {
    for (let m = firstMatch(text, rule.main); m;) {
      const start = m.index;
      const matchEnd = start + m[0].length;
      if (inRange(start)) {
        m = firstMatch(text, rule.main, start + m[0].length);
        continue;
      }
      const body = rule.open && rule.close ? bodyOf(text, start, rule.open, rule.close) : null;
      const end = body ? Math.max(body.end, matchEnd) : matchEnd;
      const named = narrow(source, { from: start, to: matchEnd }, rule.classNames, false);
      if (!named || !room()) {
        if (truncated) break;
        m = firstMatch(text, rule.main, matchEnd);
        continue;
      }
      count++;
      const cls = makeNode(named.name, 'class', start, end, named.from, named.to);
      ranges.push({ from: start, to: end });
      const taken = new Set<number>();
      const methods: SymbolNode[] = [];
      for (const fn of rule.functions) {
        for (const fm of allMatches(text, fn.main, body ? body.start : matchEnd, end)) {
          const n = narrow(source, { from: fm.index, to: fm.index + fm[0].length }, fn.names, false);
          if (!n || taken.has(n.from) || !room()) continue;
          taken.add(n.from);
          count++;
          methods.push(makeNode(n.name, 'method', fm.index, fm.index + fm[0].length, n.from, n.to));
        }
      }
      methods.sort(byStart);
      methods.forEach((method, i) => {
        method.to = Math.max(method.nameTo, i + 1 < methods.length ? methods[i + 1].from - 1 : end);
      });
      cls.children = methods;
      classes.push(cls);
      // The next class is searched after this one.
      m = firstMatch(text, rule.main, Math.max(end, matchEnd));
    }
  }

  const loose: SymbolNode[] = [];
  const taken = new Set<number>();
  for (const rule of def.functions) {
    for (const m of allMatches(text, rule.main)) {
      if (inRange(m.index)) continue;
      const span = { from: m.index, to: m.index + m[0].length };
      const n = narrow(source, span, rule.names, false);
      if (!n || taken.has(n.from) || !room()) continue;
      taken.add(n.from);
      count++;
      const node = makeNode(n.name, 'function', span.from, span.to, n.from, n.to);
      const owner = rule.classNames.length > 0 ? narrow(source, span, rule.classNames, true) : null;
      if (owner && owner.name !== n.name) {
        node.kind = 'method';
        let cls = classes.find((c) => c.name === owner.name);
        if (!cls) {
          cls = makeNode(owner.name, 'class', span.from, span.to, owner.from, owner.to);
          classes.push(cls);
        }
        cls.children.push(node);
      }
      loose.push(node);
    }
  }

  const starts = [...classes.map((c) => c.from), ...loose.map((n) => n.from)].sort((a, b) => a - b);
  for (const node of loose) {
    const next = starts.find((s) => s > node.from);
    node.to = Math.max(node.nameTo, next === undefined ? source.length : next - 1);
  }
  for (const cls of classes) {
    cls.children.sort(byStart);
    if (!ranges.some((r) => r.from === cls.from)) {
      for (const child of cls.children) {
        cls.from = Math.min(cls.from, child.from);
        cls.to = Math.max(cls.to, child.to);
      }
    }
  }
  const symbols = [...classes, ...loose.filter((n) => n.kind === 'function')].sort(byStart);
  return { symbols, complete: true, truncated };
}
