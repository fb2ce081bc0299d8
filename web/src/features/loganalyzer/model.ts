// The analyzer's state: the analysis of one document, the filter over it and the line last jumped to.
import { EditorSelection } from '@codemirror/state';
import { EditorView } from '@codemirror/view';
import type { LogReport } from '../../base/loganalyze/aggregate';
import { compileCustom, LogPatternError } from '../../base/loganalyze/custom';
import { Query, QueryError, splitToken, tokenize, type QueryErrorCode } from '../../base/loganalyze/query';
import type { LogFilterSummary, LogRow } from '../../base/loganalyze/run';
import { Observable, type Disposable } from '../../base/events';
import { BackendError } from '../../backend/errors';
import type { JsonObject } from '../../backend/domains/common';
import type { LogSource } from '../../backend/domains/logs';
import type { App } from '../../services/app';
import { copyText } from '../../services/editor/tool-text';
import type { Document } from '../../services/documents/document';
import { reportWriters, type ExportKind } from './writers';
import { isPagedDocument, SETTINGS } from './documents';
import { LOGS } from '../../services/backend-domains';
import { featureEvents } from '../../services/contributions/registry';

export const BUILTIN_FORMATS = [
  'traefik',
  'combined',
  'common',
  'apacheError',
  'nginxError',
  'json',
  'syslog',
  'app',
] as const;
export type BuiltinFormat = (typeof BUILTIN_FORMATS)[number];

export type FormatChoice =
  | { kind: 'auto' }
  | { kind: 'builtin'; format: BuiltinFormat }
  | { kind: 'custom'; name: string | null; pattern: string };

export type RunStatus = 'idle' | 'running' | 'done' | 'cancelled' | 'error';

export interface AnalyzerState {
  docId: string | null;
  docTitle: string;
  source: 'path' | 'text' | null;
  status: RunStatus;
  progress: { bytes: number; total: number } | null;
  report: LogReport | null;
  error: string | null;
  choice: FormatChoice;
}

export interface FilterState {
  query: string;
  status: RunStatus;
  rows: LogRow[];
  summary: LogFilterSummary | null;
  error: string | null;
}

export interface CustomFormat {
  name: string;
  pattern: string;
}

export const FILTER_ROW_LIMIT = 100_000;
export const NEW_TAB_ROW_LIMIT = 1_000_000;
export const SLOWEST = 20;

export const AUTO: FormatChoice = { kind: 'auto' };

export const INITIAL_STATE: AnalyzerState = {
  docId: null,
  docTitle: '',
  source: null,
  status: 'idle',
  progress: null,
  report: null,
  error: null,
  choice: AUTO,
};

export const INITIAL_FILTER: FilterState = { query: '', status: 'idle', rows: [], summary: null, error: null };

const QUERY_CODES: readonly QueryErrorCode[] = [
  'unclosedQuote',
  'emptyValue',
  'badOperator',
  'badNumber',
  'badDuration',
  'badTime',
  'badBool',
];
const QUERY_ERROR = new RegExp(`^(${QUERY_CODES.join('|')}): ([\\s\\S]*)$`);
const NEEDS_QUOTES = /[\p{White_Space}"]/u;

type Translate = (key: string, values?: Record<string, unknown>) => string;

/** The text a failed call shows; a query error of the back end reads like the page's own check. */
export function displayText(error: unknown, t: Translate): string {
  const e = BackendError.from(error);
  if (e.code === 'invalidInput') {
    const query = QUERY_ERROR.exec(e.message);
    if (query) return t(`loganalyzer:query.${query[1]}`, { token: query[2] });
    return t('loganalyzer:error.invalid', { message: e.message });
  }
  if (e.code === 'notFound') return t('loganalyzer:error.notFound', { path: e.path ?? e.message });
  return e.message;
}

/** "topN" from the setting: unset or 0 is the default, anything else rounded into 1..1000. */
export function topNOption(value: unknown): number {
  if (typeof value !== 'number' || !Number.isFinite(value) || value === 0) return 20;
  return Math.min(1000, Math.max(1, Math.round(value)));
}

/** A term of a query as typed: the value quoted when the tokenizer would otherwise cut or lose it. */
export function formatTerm(field: string, op: string, value: string): string {
  if (value !== '' && !NEEDS_QUOTES.test(value)) return `${field}${op}${value}`;
  return `${field}${op}"${value.replace(/["\\]/g, '\\$&')}"`;
}

/** The query with its terms on the same field and operator replaced by the given one. */
export function queryWithTerm(query: string, field: string, value: string, op = '='): string {
  let tokens: string[];
  try {
    tokens = tokenize(query);
  } catch {
    tokens = [];
  }
  const target = splitToken(`${field}${op}x`).cond?.field;
  const kept = tokens.filter((token) => {
    const cond = splitToken(token).cond;
    return !cond || cond.field !== target || cond.op !== op;
  });
  return [...kept, formatTerm(field, op, value)].join(' ');
}

function asCustomFormats(value: unknown): CustomFormat[] {
  if (!Array.isArray(value)) return [];
  return value.filter(
    (v): v is CustomFormat =>
      v !== null && typeof v === 'object' && typeof v.name === 'string' && typeof v.pattern === 'string',
  );
}

export class LogAnalyzerModel {
  readonly state = new Observable<AnalyzerState>(INITIAL_STATE);
  readonly filter = new Observable<FilterState>(INITIAL_FILTER);
  readonly selectedLine = new Observable<number | null>(null);

  private analysisRun: AbortController | null = null;
  private filterRun: AbortController | null = null;
  private readonly tabRuns = new Set<AbortController>();
  /** What the current analysis read; a text is kept as it was when the analysis started. */
  private source: LogSource | null = null;
  private readonly subscriptions: Disposable[];

  constructor(private readonly app: App) {
    this.subscriptions = [featureEvents(app, 'loganalyzer').on('documentClosed', (doc) => this.documentClosed(doc.id))];
  }

  private t: Translate = (key, values) => this.app.t(`loganalyzer:${key}`, values);

  get running(): boolean {
    return this.state.get().status === 'running' || this.filter.get().status === 'running';
  }

  customFormats(): CustomFormat[] {
    return asCustomFormats(this.app.settings.get<unknown>(SETTINGS.customFormats));
  }

  /** Analyzes a document (the active one by default); false when nothing ran or it did not finish. */
  async analyze(doc: Document | null = this.app.docs.active(), choice?: FormatChoice): Promise<boolean> {
    if (!doc) {
      this.app.notifications.info(this.t('notice.noDocument'));
      return false;
    }
    const paged = isPagedDocument(doc);
    if (paged && !doc.path) return false;
    this.abortAnalysis();
    this.abortFilter();
    const previous = this.state.get();
    const same = previous.docId === doc.id;
    const chosen = choice ?? (same ? previous.choice : AUTO);
    const source: LogSource = paged ? { path: doc.path! } : { text: doc.text };
    this.source = source;
    this.state.set({
      docId: doc.id,
      docTitle: this.app.docs.title(doc),
      source: paged ? 'path' : 'text',
      status: 'running',
      progress: null,
      report: same ? previous.report : null,
      error: null,
      choice: chosen,
    });
    this.filter.set(INITIAL_FILTER);
    this.selectedLine.set(null);
    const run = new AbortController();
    this.analysisRun = run;
    const current = () => this.analysisRun === run;
    try {
      const report = await this.app.service(LOGS).logAnalyze(source, this.analyzeOptions(chosen), {
        signal: run.signal,
        onProgress: ({ bytes, total }) => {
          if (current()) this.state.update((s) => ({ ...s, progress: { bytes, total } }));
        },
      });
      if (!current()) return false;
      this.analysisRun = null;
      this.state.update((s) => ({ ...s, status: 'done', report, progress: null }));
      return true;
    } catch (error) {
      if (!current()) return false;
      this.analysisRun = null;
      if (BackendError.from(error).code === 'cancelled') {
        this.state.update((s) => ({ ...s, status: 'cancelled', progress: null }));
      } else {
        const text = displayText(error, this.app.t);
        this.state.update((s) => ({ ...s, status: 'error', error: text, progress: null, report: null }));
      }
      return false;
    }
  }

  private analyzeOptions(choice: FormatChoice): JsonObject {
    const { settings } = this.app;
    return {
      ...formatOptions(choice, null),
      topN: topNOption(settings.get<unknown>(SETTINGS.topN)),
      pathWithQuery: settings.get<unknown>(SETTINGS.pathWithQuery) === true,
      slowest: SLOWEST,
      defaultYear: new Date().getFullYear(),
    };
  }

  /** Analyzes the analyzed document again (else the active one) with another format. */
  setFormat(choice: FormatChoice): Promise<boolean> {
    const id = this.state.get().docId;
    const doc = (id !== null ? this.app.docs.get(id) : undefined) ?? this.app.docs.active();
    return this.analyze(doc, choice);
  }

  /** Stops the running analysis and filter; the report stays. */
  cancel(): void {
    if (this.abortAnalysis()) this.state.update((s) => ({ ...s, status: 'cancelled', progress: null }));
    if (this.abortFilter()) this.filter.update((f) => ({ ...f, status: 'cancelled' }));
  }

  private abortAnalysis(): boolean {
    const run = this.analysisRun;
    this.analysisRun = null;
    run?.abort();
    return run !== null;
  }

  private abortFilter(): boolean {
    const run = this.filterRun;
    this.filterRun = null;
    run?.abort();
    return run !== null;
  }

  /** The display text of what is wrong with a query, or null. */
  queryProblem(query: string): string | null {
    try {
      Query.parse(query);
      return null;
    } catch (error) {
      if (error instanceof QueryError) return this.t(`query.${error.code}`, { token: error.token });
      throw error;
    }
  }

  /** What is wrong with a custom pattern, or null. */
  patternProblem(pattern: string): string | null {
    try {
      compileCustom(pattern);
      return null;
    } catch (error) {
      if (error instanceof LogPatternError) return error.message;
      throw error;
    }
  }

  private filterOptions(query: string): JsonObject | null {
    const { report, choice } = this.state.get();
    if (!report) return null;
    return { ...formatOptions(choice, report), query, defaultYear: new Date().getFullYear() };
  }

  /** Lists the lines matching a query; an empty query clears the filter. */
  async runFilter(query: string): Promise<void> {
    const q = query.trim();
    this.abortFilter();
    if (q === '') {
      this.filter.set(INITIAL_FILTER);
      return;
    }
    const problem = this.queryProblem(q);
    if (problem !== null) {
      this.filter.set({ ...INITIAL_FILTER, query: q, status: 'error', error: problem });
      return;
    }
    const source = this.source;
    const options = this.filterOptions(q);
    if (this.state.get().docId === null || !source || !options) return;
    const run = new AbortController();
    this.filterRun = run;
    const current = () => this.filterRun === run;
    this.filter.set({ ...INITIAL_FILTER, query: q, status: 'running' });
    try {
      const summary = await this.app.service(LOGS).logFilter(
        source,
        { ...options, limit: FILTER_ROW_LIMIT },
        (rows) => {
          if (current()) this.filter.update((f) => ({ ...f, rows: f.rows.concat(rows) }));
        },
        { signal: run.signal },
      );
      if (!current()) return;
      this.filterRun = null;
      this.filter.update((f) => ({ ...f, status: 'done', summary }));
    } catch (error) {
      if (!current()) return;
      this.filterRun = null;
      if (BackendError.from(error).code === 'cancelled') this.filter.update((f) => ({ ...f, status: 'cancelled' }));
      else this.filter.update((f) => ({ ...f, status: 'error', error: displayText(error, this.app.t) }));
    }
  }

  /** Adds a term (from a click on a list entry), replacing the query's terms on the same field and operator. */
  addTerm(field: string, value: string, op = '='): Promise<void> {
    return this.runFilter(queryWithTerm(this.filter.get().query, field, value, op));
  }

  private analyzedDocument(): Document | null {
    const id = this.state.get().docId;
    return (id !== null ? this.app.docs.get(id) : undefined) ?? null;
  }

  /** Shows a line of the analyzed document. */
  jumpTo(line: number): void {
    this.selectedLine.set(line);
    const doc = this.analyzedDocument();
    if (!doc) return;
    const { docs } = this.app;
    docs.activate(doc, docs.tabPane(doc));
    if (isPagedDocument(doc)) {
      docs.goTo(doc, line);
      return;
    }
    const text = doc.state.doc;
    if (!Number.isInteger(line) || line < 1 || line > text.lines) return;
    const target = text.line(line);
    doc.dispatch({
      selection: EditorSelection.range(target.from, target.to),
      effects: EditorView.scrollIntoView(target.from, { y: 'center' }),
    });
    doc.view?.focus();
  }

  private openDocument(text: string, languageId: string): Document {
    const { docs } = this.app;
    const doc = docs.newDocument(docs.activePane(), text);
    docs.setLanguage(doc, languageId);
    return doc;
  }

  /** Opens the report as a new Markdown or CSV document. */
  exportReport(kind: ExportKind): boolean {
    const { report, docTitle } = this.state.get();
    if (!report) return false;
    let text: string;
    try {
      text = reportWriters[kind](report, { name: docTitle, t: this.app.t });
    } catch (error) {
      this.app.notifications.error(error instanceof Error ? error.message : String(error));
      return false;
    }
    this.openDocument(text, kind === 'markdown' ? 'markdown' : 'csv');
    return true;
  }

  /** Copies the report's top addresses, one a line. */
  async copyIps(): Promise<boolean> {
    const ips = this.state.get().report?.ips ?? [];
    if (ips.length === 0) return false;
    if (!(await copyText(ips.map((entry) => entry.key).join('\n')))) {
      this.app.notifications.error(this.t('notice.clipboardFailed'));
      return false;
    }
    this.app.notifications.success(this.t('notice.copiedIps', { count: ips.length }));
    return true;
  }

  /** Copies the lines matching the current filter (every line without one) into a new "log" document. */
  async filterToNewTab(): Promise<boolean> {
    const source = this.source;
    const query = this.filter.get().query;
    const options = this.filterOptions(query);
    if (!source || !options) return false;
    const problem = query === '' ? null : this.queryProblem(query);
    if (problem !== null) {
      this.app.notifications.error(problem);
      return false;
    }
    const lines: string[] = [];
    const run = new AbortController();
    this.tabRuns.add(run);
    let summary: LogFilterSummary;
    try {
      summary = await this.app.service(LOGS).logFilter(
        source,
        { ...options, limit: NEW_TAB_ROW_LIMIT, withText: true },
        (rows) => {
          for (const row of rows) lines.push(row.text ?? '');
        },
        { signal: run.signal },
      );
    } catch (error) {
      if (BackendError.from(error).code !== 'cancelled') this.app.notifications.error(displayText(error, this.app.t));
      return false;
    } finally {
      this.tabRuns.delete(run);
    }
    if (run.signal.aborted) return false;
    if (summary.truncated) {
      this.app.notifications.warn(this.t('notice.truncated', { shown: lines.length, matched: summary.matched }));
    }
    this.openDocument(lines.length > 0 ? `${lines.join('\n')}\n` : '', 'log');
    return true;
  }

  /** Keeps a custom format under a name, replacing one of the same name. */
  saveCustomFormat(name: string, pattern: string): void {
    const kept = this.customFormats().filter((f) => f.name !== name);
    this.app.settings.set(SETTINGS.customFormats, [...kept, { name, pattern }]);
  }

  /** Forgets the analysis when its document closes. */
  documentClosed(docId: string): void {
    if (this.state.get().docId !== docId) return;
    this.abortAll();
    this.source = null;
    this.state.set(INITIAL_STATE);
    this.filter.set(INITIAL_FILTER);
    this.selectedLine.set(null);
  }

  private abortAll(): void {
    this.abortAnalysis();
    this.abortFilter();
    for (const run of this.tabRuns) run.abort();
    this.tabRuns.clear();
  }

  dispose(): void {
    this.abortAll();
    this.subscriptions.forEach((s) => s.dispose());
  }
}

/** "format" and "customPattern": a custom pattern as chosen, else the format the report detected. */
function formatOptions(choice: FormatChoice, report: LogReport | null): JsonObject {
  if (choice.kind === 'custom') return { format: 'custom', customPattern: choice.pattern };
  if (choice.kind === 'builtin') return { format: choice.format };
  if (report && report.format !== 'auto') return { format: report.format };
  return { format: 'auto' };
}
