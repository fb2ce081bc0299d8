// Runs a rule set over a text: blanks comments and strings, matches the rules, finds where each
// symbol ends, nests, qualifies and normalises.
import {
  MAX_SYMBOLS,
  cleanName,
  makeNode,
  mergeClauses,
  nestByRange,
  nestHeadings,
  normaliseKinds,
  qualify,
  byStart,
  type Qualified,
  type SymbolKind,
  type SymbolNode,
  type SymbolResult,
} from './symbols';

export type BlockMode = 'braces' | 'indent' | 'until' | 'flat' | 'line';
export type Groups = Record<string, string | undefined>;

export interface Rule {
  expr: string;
  kind: SymbolKind | ((groups: Groups) => SymbolKind);
  names?: readonly string[];
  label?: (groups: Groups) => string;
  detail?: string | ((groups: Groups) => string | undefined);
  level?: (groups: Groups) => number;
  block?: BlockMode;
  until?: string;
  within?: readonly SymbolKind[];
  /** Dropped under a parent of these kinds (a declaration read inside a function body is a statement). */
  outside?: readonly SymbolKind[];
  exclude?: RegExp;
  clsKind?: SymbolKind;
}

export interface RuleSet {
  id: string;
  name: string;
  languages: readonly string[];
  extensions: readonly string[];
  fileNames?: RegExp;
  ignoreCase?: boolean;
  ignore: readonly string[];
  block: BlockMode;
  closer?: string;
  mergeClauses?: boolean;
  post?: (symbols: SymbolNode[], text: string) => SymbolNode[];
  rules: readonly Rule[];
}

const patternCache = new Map<string, RegExp>();

export function compiled(source: string, flags: string): RegExp {
  const key = `${flags}/${source}`;
  let re = patternCache.get(key);
  if (!re) {
    re = new RegExp(source, flags);
    patternCache.set(key, re);
  }
  re.lastIndex = 0;
  return re;
}

/** Replaces every match by blanks of the same length, keeping line feeds, so offsets stay valid. */
export function blank(text: string, sources: readonly string[], ignoreCase = false): string {
  if (sources.length === 0) return text;
  const re = compiled(sources.map((s) => `(?:${s})`).join('|'), ignoreCase ? 'gmui' : 'gmu');
  return text.replace(re, (m) => m.replace(/[^\n]/g, ' '));
}

interface Candidate {
  node: SymbolNode;
  rule: Rule;
  matchEnd: number;
  level?: number;
  cls?: { name: string; from: number };
}

function lineEnd(text: string, pos: number): number {
  const i = text.indexOf('\n', pos);
  return i < 0 ? text.length : i;
}

function lineStart(text: string, pos: number): number {
  return text.lastIndexOf('\n', pos - 1) + 1;
}

/** Indentation width: a blank counts 1, a tab reaches the next multiple of 4; carriage returns are ignored. */
function indentOf(line: string): number | null {
  let width = 0;
  for (const ch of line) {
    if (ch === ' ') width++;
    else if (ch === '\t') width = (Math.floor(width / 4) + 1) * 4;
    else if (ch === '\r') continue;
    else return width;
  }
  return null;
}

class Run {
  private braces: Int32Array | null = null;
  private untilMatches = new Map<string, Array<{ start: number; end: number; name?: string }>>();

  constructor(
    readonly text: string,
    readonly blanked: string,
    readonly set: RuleSet,
  ) {}

  private matchingBraces(): Int32Array {
    if (this.braces) return this.braces;
    const pairs = new Int32Array(this.blanked.length).fill(-1);
    const stack: number[] = [];
    for (let i = 0; i < this.blanked.length; i++) {
      const c = this.blanked.charCodeAt(i);
      if (c === 123) stack.push(i);
      else if (c === 125 && stack.length > 0) pairs[stack.pop()!] = i;
    }
    this.braces = pairs;
    return pairs;
  }

  braces_(from: number, matchEnd: number, limit: number): number {
    const t = this.blanked;
    let i = matchEnd > from && t[matchEnd - 1] === '{' ? matchEnd - 1 : matchEnd;
    const stop = Math.min(t.length, i + 4000, limit);
    let depth = 0;
    for (; i < stop; i++) {
      const c = t[i];
      if (c === '(' || c === '[') depth++;
      else if (c === ')' || c === ']') depth = Math.max(0, depth - 1);
      else if (depth === 0 && (c === ';' || c === '}')) break;
      else if (c === '{') {
        const close = this.matchingBraces()[i];
        return close < 0 ? t.length : close + 1;
      }
    }
    return lineEnd(this.text, Math.max(from, matchEnd - 1));
  }

  indent(nameFrom: number): number {
    const t = this.text;
    const start = lineStart(t, nameFrom);
    let end = lineEnd(t, nameFrom);
    const base = indentOf(this.blanked.slice(start, end)) ?? 0;
    const closer = this.set.closer ? compiled(this.set.closer, this.set.ignoreCase ? 'ui' : 'u') : null;
    let pos = end + 1;
    while (pos <= t.length) {
      const e = lineEnd(t, pos);
      const line = this.blanked.slice(pos, e);
      const width = indentOf(line);
      if (width === null) {
        if (e >= t.length) break;
        pos = e + 1;
        continue;
      }
      if (width > base) end = e;
      else if (closer && width === base && closer.test(this.blanked.slice(pos, e))) return e;
      else if (/^[)\]}]/.test(line.trimStart())) end = e;
      else break;
      if (e >= t.length) break;
      pos = e + 1;
    }
    return end;
  }

  until(rule: Rule, matchEnd: number, name: string, nameFrom: number): number {
    const source = rule.until!;
    let list = this.untilMatches.get(source);
    const withName = source.includes('%NAME%');
    if (!list) {
      const expanded = withName ? source.replace('%NAME%', '(?<untilName>[^\\s;]*?)') : source;
      const re = compiled(expanded, this.set.ignoreCase ? 'gmui' : 'gmu');
      list = [];
      for (const m of this.blanked.matchAll(re)) {
        if (m[0] === '') continue;
        list.push({ start: m.index, end: m.index + m[0].length, name: m.groups?.untilName });
      }
      this.untilMatches.set(source, list);
    }
    let lo = 0;
    let hi = list.length;
    while (lo < hi) {
      const mid = (lo + hi) >> 1;
      if (list[mid].start < matchEnd) lo = mid + 1;
      else hi = mid;
    }
    const fold = (s: string) => (this.set.ignoreCase ? s.toLowerCase() : s);
    for (let i = lo; i < list.length; i++) {
      if (!withName || fold(list[i].name ?? '') === fold(name)) return list[i].end;
    }
    return this.indent(nameFrom);
  }
}

function groupsOf(
  text: string,
  m: RegExpExecArray,
): { groups: Groups; spans: Record<string, [number, number] | undefined> } {
  const groups: Groups = {};
  const spans: Record<string, [number, number] | undefined> = {};
  const indices = m.indices?.groups ?? {};
  for (const key of Object.keys(m.groups ?? {})) {
    const span = indices[key];
    spans[key] = span;
    groups[key] = span ? text.slice(span[0], span[1]) : undefined;
  }
  return { groups, spans };
}

function collectCandidates(run: Run, truncated: { value: boolean }): Candidate[] {
  const { text, blanked, set } = run;
  const candidates: Candidate[] = [];
  const taken = new Set<number>();
  const flags = set.ignoreCase ? 'dgmui' : 'dgmu';
  for (const rule of set.rules) {
    const re = compiled(rule.expr, flags);
    for (const m of blanked.matchAll(re)) {
      if (candidates.length >= MAX_SYMBOLS) {
        truncated.value = true;
        return candidates;
      }
      const { groups, spans } = groupsOf(text, m);
      const group = (rule.names ?? ['name']).find((g) => spans[g] && spans[g]![1] > spans[g]![0]);
      if (!group) continue;
      const [nameFrom, nameTo] = spans[group]!;
      const name = cleanName(rule.label ? rule.label(groups) : groups[group]!);
      if (name === '' || rule.exclude?.test(name) || taken.has(nameFrom)) continue;
      taken.add(nameFrom);
      const kind = typeof rule.kind === 'function' ? rule.kind(groups) : rule.kind;
      const detail = typeof rule.detail === 'function' ? rule.detail(groups) : rule.detail;
      const node = makeNode(name, kind, m.index, m.index + m[0].length, nameFrom, nameTo, detail);
      const candidate: Candidate = { node, rule, matchEnd: m.index + m[0].length };
      if (rule.level) candidate.level = rule.level(groups);
      const clsSpan = spans.cls;
      if (clsSpan && groups.cls && groups.cls.trim() !== '')
        candidate.cls = { name: groups.cls.trim(), from: clsSpan[0] };
      candidates.push(candidate);
    }
  }
  return candidates;
}

function assignEnds(run: Run, candidates: Candidate[]): void {
  const { text, set } = run;
  const modeOf = (c: Candidate) => c.rule.block ?? set.block;
  let nextFlat = text.length + 1;
  const flatNext = new Array<number>(candidates.length);
  for (let i = candidates.length - 1; i >= 0; i--) {
    flatNext[i] = nextFlat;
    if (modeOf(candidates[i]) === 'flat') nextFlat = candidates[i].node.from;
  }
  for (let i = 0; i < candidates.length; i++) {
    const c = candidates[i];
    const { node } = c;
    let end: number;
    switch (modeOf(c)) {
      case 'braces': {
        let limit = text.length;
        for (let j = i + 1; j < candidates.length; j++) {
          if (candidates[j].node.from >= c.matchEnd) {
            limit = candidates[j].node.from;
            break;
          }
        }
        end = run.braces_(node.from, c.matchEnd, limit);
        break;
      }
      case 'indent':
        end = run.indent(node.nameFrom);
        break;
      case 'until':
        end = c.rule.until ? run.until(c.rule, c.matchEnd, node.name, node.nameFrom) : run.indent(node.nameFrom);
        break;
      case 'flat':
        end = Math.min(text.length, flatNext[i] - 1);
        break;
      default:
        end = lineEnd(text, Math.max(node.from, c.matchEnd - 1));
    }
    node.to = Math.max(end, node.nameTo);
  }
}

function applyWithin(list: SymbolNode[], parent: SymbolNode | null, rules: Map<SymbolNode, Rule>): SymbolNode[] {
  const out: SymbolNode[] = [];
  for (const node of list) {
    node.children = applyWithin(node.children, node, rules);
    const rule = rules.get(node);
    const within = rule?.within;
    if (within && !(parent && within.includes(parent.kind))) out.push(...node.children);
    else if (rule?.outside && parent && rule.outside.includes(parent.kind)) out.push(...node.children);
    else out.push(node);
  }
  return out;
}

function collectQualified(
  list: SymbolNode[],
  parentName: string,
  cls: Map<SymbolNode, Candidate>,
  out: Qualified[],
): void {
  for (const node of list) {
    const c = cls.get(node);
    if (c?.cls && c.cls.name !== parentName) {
      out.push({ node, list, parentName, cls: c.cls.name, clsFrom: c.cls.from, clsKind: c.rule.clsKind ?? 'class' });
    }
    collectQualified(node.children, node.name, cls, out);
  }
}

export function runRuleSet(text: string, set: RuleSet): SymbolResult {
  const blanked = blank(text, set.ignore, set.ignoreCase);
  const run = new Run(text, blanked, set);
  const truncated = { value: false };
  const candidates = collectCandidates(run, truncated).sort((a, b) => a.node.from - b.node.from);
  assignEnds(run, candidates);
  const plain = candidates.filter((c) => c.level === undefined);
  const rules = new Map(plain.map((c) => [c.node, c.rule] as const));
  let roots = applyWithin(nestByRange(plain.map((c) => c.node)), null, rules);
  const queued: Qualified[] = [];
  collectQualified(roots, '', new Map(plain.filter((c) => c.cls).map((c) => [c.node, c] as const)), queued);
  qualify(queued);
  const headings = candidates.filter((c) => c.level !== undefined).map((c) => ({ node: c.node, level: c.level! }));
  if (headings.length > 0) roots = [...roots, ...nestHeadings(headings, text.length)].sort(byStart);
  normaliseKinds(roots, null);
  if (set.mergeClauses) roots = mergeClauses(roots);
  if (set.post) roots = set.post(roots, text);
  return { symbols: roots, complete: true, truncated: truncated.value };
}
