// The workspace index: every file under the roots, built by one folder walk, searched by
// quick open on each keystroke.
import { Emitter } from '../../base/events';
import type { WalkHandle, WalkOptions } from '../../backend/types';
import { foldForSearch, fuzzyScore, isSubsequence, prepareFuzzyQuery } from '../../services/quickopen/fuzzy';
import { PathRules, relativePath } from './paths';

export interface IndexEntry {
  path: string;
  root: string;
  rel: string;
  folded: string;
  /** Where the base name starts in `rel`. */
  baseAt: number;
}

export interface IndexMatch {
  path: string;
  root: string;
  rel: string;
  score: number;
  positions: number[];
}

export interface IndexDeps {
  walkFiles(roots: string[], options: WalkOptions, onBatch: (paths: string[]) => void): WalkHandle;
  roots(): string[];
  walkOptions(): WalkOptions;
  rules(): PathRules;
  now(): number;
}

export const INDEX_MAX_AGE_MS = 30_000;
export const MAX_INDEX_FILES = 200_000;
const PRERANK_LIMIT = 4000;
const PUBLISH_INTERVAL_MS = 150;

const PRINTABLE_ASCII = /^[\x20-\x7e]*$/;

export function makeIndexEntry(path: string, root: string): IndexEntry {
  const rel = relativePath(path, root);
  const folded = PRINTABLE_ASCII.test(rel) ? rel.toLowerCase() : foldForSearch(rel);
  return { path, root, rel, folded, baseAt: rel.lastIndexOf('/') + 1 };
}

function stripExtension(name: string): string {
  const dot = name.lastIndexOf('.');
  return dot > 0 ? name.slice(0, dot) : name;
}

/** The k-th largest value (1-based), found by selection instead of a full sort; reorders `values`. */
function kthLargest(values: Float64Array, k: number): number {
  const target = values.length - k;
  let lo = 0;
  let hi = values.length - 1;
  while (lo < hi) {
    const pivot = values[(lo + hi) >>> 1]!;
    let i = lo;
    let j = hi;
    while (i <= j) {
      while (values[i]! < pivot) i++;
      while (values[j]! > pivot) j--;
      if (i <= j) {
        const t = values[i]!;
        values[i++] = values[j]!;
        values[j--] = t;
      }
    }
    if (target <= j) hi = j;
    else if (target >= i) lo = i;
    else break;
  }
  return values[target]!;
}

/** The best 4,000 by a rough score, in their list order. */
function preRank(candidates: readonly IndexEntry[], q: string): IndexEntry[] {
  const scores = new Float64Array(candidates.length);
  for (let i = 0; i < candidates.length; i++) {
    const e = candidates[i]!;
    // One search answers all three tests unless the first hit lies before the base name.
    const first = e.folded.indexOf(q);
    const at = first >= 0 && first < e.baseAt ? e.folded.indexOf(q, e.baseAt) : first;
    const score = (at === e.baseAt ? 200 : at >= 0 ? 100 : 0) + (first >= 0 ? 50 : 0);
    scores[i] = score - e.rel.length / 100;
  }
  const threshold = kthLargest(scores.slice(), PRERANK_LIMIT);
  let above = 0;
  for (let i = 0; i < scores.length; i++) if (scores[i]! > threshold) above++;
  let ties = PRERANK_LIMIT - above;
  const kept: IndexEntry[] = [];
  for (let i = 0; i < candidates.length; i++) {
    const s = scores[i]!;
    if (s > threshold || (s === threshold && ties-- > 0)) kept.push(candidates[i]!);
  }
  return kept;
}

/** Ranks index entries for a query; `previous` narrows the candidates when the query grew. */
export function searchEntries(
  entries: readonly IndexEntry[],
  rawQuery: string,
  limit: number,
  skip?: (path: string) => boolean,
  previous?: { query: string; candidates: readonly IndexEntry[] } | null,
): { matches: IndexMatch[]; candidates: IndexEntry[]; query: string } {
  const query = prepareFuzzyQuery(rawQuery);
  const q = query.folded;
  if (q === '' || limit <= 0) return { matches: [], candidates: [], query: q };
  const pool = previous && q.startsWith(previous.query) ? previous.candidates : entries;
  const candidates: IndexEntry[] = [];
  for (const entry of pool) if (isSubsequence(q, entry.folded)) candidates.push(entry);
  let ranked = skip ? candidates.filter((e) => !skip(e.path)) : candidates;
  if (ranked.length > PRERANK_LIMIT) ranked = preRank(ranked, q);
  const matches: IndexMatch[] = [];
  for (const e of ranked) {
    const m = fuzzyScore(query, { text: e.rel, folded: e.folded, compact: e.folded });
    if (!m) continue;
    const base = e.folded.slice(e.baseAt);
    let score = m.score;
    if (base === q || stripExtension(base) === q) score += 12;
    else if (base.startsWith(q)) score += 4;
    matches.push({ path: e.path, root: e.root, rel: e.rel, score, positions: m.positions });
  }
  matches.sort(
    (a, b) => b.score - a.score || a.rel.length - b.rel.length || (a.rel < b.rel ? -1 : a.rel > b.rel ? 1 : 0),
  );
  return { matches: matches.slice(0, limit), candidates, query: q };
}

export class WorkspaceIndex {
  files: IndexEntry[] = [];
  built = false;
  buildTime = 0;
  stale = false;
  truncated = false;
  walk: WalkHandle | null = null;
  private generation = 0;
  /** Raised whenever `files` is replaced or grows. */
  private listVersion = 0;
  private last: { version: number; query: string; candidates: IndexEntry[] } | null = null;
  private noticeTimer: ReturnType<typeof setTimeout> | null = null;
  private lastNotice = 0;
  private readonly changedEmitter = new Emitter<void>();
  readonly onDidChange = this.changedEmitter.event;

  constructor(private readonly deps: IndexDeps) {}

  ensureFresh(maxAge = INDEX_MAX_AGE_MS): void {
    if (this.walk) return;
    if (!this.built || this.stale || this.deps.now() - this.buildTime > maxAge) this.rebuild();
  }

  markStale(): void {
    this.stale = true;
  }

  clear(): void {
    this.cancelWalk();
    this.generation++;
    this.files = [];
    this.built = false;
    this.stale = false;
    this.truncated = false;
    this.bump();
    this.announce();
  }

  dispose(): void {
    this.cancelWalk();
    this.generation++;
    if (this.noticeTimer) clearTimeout(this.noticeTimer);
    this.noticeTimer = null;
  }

  private cancelWalk(): void {
    this.walk?.cancel();
    this.walk = null;
  }

  private bump(): void {
    this.listVersion++;
    this.last = null;
  }

  private announce(): void {
    if (this.noticeTimer) clearTimeout(this.noticeTimer);
    this.noticeTimer = null;
    this.lastNotice = this.deps.now();
    this.changedEmitter.fire();
  }

  /** A change notice at most every 150 ms while the first build grows. */
  private announceThrottled(): void {
    const wait = this.lastNotice + PUBLISH_INTERVAL_MS - this.deps.now();
    if (wait <= 0) this.announce();
    else this.noticeTimer ??= setTimeout(() => this.announce(), wait);
  }

  rebuild(): void {
    this.cancelWalk();
    const generation = ++this.generation;
    const roots = this.deps.roots();
    this.stale = false;
    if (roots.length === 0) {
      this.files = [];
      this.built = true;
      this.truncated = false;
      this.buildTime = this.deps.now();
      this.bump();
      this.announce();
      return;
    }
    const first = !this.built;
    const rules = this.deps.rules();
    const seen = new Set<string>();
    const list: IndexEntry[] = [];
    if (first) {
      this.files = list;
      this.bump();
    }
    const handle = this.deps.walkFiles(roots, this.deps.walkOptions(), (paths) => {
      if (generation !== this.generation) return;
      for (const path of paths) {
        if (seen.has(path)) continue;
        seen.add(path);
        const root = rules.rootOf(path, roots);
        if (root !== null) list.push(makeIndexEntry(path, root));
      }
      if (first) {
        this.bump();
        this.announceThrottled();
      }
    });
    this.walk = handle;
    const finish = (truncated: boolean) => {
      if (generation !== this.generation) return;
      this.walk = null;
      this.files = list;
      this.truncated = truncated;
      this.buildTime = this.deps.now();
      this.built = true;
      this.bump();
      this.announce();
    };
    handle.done.then(
      (summary) => finish(summary.truncated),
      (error: unknown) => {
        if (generation !== this.generation) return;
        console.error('[vantorel] listing the workspace files failed', error);
        finish(false);
      },
    );
  }

  search(query: string, limit: number, skip?: (path: string) => boolean): IndexMatch[] {
    const previous = this.last && this.last.version === this.listVersion ? this.last : null;
    const result = searchEntries(this.files, query, limit, skip, previous);
    if (result.query !== '')
      this.last = { version: this.listVersion, query: result.query, candidates: result.candidates };
    return result.matches;
  }
}
