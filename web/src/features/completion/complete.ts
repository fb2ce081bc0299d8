// The completion request: the language's own sources, its keywords and the words of the
// document (and of the other open documents), ranked together by `completionScore`.
import {
  completeFromList,
  completionStatus,
  type Completion,
  type CompletionContext,
  type CompletionResult,
  type CompletionSource,
} from '@codemirror/autocomplete';
import { StateEffect, StateField, type EditorState, type Text } from '@codemirror/state';
import { loadOnce } from '../../base/load-once';
import { largeFileFacet, owningDocument, type EditorDocument } from '../../services/editor/editor-service';
import { charsetFor, DASH_LANGUAGES, type WordCharset } from './charset';
import { completionRank, completionScore, foldUnit } from './score';
import {
  BackgroundIndexer,
  bucketOf,
  eachWord,
  MAX_INDEXED_LENGTH,
  MAX_INDEXED_LINE,
  WordIndex,
  type WordOptions,
} from './word-index';

export type CompletionKind = 'words' | 'functions' | 'both';

export interface CompletionSettings {
  enabled: boolean;
  mode: CompletionKind;
  minChars: number;
  ignoreNumbers: boolean;
  allDocuments: boolean;
}

export const COMPLETION_DEFAULTS = {
  'autocomplete.enabled': true,
  'autocomplete.mode': 'both',
  'autocomplete.minChars': 1,
  'autocomplete.ignoreNumbers': true,
  'autocomplete.allDocuments': false,
} as const;

type Reader = (key: string, language: string) => unknown;

/** A language's completion settings; a value of another type than the default's counts as the default. */
export function readCompletionSettings(get: Reader, language: string): CompletionSettings {
  const value = <K extends keyof typeof COMPLETION_DEFAULTS>(key: K): (typeof COMPLETION_DEFAULTS)[K] => {
    const v = get(key, language);
    return (
      typeof v === typeof COMPLETION_DEFAULTS[key] ? v : COMPLETION_DEFAULTS[key]
    ) as (typeof COMPLETION_DEFAULTS)[K];
  };
  const mode = value('autocomplete.mode') as string;
  const min = value('autocomplete.minChars') as number;
  return {
    enabled: value('autocomplete.enabled'),
    mode: mode === 'words' || mode === 'functions' ? mode : 'both',
    minChars: Number.isFinite(min) ? Math.min(99, Math.max(1, Math.floor(min))) : 1,
    ignoreNumbers: value('autocomplete.ignoreNumbers'),
    allDocuments: value('autocomplete.allDocuments'),
  };
}

const byText = (a: string, b: string) => (a < b ? -1 : a > b ? 1 : 0);

export const REQUEST_BUDGET_MS = 8;
export const NEARBY_WINDOW = 16_384;
export const MAX_WORDS = 500;
const LOOK_AHEAD = 100;
const LARGE_INSERT = 200;

// ---- the explicit request ----

export interface ExplicitRequest {
  kind: CompletionKind;
  /** Until the first document change. */
  fresh: boolean;
}

export const setExplicitRequest = StateEffect.define<ExplicitRequest | null>();

export function languageOf(state: EditorState): string {
  return state.facet(owningDocument)?.meta.languageId || 'text';
}

export function charsetAt(state: EditorState, pos: number): WordCharset {
  const extra = state.languageDataAt<string>('wordChars', pos).filter((x) => typeof x === 'string');
  return charsetFor(DASH_LANGUAGES.has(languageOf(state)), extra.join(''));
}

/** Whether a change ends the explicit request: a large insert, or a non-word character typed. */
function endsExplicit(
  state: EditorState,
  tr: { changes: { iterChanges(f: (fa: number, ta: number, fb: number, tb: number, inserted: Text) => void): void } },
): boolean {
  let ends = false;
  tr.changes.iterChanges((_fa, _ta, fromB, _tb, inserted) => {
    if (ends || inserted.length === 0) return;
    if (inserted.length > LARGE_INSERT) ends = true;
    else if (charsetAt(state, fromB).nonWord.test(inserted.toString())) ends = true;
  });
  return ends;
}

export const explicitRequestField = StateField.define<ExplicitRequest | null>({
  create: () => null,
  update(value, tr) {
    for (const effect of tr.effects) if (effect.is(setExplicitRequest)) return effect.value;
    if (!value) return value;
    if (completionStatus(tr.startState) !== null && completionStatus(tr.state) === null) return null;
    if (tr.docChanged) {
      if (endsExplicit(tr.state, tr)) return null;
      return value.fresh ? { ...value, fresh: false } : value;
    }
    return value;
  },
});

// ---- word sources ----

const indexes = new WeakMap<object, WordIndex>();
const shared = new WordIndex();
export const backgroundIndexer = new BackgroundIndexer();

export function indexOf(doc: EditorDocument | null): WordIndex {
  if (!doc) return shared;
  let index = indexes.get(doc);
  if (!index) {
    index = new WordIndex();
    indexes.set(doc, index);
  }
  return index;
}

/** Words of the window around [from, to), without words cut at its edges. */
export function nearbyWords(text: Text, from: number, to: number, o: WordOptions, into: Map<string, number>): void {
  const start = Math.max(0, from - NEARBY_WINDOW);
  const end = Math.min(text.length, to + NEARBY_WINDOW);
  const add = (word: string) => into.set(word, (into.get(word) ?? 0) + 1);
  const wordAt = (p: number) => p >= 0 && p < text.length && o.charset.isWordAt(text.sliceString(p, p + 2), 0);
  const scan = (a: number, b: number) => {
    let s = text.sliceString(a, b);
    if (a === start && wordAt(a - 1) && wordAt(a)) s = s.replace(o.charset.atStart, '');
    if (b === end && wordAt(b - 1) && wordAt(b)) s = s.replace(o.charset.atEnd, '');
    eachWord(s, o, add);
  };
  scan(start, from);
  scan(to, end);
}

interface WordGathering {
  state: EditorState;
  doc: EditorDocument | null;
  settings: CompletionSettings;
  options: WordOptions;
  typed: string;
  from: number;
  /** The end of the word under the caret. */
  wordEnd: number;
  others: () => readonly { doc: EditorDocument; state: EditorState }[];
  readSettings: (language: string) => CompletionSettings;
}

/** The word counts of each word source, and the word to count once less (the one under the caret). */
export interface WordCounts {
  parts: ReadonlyMap<string, number>[];
  less: string | null;
}

/** The counts of every word source within the request's budget, only of the typed text's bucket. */
export function gatherWords(g: WordGathering, deadline: number): WordCounts {
  const { state, typed } = g;
  const text = state.doc;
  const bucket = typed === '' ? null : bucketOf(typed);
  const parts: ReadonlyMap<string, number>[] = [];
  let less: string | null = null;
  const nearby = () => {
    const words = new Map<string, number>();
    nearbyWords(text, g.from, g.wordEnd, g.options, words);
    if (bucket !== null) for (const word of words.keys()) if (bucketOf(word) !== bucket) words.delete(word);
    parts.push(words);
  };
  if (state.facet(largeFileFacet)) nearby();
  else if (text.length <= MAX_INDEXED_LENGTH) {
    const index = indexOf(g.doc);
    const finished = index.sync(text, g.options, deadline);
    if (!finished) backgroundIndexer.schedule(index, text, g.options);
    if (finished) parts.push(index.counts(bucket));
    if (finished && text.lineAt(g.from).length <= MAX_INDEXED_LINE) less = state.sliceDoc(g.from, g.wordEnd);
    else nearby();
  }
  if (g.settings.allDocuments) {
    for (const other of g.others()) {
      if (other.doc === g.doc) continue;
      const t = other.state.doc;
      if (t.length > MAX_INDEXED_LENGTH || other.state.facet(largeFileFacet)) continue;
      const language = other.doc.meta.languageId || 'text';
      const options: WordOptions = {
        charset: charsetAt(other.state, 0),
        ignoreNumbers: g.readSettings(language).ignoreNumbers,
      };
      const index = indexOf(other.doc);
      if (!index.sync(t, options, deadline)) backgroundIndexer.schedule(index, t, options);
      parts.push(index.counts(bucket));
    }
  }
  return { parts, less };
}

/** One count per word, the sources merged when there are several. */
function mergedCounts(parts: readonly ReadonlyMap<string, number>[]): ReadonlyMap<string, number> {
  if (parts.length === 1) return parts[0]!;
  const merged = new Map<string, number>();
  for (const part of parts) for (const [word, n] of part) merged.set(word, (merged.get(word) ?? 0) + n);
  return merged;
}

/** The words ranked for the typed text: at most 500 (then the list is partial). */
export function rankWords(
  sources: WordCounts,
  typed: string,
  explicit: boolean,
): { options: Completion[]; partial: boolean } {
  // Scores come in a few tiers: sort only the tiers that reach the first 500.
  const tiers = new Map<number, { word: string; count: number }[]>();
  let total = 0;
  for (const [word, n] of mergedCounts(sources.parts)) {
    const count = word === sources.less ? n - 1 : n;
    if (count <= 0 || (!explicit && word === typed)) continue;
    const score = completionRank(typed, word);
    if (score === null) continue;
    let tier = tiers.get(score);
    if (!tier) tiers.set(score, (tier = []));
    tier.push({ word, count });
    total++;
  }
  const kept: { word: string; count: number }[] = [];
  for (const score of [...tiers.keys()].sort((a, b) => b - a)) {
    if (kept.length >= MAX_WORDS) break;
    const tier = tiers.get(score)!;
    tier.sort((a, b) => b.count - a.count || byText(a.word, b.word));
    for (const entry of tier) {
      if (kept.length >= MAX_WORDS) break;
      kept.push(entry);
    }
  }
  const options = kept.map((s) => ({
    label: s.word,
    type: 'text',
    boost: Math.min(8, Math.floor(Math.log2(s.count))),
  }));
  return { options, partial: total > MAX_WORDS };
}

// ---- ranking of all options ----

/** Ranks the pooled options; null when none matches. */
export function rankOptions(
  pool: readonly Completion[],
  typed: string,
  explicit: boolean,
): { options: Completion[]; ranges: Map<Completion, readonly number[]> } | null {
  const ranked: { option: Completion; score: number; ranges: readonly number[] }[] = [];
  for (const option of pool) {
    if (!explicit && option.label === typed) continue;
    const m = completionScore(typed, option.label);
    if (!m) continue;
    ranked.push({ option, score: m.score + (option.boost ?? 0), ranges: m.ranges.flat() });
  }
  if (ranked.length === 0) return null;
  ranked.sort(
    (a, b) => b.score - a.score || byText(a.option.sortText ?? a.option.label, b.option.sortText ?? b.option.label),
  );
  return { options: ranked.map((r) => r.option), ranges: new Map(ranked.map((r) => [r.option, r.ranges])) };
}

const listSources = new WeakMap<readonly unknown[], CompletionSource>();

function languageSources(state: EditorState, pos: number): CompletionSource[] {
  return state.languageDataAt<unknown>('autocomplete', pos).flatMap((entry): CompletionSource[] => {
    if (typeof entry === 'function') return [entry as CompletionSource];
    if (!Array.isArray(entry)) return [];
    let source = listSources.get(entry);
    if (!source) {
      source = completeFromList(entry as (string | Completion)[]);
      listSources.set(entry, source);
    }
    return [source];
  });
}

export interface CompletionHost {
  setting(key: string, language: string): unknown;
  /** The other open documents with their states, for "autocomplete.allDocuments". */
  documents(): readonly { doc: EditorDocument; state: EditorState }[];
}

function answer(
  pool: Completion[],
  typed: string,
  from: number,
  explicit: boolean,
  partial: boolean,
  fallback: CompletionResult | null,
): CompletionResult | null {
  const ranked = rankOptions(pool, typed, explicit);
  if (!ranked) return fallback;
  const result: CompletionResult = {
    from,
    options: ranked.options,
    filter: false,
    getMatch: (option) => ranked.ranges.get(option) ?? [],
    update: (_current, newFrom, _to, context) => {
      if (newFrom !== from || partial || typed === '') return null;
      const now = context.state.sliceDoc(from, context.pos);
      const charset = charsetAt(context.state, from);
      const whole = charset.atStart.exec(now);
      if (!whole || whole[0] !== now || !now.startsWith(typed) || foldUnit(now[0]!) !== foldUnit(typed[0]!))
        return null;
      const stillExplicit = context.state.field(explicitRequestField, false) != null;
      return answer(pool, now, from, stillExplicit, partial, null);
    },
  };
  return result;
}

// The keyword lists, loaded by the first completion that offers keywords.
const keywordLists = loadOnce(() => import('./keywords'));

/** The completion source of this feature: the only one the editor's completion asks. */
export function createCompletionSource(host: CompletionHost): CompletionSource {
  return async (context: CompletionContext) => {
    const { state, pos } = context;
    const language = languageOf(state);
    const read = (lang: string) => readCompletionSettings(host.setting, lang);
    const settings = read(language);
    const charset = charsetAt(state, pos);
    const line = state.doc.lineAt(pos);
    const before = charset.atEnd.exec(line.text.slice(0, pos - line.from));
    const typed = before ? before[0] : '';
    const request = state.field(explicitRequestField, false) ?? null;
    if (!request) {
      if (!settings.enabled || typed === '' || typed.length < Math.max(1, settings.minChars)) return null;
    } else if (typed === '' && !request.fresh) return null;
    const explicit = request !== null;
    const kind: CompletionKind = request ? request.kind : settings.mode;
    const from = pos - typed.length;

    const pool: Completion[] = [];
    const seen = new Set<string>();
    const take = (options: readonly Completion[]) => {
      for (const option of options) {
        if (seen.has(option.label)) continue;
        seen.add(option.label);
        pool.push(option);
      }
    };
    let fallback: CompletionResult | null = null;
    if (kind !== 'words') {
      for (const source of languageSources(state, pos)) {
        let result: CompletionResult | null;
        try {
          result = await source(context);
        } catch (error) {
          console.error('[vantorel] completion source failed', error);
          continue;
        }
        if (context.aborted) return null;
        if (!result) continue;
        if (result.from === from && result.filter !== false) take(result.options);
        else fallback ??= result;
      }
      const { keywordsFor } = keywordLists.loaded ?? (await keywordLists());
      if (context.aborted) return null;
      take(keywordsFor(language).map((label) => ({ label, type: 'keyword' })));
    }
    let partial = false;
    if (kind !== 'functions') {
      const ahead = state.sliceDoc(pos, Math.min(line.to, pos + LOOK_AHEAD));
      const after = charset.atStart.exec(ahead);
      const doc = state.facet(owningDocument);
      const counts = gatherWords(
        {
          state,
          doc,
          settings,
          options: { charset, ignoreNumbers: settings.ignoreNumbers },
          typed,
          from,
          wordEnd: pos + (after ? after[0].length : 0),
          others: () => host.documents(),
          readSettings: read,
        },
        performance.now() + REQUEST_BUDGET_MS,
      );
      const words = rankWords(counts, typed, explicit);
      partial = words.partial;
      take(words.options);
    }
    if (pool.length === 0) return fallback;
    return answer(pool, typed, from, explicit, partial, fallback);
  };
}
