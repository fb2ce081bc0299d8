// The TODO panel's state: the scanned annotations of the active or of every open document.
import { EditorSelection } from '@codemirror/state';
import { EditorView } from '@codemirror/view';
import type { App } from '../../services/app';
import { AttachedRefresh } from '../../services/documents/attached-refresh';
import type { Document } from '../../services/documents/document';
import { Observable, type Disposable } from '../../base/events';
import { filterAnnotations, markdownChecklist, scanText, type Annotation, type Tag } from './scan';
import { featureEvents } from '../../services/contributions/registry';

export type Scope = 'active' | 'all';
export const RESCAN_DELAY_MS = 120;

export interface TodoState {
  scope: Scope;
  tag: Tag | 'ALL';
  text: string;
  found: Annotation[];
}

export class TodoModel {
  readonly state = new Observable<TodoState>({ scope: 'active', tag: 'ALL', text: '', found: [] });
  private readonly refresh = new AttachedRefresh(() => this.rescan(), RESCAN_DELAY_MS);

  constructor(private readonly app: App) {
    const later = () => this.refresh.later();
    featureEvents(app, 'todopanel').on('activeEditorChanged', later);
    featureEvents(app, 'todopanel').on('documentOpened', later);
    featureEvents(app, 'todopanel').on('documentClosed', later);
    featureEvents(app, 'todopanel').on('documentRenamed', later);
    app.docs.onDidChangeContent(({ transactions }) => {
      if (transactions.some((tr) => tr.docChanged)) later();
    });
  }

  /** Called by the panel while it is shown; scans only then. */
  attach(): Disposable {
    return this.refresh.attach();
  }

  private documents(scope: Scope): Document[] {
    if (scope === 'all') return this.app.docs.ordered();
    const active = this.app.docs.active();
    return active ? [active] : [];
  }

  rescan(): void {
    const { scope } = this.state.get();
    const found: Annotation[] = [];
    for (const doc of this.documents(scope)) {
      if (doc.paged || doc.largeFile?.mode === 'paged') continue;
      found.push(...scanText(doc.state.doc.toString(), doc.id, this.app.docs.title(doc)));
    }
    this.state.update((current) => ({ ...current, found }));
  }

  setScope(scope: Scope): void {
    this.state.update((current) => ({ ...current, scope }));
    this.rescan();
  }

  setTag(tag: Tag | 'ALL'): void {
    this.state.update((current) => ({ ...current, tag: current.tag === tag ? 'ALL' : tag }));
  }

  setText(text: string): void {
    this.state.update((current) => ({ ...current, text }));
  }

  shown(): Annotation[] {
    const { found, tag, text } = this.state.get();
    return filterAnnotations(found, tag, text);
  }

  jump(item: Annotation): void {
    const doc = this.app.docs.get(item.docId);
    if (!doc || doc.paged || doc.largeFile?.mode === 'paged') return;
    this.app.docs.activate(doc);
    const view = this.app.docs.activeView();
    if (!view) return;
    const line = view.state.doc.line(Math.min(item.line, view.state.doc.lines));
    const pos = line.from + Math.min(item.col - 1, line.length);
    view.dispatch({ selection: EditorSelection.cursor(pos), effects: EditorView.scrollIntoView(pos, { y: 'center' }) });
    view.focus();
  }

  exportMarkdown(): boolean {
    const shown = this.shown();
    if (shown.length === 0) return false;
    const text = markdownChecklist(this.app.t('todopanel:title'), shown);
    const doc = this.app.docs.newDocument(this.app.docs.activePane(), text);
    this.app.docs.setLanguage(doc, 'markdown');
    this.app.notifications.success(this.app.t('todopanel:exported', { count: shown.length }));
    return true;
  }
}
