// The search service kept per App: the form, the last query, the histories, the dialog's
// state and extra tabs, the status line and the results model.
import type { ReactNode } from 'react';
import { Observable, toDisposable, type Disposable } from '../../base/events';
import type { App } from '../app';
import {
  compileQuery,
  defaultSearchForm,
  normalizeQuery,
  sameQuery,
  type CompiledQuery,
  type SearchForm,
} from '../../base/search/query';
import { ResultsModel } from './results';

export const HISTORY_LIMIT = 20;
export const SETTINGS = {
  history: 'search.history',
  replaceHistory: 'search.replaceHistory',
  dialogPos: 'search.dialogPos',
  resultsPurge: 'search.results.purge',
  resultsWordWrap: 'search.results.wordWrap',
  dontFill: 'search.dontFillFindField',
  fillMaxChars: 'search.fillMaxChars',
  useWordAtCaret: 'search.useWordAtCaret',
  keepOpenAfterFindAll: 'search.keepOpenAfterFindAll',
  confirmReplaceAllInAll: 'search.confirmReplaceAllInAll',
  replaceDontMove: 'search.replaceDontMove',
} as const;

export type StatusKind = 'info' | 'success' | 'warning' | 'error';
export interface Status {
  text: string;
  kind: StatusKind;
}

export interface ExtraTab {
  id: string;
  /** A UI text key. */
  title: string;
  render(): ReactNode;
  onShow?(): void;
  onEnter?(): void;
}

/** The search text for statuses: cut to 57 characters and "…" when longer than 60. */
export const shownText = (text: string): string => (text.length > 60 ? text.slice(0, 57) + '\u2026' : text);

export const BUILT_IN_TABS = ['find', 'replace', 'mark'] as const;

export class SearchService {
  readonly form = new Observable<SearchForm>({ ...defaultSearchForm });
  readonly dialog = new Observable<{ open: boolean; tab: string }>({ open: false, tab: 'find' });
  readonly status = new Observable<Status | null>(null);
  readonly extraTabs = new Observable<readonly ExtraTab[]>([]);
  /** Raised when the dialog should focus and select its search field. */
  readonly focusRequest = new Observable<number>(0);
  readonly results: ResultsModel;
  lastQuery: SearchForm | null = null;
  /** The last selected empty match, so that the next Find Next moves on. */
  emptyMatch: { docId: string; pos: number } | null = null;
  private highlighted: CompiledQuery | null = null;
  private readonly highlightListeners: Array<() => void> = [];

  constructor(private readonly app: App) {
    this.results = new ResultsModel(() => app.settings.get(SETTINGS.resultsPurge) === true);
    this.form.subscribe(() => this.syncHighlight());
    this.dialog.subscribe(() => this.syncHighlight());
  }

  registerTab(tab: ExtraTab): Disposable {
    this.extraTabs.update((list) => [...list.filter((t) => t.id !== tab.id), tab]);
    return toDisposable(() => {
      this.extraTabs.update((list) => list.filter((t) => t !== tab));
      if (this.dialog.get().tab === tab.id) this.setTab('find');
    });
  }

  extraTab(id: string): ExtraTab | undefined {
    return this.extraTabs.get().find((t) => t.id === id);
  }

  setTab(tab: string): void {
    this.dialog.set({ ...this.dialog.get(), tab });
    this.extraTab(tab)?.onShow?.();
    this.focusRequest.set(this.focusRequest.get() + 1);
  }

  open(tab: string): void {
    this.dialog.set({ open: true, tab });
    this.extraTab(tab)?.onShow?.();
    this.focusRequest.set(this.focusRequest.get() + 1);
  }

  close(): void {
    if (!this.dialog.get().open) return;
    const form = this.form.get();
    if (form.search !== '') this.lastQuery = form;
    this.status.set(null);
    this.dialog.set({ ...this.dialog.get(), open: false });
    this.app.docs.activeView()?.focus();
  }

  isOpen(): boolean {
    return this.dialog.get().open;
  }

  /** The dialog's status line while it is open, else a notification when asked for. */
  report(text: string, kind: StatusKind, notify = true): void {
    if (this.isOpen()) {
      this.status.set({ text, kind });
      return;
    }
    if (!notify) return;
    this.app.notifications.show({ kind, message: text, timeout: kind === 'error' ? 6000 : 2500 });
  }

  clearStatus(): void {
    this.status.set(null);
  }

  /** The form while the dialog is open, else the last query, else the form. */
  currentQuery(): SearchForm {
    return this.isOpen() ? this.form.get() : (this.lastQuery ?? this.form.get());
  }

  setForm(changes: Partial<SearchForm>): void {
    this.form.set(normalizeQuery(changes, this.form.get()));
  }

  history(key: string): string[] {
    const value = this.app.settings.get(key);
    return Array.isArray(value) ? value.filter((v): v is string => typeof v === 'string') : [];
  }

  pushHistory(key: string, text: string): void {
    if (text === '') return;
    const list = [text, ...this.history(key).filter((entry) => entry !== text)].slice(0, HISTORY_LIMIT);
    this.app.settings.set(key, list);
  }

  /** The highlighter's query: the compiled form while the dialog is open. */
  highlightQuery(): CompiledQuery | null {
    return this.highlighted;
  }

  onHighlightChange(listener: () => void): void {
    this.highlightListeners.push(listener);
  }

  private syncHighlight(): void {
    let next: CompiledQuery | null = null;
    if (this.isOpen()) {
      const compiled = compileQuery(this.form.get());
      if (compiled.ok) next = compiled.query;
    }
    if (sameQuery(next, this.highlighted)) return;
    this.highlighted = next;
    for (const listener of this.highlightListeners) listener();
  }
}
