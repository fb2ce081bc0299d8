// The actions behind `search.execute`: find, count, find all, replace, replace all, mark and go
// to, with the statuses they report.
import { EditorSelection, Transaction } from '@codemirror/state';
import { EditorView } from '@codemirror/view';
import type { App } from '../../services/app';
import type { Document } from '../../services/documents/document';
import { clearFindMarksEffect, findMarkEffect, markedRanges } from '../../services/editor/find-marks';
import { groupHits } from '../../base/search/hits';
import {
  allMatches,
  changesOf,
  countMatches,
  countSteps,
  exactMatch,
  findFrom,
  replaceSteps,
  selectionScope,
  wordRange,
  type ChangeList,
  type Range,
} from '../../base/search/matching';
import {
  compileQuery,
  defaultSearchForm,
  normalizeQuery,
  reducedQuery,
  type CompiledQuery,
  type SearchForm,
} from '../../base/search/query';
import { makeReplacer } from '../../services/search/replacer';
import { lineBreakOf } from '../../services/documents/format';
import { copyText } from '../../services/editor/tool-text';
import type { ResultFile } from '../../services/search/results';
import { SETTINGS, shownText, type SearchService, type StatusKind } from '../../services/search/service';
import { runAtOnce, runSliced } from '../../base/yield';
import { pagedNavigator } from './paged';

/** The large-spans form of a Replace All, loaded when a Replace All first has that many changes. */
type Spans = typeof import('./replace-all');
const loadSpans = (): Promise<Spans> => import('./replace-all');

export const FIND_ALL_LINES = 20_000;
export const MARK_LIMIT = 200_000;
export const BUSY_CHANGES = 20_000;
/** From this many changes on, Replace All applies them as a few large spans. */
export const COARSE_CHANGES = 2_000;
const BUSY_FRAME_MS = 100;
/** Long searches run in slices of this many ms: input still answered at once, few turns given away. */
const SLICE_MS = 40;
/** Edits that keep arriving while Replace All is worked out: after this many restarts it runs at once. */
const RESTARTS = 3;

export const ACTIONS = [
  'findNext',
  'count',
  'findAllInCurrent',
  'findAllInAll',
  'replace',
  'replaceAll',
  'replaceAllInAll',
  'markAll',
  'goTo',
] as const;
export type Action = (typeof ACTIONS)[number];

export interface ExecuteArgs {
  action: string;
  query?: unknown;
  selectWord?: boolean;
  line?: unknown;
  offset?: unknown;
  /** The query only carries the direction of a command called without one. */
  withoutQuery?: boolean;
}

export class SearchActions {
  constructor(
    private readonly app: App,
    private readonly service: SearchService,
  ) {}

  private t(key: string, args?: Record<string, unknown>): string {
    return this.app.t(`search:${key}`, args);
  }

  private report(key: string, kind: StatusKind, args?: Record<string, unknown>): void {
    this.service.report(this.t(key, args), kind);
  }

  async execute(args: ExecuteArgs): Promise<boolean> {
    const action = args?.action as Action;
    if (!(ACTIONS as readonly string[]).includes(action)) return false;
    if (action === 'goTo') return this.goTo(args);
    let form = args.query === undefined ? this.service.currentQuery() : normalizeQuery(args.query, defaultSearchForm);
    const doc = this.app.docs.active();
    if (args.selectWord) {
      const picked = doc && !doc.paged ? this.pickWord(doc) : null;
      if (picked === null) return this.fail('status.empty');
      const backward =
        args.query && typeof (args.query as SearchForm).backward === 'boolean'
          ? (args.query as SearchForm).backward
          : false;
      form = { ...defaultSearchForm, search: picked, matchCase: true, wrapAround: true, backward };
      this.service.setForm({ search: picked });
    }
    if (form.search !== '') {
      this.service.lastQuery = form;
      this.service.pushHistory(SETTINGS.history, form.search);
    }
    if ((action === 'replace' || action === 'replaceAll' || action === 'replaceAllInAll') && form.replace !== '') {
      this.service.pushHistory(SETTINGS.replaceHistory, form.replace);
    }
    if (action === 'replaceAllInAll') return this.replaceAllInAll(form);
    if (action === 'findAllInAll') {
      if (this.app.docs.ordered().length === 0) return this.fail('status.noDocument');
    } else if (!doc) return this.fail('status.noDocument');

    const nav = pagedNavigator(doc);
    if (doc?.paged && (action === 'findNext' || action === 'count')) {
      if (!nav) return this.fail('status.pagedUnsupported');
      const own = args.query === undefined || args.withoutQuery ? nav.query() : null;
      const reduced = { ...reducedQuery(form), ...(own ?? {}) };
      await (action === 'findNext' ? nav.findNext(form.backward, reduced) : nav.count(reduced));
      return true;
    }
    if (doc?.paged && (action === 'findAllInCurrent' || action === 'markAll'))
      return this.fail('status.pagedUnsupported');

    const compiled = compileQuery(form);
    if (!compiled.ok) {
      if (compiled.reason === 'empty') return this.fail('status.empty');
      this.report('status.invalidRegex', 'error', { message: compiled.message });
      return false;
    }
    const query = compiled.query;
    if ((action === 'replace' || action === 'replaceAll') && doc!.isReadOnly()) return this.fail('status.readOnly');

    switch (action) {
      case 'findNext':
        return this.findNext(doc!, form, query);
      case 'count':
        return this.count(doc!, form, query);
      case 'findAllInCurrent':
        return this.findAll([doc!], form, query, true);
      case 'findAllInAll':
        return this.findAll(this.app.docs.ordered(), form, query, false);
      case 'replace':
        return this.replace(doc!, form, query);
      case 'replaceAll':
        return this.replaceAll(doc!, form, query);
      case 'markAll':
        return this.markAll(doc!, form, query);
    }
    return false;
  }

  private fail(key: string): false {
    const kind: StatusKind = key === 'status.invalidRegex' ? 'error' : 'warning';
    this.report(key, kind);
    return false;
  }

  private pickWord(doc: Document): string | null {
    const range = wordRange(doc.state);
    if (!range || range.from === range.to) return null;
    if (doc.state.selection.main.empty) doc.dispatch({ selection: EditorSelection.single(range.from, range.to) });
    return doc.state.sliceDoc(range.from, range.to);
  }

  /** The scope of count, find all, replace all and mark all; undefined when nothing is selected in selection mode. */
  private scope(doc: Document, form: SearchForm): Range[] | null | undefined {
    if (!form.inSelection) return null;
    return selectionScope(doc.state) ?? undefined;
  }

  private reveal(doc: Document, range: Range): void {
    const view = doc.view;
    let effect = EditorView.scrollIntoView(range.from, { y: 'center' });
    if (view) {
      const a = view.coordsAtPos(range.from);
      const b = view.coordsAtPos(range.to);
      const box = view.scrollDOM.getBoundingClientRect();
      if (a && b && a.top >= box.top && b.bottom <= box.bottom && a.left >= box.left && b.right <= box.right) {
        effect = EditorView.scrollIntoView(EditorSelection.range(range.from, range.to), { y: 'nearest' });
      }
    }
    doc.dispatch({ selection: EditorSelection.single(range.from, range.to), effects: effect, scrollIntoView: false });
  }

  private findNext(doc: Document, form: SearchForm, query: CompiledQuery): boolean {
    const sel = doc.state.selection.main;
    const remembered = this.service.emptyMatch;
    const skipEmptyAt = remembered && remembered.docId === doc.id ? remembered.pos : -1;
    // A selected empty match is stepped over: forward from one past it, backward before it.
    const result = findFrom(
      doc.state.doc,
      query,
      { from: sel.from, to: sel.to },
      { backward: form.backward, wrap: form.wrapAround, skipEmptyAt },
    );
    if (!result.match) {
      const text = shownText(form.search);
      const key = form.wrapAround
        ? 'status.notFound'
        : form.backward
          ? 'status.notFoundToStart'
          : 'status.notFoundToEnd';
      this.report(key, 'warning', { text });
      return false;
    }
    const m = result.match;
    this.service.emptyMatch = m.from === m.to ? { docId: doc.id, pos: m.from } : null;
    this.reveal(doc, m);
    if (result.wrapped) this.report(form.backward ? 'status.wrappedBottom' : 'status.wrappedTop', 'info');
    else this.service.clearStatus();
    return true;
  }

  private async count(doc: Document, form: SearchForm, query: CompiledQuery): Promise<boolean> {
    const scope = this.scope(doc, form);
    if (scope === undefined) return this.fail('status.noSelection');
    // The text as it stood when asked: edits made while counting do not change the answer.
    const count = await this.sliced(countSteps(doc.state.doc, query, scope), () => this.isOpen(doc));
    if (count === null) return false;
    this.report('status.count', count === 0 ? 'warning' : 'info', { count });
    return true;
  }

  private isOpen(doc: Document): boolean {
    return this.app.docs.get(doc.id) === doc;
  }

  /** Runs the steps in slices while `alive`, answering what they return, or null once not alive. */
  private async sliced<T>(steps: Generator<void, T>, alive: () => boolean, pausing?: () => void): Promise<T | null> {
    let value: T | null = null;
    const captured = (function* () {
      value = yield* steps;
    })();
    return (await runSliced(captured, alive, undefined, SLICE_MS, pausing)) ? value : null;
  }

  private findAll(docs: Document[], form: SearchForm, query: CompiledQuery, current: boolean): boolean {
    let budget = FIND_ALL_LINES;
    let matches = 0;
    let truncated = false;
    let skipped = 0;
    const files: ResultFile[] = [];
    for (const doc of docs) {
      if (doc.paged) {
        skipped++;
        continue;
      }
      let scope: Range[] | null = null;
      if (current) {
        const s = this.scope(doc, form);
        if (s === undefined) return this.fail('status.noSelection');
        scope = s;
      }
      const found = allMatches(doc.state.doc, query, scope);
      if (found.length === 0) continue;
      const grouped = groupHits(doc.state.doc, found, budget);
      budget -= grouped.hits.length;
      matches += grouped.matches;
      truncated ||= grouped.truncated;
      files.push({
        docId: doc.id,
        path: doc.path,
        title: doc.path ?? this.app.docs.title(doc),
        matches: grouped.matches,
        hits: grouped.hits,
        collapsed: false,
      });
    }
    this.service.results.add({
      search: form.search,
      matches,
      files,
      truncated,
      ...(skipped > 0 ? { note: { key: 'search:status.skippedPaged', args: { count: skipped } } } : {}),
    });
    this.app.panels.open('search.results');
    const hits = this.t('results.hits', { count: matches });
    const fileCount = this.t('results.files', { count: files.length });
    if (this.app.settings.get(SETTINGS.keepOpenAfterFindAll) === false) this.service.close();
    if (skipped > 0)
      this.report('status.findAllSkipped', 'warning', {
        hits,
        files: fileCount,
        skipped: this.t('status.skippedPaged', { count: skipped }),
      });
    else this.report('status.findAll', matches === 0 ? 'warning' : 'info', { hits, files: fileCount });
    return true;
  }

  private replace(doc: Document, form: SearchForm, query: CompiledQuery): boolean {
    const sel = doc.state.selection.main;
    const hit = exactMatch(doc.state.doc, query, sel.from, sel.to);
    if (!hit) return this.findNext(doc, form, query);
    const insert = makeReplacer(form)(hit, doc.state.sliceDoc(hit.from, hit.to));
    const caret = form.backward ? hit.from : hit.from + insert.length;
    doc.dispatch({
      changes: { from: hit.from, to: hit.to, insert },
      selection: EditorSelection.cursor(caret),
      userEvent: 'input.replace',
    });
    this.service.emptyMatch = null;
    if (this.app.settings.get(SETTINGS.replaceDontMove) === true) {
      this.report('status.replacedOne', 'info');
      return true;
    }
    const next = findFrom(
      doc.state.doc,
      query,
      { from: caret, to: caret },
      { backward: form.backward, wrap: form.wrapAround },
    );
    if (!next.match) {
      this.report('status.replacedLast', 'warning');
      return true;
    }
    this.reveal(doc, next.match);
    this.report('status.replacedNext', 'info');
    return true;
  }

  private replaceAll(doc: Document, form: SearchForm, query: CompiledQuery): Promise<boolean> | boolean {
    const scope = this.scope(doc, form);
    if (scope === undefined) return this.fail('status.noSelection');
    return this.replaceAllIn(doc, form, query, scope).then((count) => {
      this.report(scope ? 'status.replacedInSelection' : 'status.replaced', count === 0 ? 'warning' : 'success', {
        count,
      });
      return true;
    });
  }

  /**
   * Replace All in one document as one undo step, answering how many matches it replaced. A long
   * run works in slices between frames and starts over when the text changes meanwhile.
   */
  async replaceAllIn(doc: Document, form: SearchForm, query: CompiledQuery, scope: Range[] | null): Promise<number> {
    const replacer = makeReplacer(form);
    // Edits made while the run pauses move the scope along.
    let moved = scope;
    const follow = this.app.docs.onDidChangeContent(({ doc: changed, transactions }) => {
      if (changed !== doc || !moved) return;
      for (const tr of transactions)
        moved = moved!
          .map((r) => ({ from: tr.changes.mapPos(r.from, 1), to: tr.changes.mapPos(r.to, -1) }))
          .filter((r) => r.from < r.to);
    });
    let busy = false;
    const setBusy = () => {
      if (!busy) document.body.classList.add('vl-busy');
      busy = true;
    };
    let noticed = false;
    try {
      for (let attempt = 0; ; attempt++) {
        const text = doc.state.doc;
        if (attempt === RESTARTS) {
          // Edits keep coming: finish on the text as it stands now, at once.
          const spans = await loadSpans();
          const plan = runAtOnce(replaceSteps(doc.state.doc, query, replacer, moved));
          this.apply(doc, plan, spans, runAtOnce(this.replaceTransaction(doc, plan, spans)));
          return plan.count;
        }
        const sameText = () => this.isOpen(doc) && doc.state.doc === text;
        const plan = await this.sliced(replaceSteps(text, query, replacer, moved), sameText, setBusy);
        if (plan !== null && !noticed && (plan.from.length >= BUSY_CHANGES || doc.largeFile?.mode === 'restricted')) {
          noticed = true;
          setBusy();
          this.report('status.replacing', 'info', { count: plan.from.length });
          await nextFrame(BUSY_FRAME_MS);
        }
        const spans = plan && plan.from.length >= COARSE_CHANGES ? await loadSpans() : null;
        const spec =
          plan && sameText() ? await this.sliced(this.replaceTransaction(doc, plan, spans), sameText, setBusy) : null;
        if (plan === null || spec === null) {
          if (!this.isOpen(doc)) return 0;
          continue;
        }
        this.apply(doc, plan, spans, spec);
        // Every match counts as replaced, also one whose replacement equals it.
        return plan.count;
      }
    } finally {
      follow.dispose();
      if (busy) document.body.classList.remove('vl-busy');
    }
  }

  /** The transaction of a Replace All in steps: as it is for a few changes, as large spans for many. */
  private *replaceTransaction(
    doc: Document,
    changes: ChangeList,
    spans: Spans | null,
  ): Generator<void, Transaction | undefined> {
    if (!spans || changes.from.length < COARSE_CHANGES) return undefined;
    // Millions of small changes cost the editor's pipeline (text, undo, syntax, decorations)
    // per change; a few large spans cost it per span.
    const tr = yield* spans.spansTransactionSteps(doc.state, changes, 'input.replace.all');
    // A Replace All turned back gives the saved text again, which only a walk of both tells.
    yield* doc.compareWithSavedSteps(tr.newDoc);
    return tr;
  }

  private apply(doc: Document, changes: ChangeList, spans: Spans | null, tr: Transaction | undefined): void {
    const replay = spans && tr && spans.replayOn(doc.state, tr);
    if (replay instanceof Transaction) doc.dispatchTransaction(replay);
    else if (replay) doc.dispatch(replay);
    else if (changes.from.length > 0) doc.dispatch({ changes: changesOf(changes), userEvent: 'input.replace.all' });
  }

  private async replaceAllInAll(form: SearchForm): Promise<boolean> {
    const compiled = compileQuery(form);
    if (!compiled.ok) {
      if (compiled.reason === 'empty') return this.fail('status.empty');
      this.report('status.invalidRegex', 'error', { message: compiled.message });
      return false;
    }
    let occurrences = 0;
    let documents = 0;
    let readOnly = 0;
    let paged = 0;
    for (const doc of this.app.docs.ordered()) {
      if (doc.paged) {
        paged++;
        continue;
      }
      if (doc.isReadOnly()) {
        if (countMatches(doc.state.doc, compiled.query) > 0) readOnly++;
        continue;
      }
      const n = await this.replaceAllIn(doc, form, compiled.query, null);
      occurrences += n;
      if (n > 0) documents++;
    }
    let text = this.t('status.replacedAll', {
      occurrences: this.t('status.occurrences', { count: occurrences }),
      documents: this.t('status.documents', { count: documents }),
    });
    if (readOnly > 0) text += ' ' + this.t('status.skippedReadOnly', { count: readOnly });
    if (paged > 0) text += ' ' + this.t('status.skippedPagedReplace', { count: paged });
    this.service.report(text, occurrences > 0 && paged === 0 ? 'success' : 'warning');
    return true;
  }

  private markAll(doc: Document, form: SearchForm, query: CompiledQuery): boolean {
    const scope = this.scope(doc, form);
    if (scope === undefined) return this.fail('status.noSelection');
    const ranges: Range[] = [];
    for (const m of allMatches(doc.state.doc, query, scope)) {
      if (m.from === m.to) continue;
      ranges.push({ from: m.from, to: m.to });
      if (ranges.length >= MARK_LIMIT) break;
    }
    doc.dispatch({ effects: findMarkEffect.of({ ranges, purge: form.purge, bookmarkLine: form.bookmarkLine }) });
    this.report('status.marked', ranges.length === 0 ? 'warning' : 'success', { count: ranges.length });
    return true;
  }

  clearMarks(): boolean {
    const doc = this.app.docs.active();
    if (!doc || doc.paged) return false;
    doc.dispatch({ effects: clearFindMarksEffect.of(null) });
    this.service.report(this.t('status.marksCleared'), 'info', false);
    return true;
  }

  async copyMarked(): Promise<boolean> {
    const doc = this.app.docs.active();
    if (!doc || doc.paged) return false;
    const marks = markedRanges(doc.state);
    if (marks.length === 0) return this.fail('status.nothingMarked');
    const eol = lineBreakOf(doc.meta);
    const text = marks.map((r) => doc.state.sliceDoc(r.from, r.to).replace(/\n/g, eol)).join(eol);
    if (!(await copyText(text))) {
      this.report('status.copyFailed', 'error');
      return false;
    }
    this.report('status.copied', 'success', { count: marks.length });
    return true;
  }

  private goTo(args: ExecuteArgs): boolean {
    const doc = this.app.docs.active();
    if (!doc) return this.fail('status.noDocument');
    const line = typeof args.line === 'number' && Number.isFinite(args.line) ? args.line : null;
    const offset = typeof args.offset === 'number' && Number.isFinite(args.offset) ? args.offset : null;
    if (line !== null) this.app.docs.goTo(doc, Math.round(line));
    else if (offset !== null && !doc.paged) {
      const pos = Math.min(Math.max(0, Math.round(offset)), doc.state.doc.length);
      doc.dispatch({
        selection: EditorSelection.cursor(pos),
        effects: EditorView.scrollIntoView(pos, { y: 'center' }),
      });
    } else return false;
    doc.view?.focus();
    return true;
  }
}

/** Waits for one frame, but no longer than `limit` ms (a hidden page draws no frames). */
function nextFrame(limit: number): Promise<void> {
  return new Promise((resolve) => {
    const timer = setTimeout(resolve, limit);
    if (typeof requestAnimationFrame !== 'function') return;
    requestAnimationFrame(() =>
      setTimeout(() => {
        clearTimeout(timer);
        resolve();
      }, 0),
    );
  });
}
