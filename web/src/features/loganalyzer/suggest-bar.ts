// The bar at the top of a log document's editor offering the analyzer. Its buttons never take the
// focus from the editor.
import { showPanel, type Panel } from '@codemirror/view';
import type { Extension } from '@codemirror/state';
import { FileText } from 'lucide-react';
import { createElement } from 'react';
import { createRoot, type Root } from 'react-dom/client';
import { Emitter } from '../../base/events';
import type { App } from '../../services/app';
import type { Document } from '../../services/documents/document';
import { isLogDocument, isPagedDocument, SETTINGS, SUGGEST_CLOSED } from './documents';

export class SuggestBars {
  private readonly changed = new Emitter<Document | null>();

  constructor(
    private readonly app: App,
    private readonly analyze: (doc: Document) => void,
  ) {}

  /** Shows or hides the document's bars after its state changed. */
  update(doc: Document): void {
    this.changed.fire(doc);
  }

  updateAll(): void {
    this.changed.fire(null);
  }

  shown(doc: Document): boolean {
    if (isPagedDocument(doc)) return false;
    return (
      this.app.settings.get<unknown>(SETTINGS.suggest) === true &&
      doc.data.get(SUGGEST_CLOSED) !== true &&
      isLogDocument(doc.meta.languageId, doc.fileName)
    );
  }

  extension(doc: Document): Extension {
    return showPanel.of((view) => this.panel(doc, view.dom));
  }

  private panel(doc: Document, editorDom: HTMLElement): Panel {
    const { app } = this;
    const t = (key: string) => app.t(`loganalyzer:suggest.${key}`);
    const dom = document.createElement('div');
    dom.className = 'vl-la-suggest';
    const icon = document.createElement('span');
    icon.className = 'vl-la-suggest-icon';
    icon.setAttribute('aria-hidden', 'true');
    // Made the first time the bar shows: every editor state has a bar, and few are logs.
    let iconRoot: Root | null = null;
    const text = document.createElement('span');
    text.className = 'vl-la-suggest-text';
    const analyze = document.createElement('button');
    analyze.type = 'button';
    analyze.dataset.action = 'analyze';
    const never = document.createElement('button');
    never.type = 'button';
    never.className = 'vl-la-suggest-link';
    never.dataset.action = 'never';
    const close = document.createElement('button');
    close.type = 'button';
    close.className = 'vl-la-suggest-close';
    close.dataset.action = 'close';
    close.textContent = '×';
    dom.append(icon, text, analyze, never, close);
    for (const button of [analyze, never, close]) {
      button.tabIndex = -1;
      button.addEventListener('mousedown', (event) => event.preventDefault());
    }
    const activatePane = () => {
      const pane = editorDom.dataset.pane ?? editorDom.closest<HTMLElement>('[data-pane]')?.dataset.pane;
      if (pane === 'main' || pane === 'sub') app.docs.setActivePane(pane);
    };
    analyze.addEventListener('click', () => {
      activatePane();
      this.analyze(doc);
    });
    never.addEventListener('click', () => app.settings.set(SETTINGS.suggest, false));
    close.addEventListener('click', () => {
      doc.data.set(SUGGEST_CLOSED, true);
      this.update(doc);
    });
    const render = () => {
      dom.hidden = !this.shown(doc);
      if (dom.hidden) return;
      if (!iconRoot) {
        iconRoot = createRoot(icon);
        iconRoot.render(createElement(FileText, { size: 14, strokeWidth: 1.75 }));
      }
      text.textContent = t('bar');
      analyze.textContent = t('analyze');
      never.textContent = t('never');
      close.title = t('close');
      close.setAttribute('aria-label', t('close'));
    };
    render();
    const subscriptions = [
      this.changed.event((changed) => {
        if (changed === null || changed === doc) render();
      }),
      app.i18n.onDidChangeLocale(() => render()),
    ];
    return {
      dom,
      top: true,
      destroy: () => {
        subscriptions.forEach((s) => s.dispose());
        // Unmounting renders every root's pending work at once; the editor view destroys its
        // panels while it takes another state, where that would render the whole frame.
        const root = iconRoot;
        if (root) setTimeout(() => root.unmount(), 0);
      },
    };
  }
}
