// The paged viewer's find bar: find next and previous with one wrap, and counting, both run by
// the back end; one scan at a time, the one it replaced or a reset dropped ends silently.
import { Observable } from '../../base/events';
import { BackendError } from '../../backend/errors';
import type { LargeFileQuery, LargeFileScanProgress } from '../../backend/types';
import { unescapeExtended, type ReducedQuery } from '../../base/search/query';
import { shownQuery } from './format';
import type { PagedViewer } from './viewer';

/** The last line of any file: a backward search from here starts at the end of the last line. */
export const LAST_LINE = 9_007_199_254_740_991;
const ERROR_TIMEOUT_MS = 6_000;
const STATUS_TIMEOUT_MS = 2_500;

export interface BarQuery {
  search: string;
  matchCase: boolean;
  wholeWord: boolean;
  regex: boolean;
}

export type StatusKind = 'info' | 'success' | 'warning' | 'error';

export interface FindStatus {
  kind: StatusKind;
  text: string;
  detail?: string;
}

export interface FindState {
  open: boolean;
  query: BarQuery;
  focusSeq: number;
  busy: boolean;
  progress: number | null;
  status: FindStatus | null;
}

type ScanOutcome<T> = { ok: true; value: T } | { ok: false };

export function barQueryOf(q: ReducedQuery): BarQuery {
  if (q.mode === 'extended')
    return { search: unescapeExtended(q.search), matchCase: q.matchCase, wholeWord: q.wholeWord, regex: false };
  return { search: q.search, matchCase: q.matchCase, wholeWord: q.wholeWord, regex: q.mode === 'regex' };
}

/** The status of a failed scan. */
export function errorStatus(error: unknown, t: (key: string) => string): FindStatus {
  const e = BackendError.from(error);
  if (e.code === 'cancelled') return { kind: 'info', text: t('find.cancelled'), detail: e.message };
  let key = 'errors.other';
  if (e.code === 'invalidInput')
    key = e.message.startsWith('invalid regular expression') ? 'find.invalidRegex' : 'errors.closed';
  else if (e.code === 'notFound') key = 'errors.notFound';
  else if (e.code === 'permissionDenied') key = 'errors.permission';
  else if (e.code === 'io') key = 'errors.io';
  return { kind: 'error', text: t(key), detail: e.message };
}

export class PagedFind {
  readonly state = new Observable<FindState>({
    open: false,
    query: { search: '', matchCase: false, wholeWord: false, regex: false },
    focusSeq: 0,
    busy: false,
    progress: null,
    status: null,
  });
  private scan: AbortController | null = null;
  /** Scans that a newer scan replaced or a reset dropped: their end is silent. */
  private readonly silenced = new WeakSet<AbortController>();
  private countStatus: FindStatus | null = null;

  constructor(private readonly model: PagedViewer) {}

  private patch(changes: Partial<FindState>): void {
    this.state.update((s) => ({ ...s, ...changes }));
  }

  open(q: ReducedQuery | null): void {
    const s = this.state.get();
    if (q && q.search !== '' && s.query.search === '') this.setQuery(barQueryOf(q));
    this.patch({ open: true, focusSeq: this.state.get().focusSeq + 1 });
  }

  setQuery(changes: Partial<BarQuery>): void {
    this.patch({ query: { ...this.state.get().query, ...changes }, status: null });
  }

  close(): void {
    this.cancel();
    this.patch({ open: false, status: null, busy: false, progress: null });
    const { app, doc } = this.model;
    const pane = app.docs.tabPane(doc);
    if (pane) app.views.focus(pane);
  }

  /** The bar's Cancel: the scan ends with "search cancelled". */
  cancel(): void {
    const scan = this.scan;
    this.scan = null;
    scan?.abort();
    this.patch({ busy: false });
  }

  /** A reset or disposal: the running scan ends silently. */
  dropScan(): void {
    const scan = this.scan;
    this.scan = null;
    if (scan) {
      this.silenced.add(scan);
      scan.abort();
    }
    this.patch({ busy: false, progress: null, status: null });
  }

  /** The recorded size changed: a count no longer covers the file. */
  fileChanged(): void {
    if (this.countStatus && this.state.get().status === this.countStatus) this.patch({ status: null });
    this.countStatus = null;
  }

  reducedQuery(): ReducedQuery | null {
    const q = this.state.get().query;
    if (q.search === '') return null;
    return { search: q.search, mode: q.regex ? 'regex' : 'normal', matchCase: q.matchCase, wholeWord: q.wholeWord };
  }

  private report(status: FindStatus): void {
    this.patch({ status });
    if (this.state.get().open) return;
    const timeout = status.kind === 'error' ? ERROR_TIMEOUT_MS : STATUS_TIMEOUT_MS;
    this.model.app.notifications.show({
      kind: status.kind,
      message: status.text,
      ...(status.detail ? { detail: status.detail } : {}),
      timeout,
    });
  }

  private t = (key: string, values?: Record<string, unknown>) => this.model.t(key, values);

  /** The query for this call; an empty one opens the bar with a warning. */
  private queryFor(q: ReducedQuery | null): BarQuery | null {
    const query = q ? barQueryOf(q) : this.state.get().query;
    if (query.search === '') {
      this.patch({ open: true });
      this.report({ kind: 'warning', text: this.t('find.empty') });
      return null;
    }
    if (q) this.setQuery(query);
    return query;
  }

  private async run<T>(
    work: (signal: AbortSignal, onProgress: (p: LargeFileScanProgress) => void) => Promise<T>,
  ): Promise<ScanOutcome<T>> {
    const previous = this.scan;
    if (previous) {
      this.silenced.add(previous);
      previous.abort();
    }
    const scan = new AbortController();
    this.scan = scan;
    this.patch({ busy: true, progress: 0, status: null });
    const onProgress = (p: LargeFileScanProgress) => {
      if (this.scan === scan && p) this.patch({ progress: Number(p.bytes) / Math.max(1, Number(p.total) || 0) });
    };
    try {
      const value = await work(scan.signal, onProgress);
      if (this.scan === scan) return { ok: true, value };
      if (!this.silenced.has(scan)) this.report(errorStatus(new BackendError('cancelled', 'search cancelled'), this.t));
      return { ok: false };
    } catch (error) {
      if (!this.silenced.has(scan)) {
        this.report(
          errorStatus(this.scan === scan ? error : new BackendError('cancelled', 'search cancelled'), this.t),
        );
      }
      return { ok: false };
    } finally {
      if (this.scan === scan) {
        this.scan = null;
        this.patch({ busy: false, progress: null });
      }
    }
  }

  private backendQuery(q: BarQuery): LargeFileQuery {
    return { query: q.search, mode: q.regex ? 'regex' : 'normal', matchCase: q.matchCase, wholeWord: q.wholeWord };
  }

  async findNext(backward: boolean, q: ReducedQuery | null): Promise<boolean> {
    const query = this.queryFor(q);
    if (!query) return false;
    const { model } = this;
    const match = model.match;
    const caret = model.sel.head;
    const fromLine = caret;
    const fromColumn =
      match && match.line === caret ? (backward ? match.column : match.column + Math.max(1, match.length)) : 0;
    const base = this.backendQuery(query);
    const outcome = await this.run(async (signal, onProgress) => {
      const options = { signal, onProgress };
      const found = await model.file.search({ ...base, fromLine, fromColumn, backwards: backward }, options);
      if (found) return { found, wrapped: false };
      const again = await model.file.search(
        { ...base, fromLine: backward ? LAST_LINE : 0, fromColumn: 0, backwards: backward },
        options,
      );
      return { found: again, wrapped: again !== null };
    });
    if (!outcome.ok) return false;
    const { found, wrapped } = outcome.value;
    if (!found) {
      this.report({ kind: 'warning', text: this.t('find.notFound', { text: shownQuery(query.search) }) });
      return false;
    }
    const hit = { line: Number(found.line), column: Number(found.column), length: Number(found.length) };
    model.showMatch(hit);
    const text = this.t('find.found', { line: hit.line + 1, column: hit.column + 1 });
    if (wrapped)
      this.report({ kind: 'info', text: `${this.t(backward ? 'find.wrappedBottom' : 'find.wrappedTop')} ${text}` });
    else this.patch({ status: { kind: 'success', text } });
    return true;
  }

  async count(q: ReducedQuery | null): Promise<number> {
    const query = this.queryFor(q);
    if (!query) return 0;
    const base = this.backendQuery(query);
    const outcome = await this.run((signal, onProgress) =>
      this.model.file.count({ ...base, fromLine: 0, fromColumn: 0, backwards: false }, { signal, onProgress }),
    );
    if (!outcome.ok) return 0;
    const count = outcome.value;
    const status: FindStatus = { kind: count > 0 ? 'info' : 'warning', text: this.t('find.count', { count }) };
    this.report(status);
    this.countStatus = this.state.get().status;
    return count;
  }
}
