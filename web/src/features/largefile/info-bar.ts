// The bar at the top of the editor of a restricted large document, offering to turn the costly
// features back on.
import { showPanel, type Panel } from '@codemirror/view';
import type { Extension } from '@codemirror/state';
import { Info } from 'lucide-react';
import { createElement } from 'react';
import { createRoot } from 'react-dom/client';
import { Emitter } from '../../base/events';
import type { App } from '../../services/app';
import type { Document } from '../../services/documents/document';
import { formatSize } from './format';

export const INFO_BAR_CLOSED = 'largefile.infoBarClosed';

export function isRestricted(doc: Document): boolean {
  return doc.largeFile?.mode === 'restricted';
}

/** The bar of every editor of a restricted document; shown or hidden as its state changes. */
export class InfoBars {
  private readonly changed = new Emitter<Document>();

  constructor(private readonly app: App) {}

  /** Shows or hides the document's bars after its state changed. */
  update(doc: Document): void {
    this.changed.fire(doc);
  }

  extension(doc: Document): Extension {
    return isRestricted(doc) ? showPanel.of((view) => this.panel(doc, view.dom)) : [];
  }

  private panel(doc: Document, editorDom: HTMLElement): Panel {
    const { app } = this;
    const t = (key: string, values?: Record<string, unknown>) => app.t(`largefile:${key}`, values);
    const dom = document.createElement('div');
    dom.className = 'vl-largefile-infobar';
    const icon = document.createElement('span');
    icon.className = 'vl-largefile-infobar-icon';
    icon.setAttribute('aria-hidden', 'true');
    const iconRoot = createRoot(icon);
    iconRoot.render(createElement(Info, { size: 14, strokeWidth: 1.75 }));
    const text = document.createElement('span');
    text.className = 'vl-largefile-infobar-text';
    const enable = document.createElement('button');
    enable.type = 'button';
    enable.className = 'vl-largefile-infobar-enable';
    const close = document.createElement('button');
    close.type = 'button';
    close.className = 'vl-largefile-infobar-close';
    close.textContent = '×';
    dom.append(icon, text, enable, close);
    const activatePane = () => {
      const pane = editorDom.dataset.pane ?? editorDom.closest<HTMLElement>('[data-pane]')?.dataset.pane;
      if (pane === 'main' || pane === 'sub') app.docs.setActivePane(pane);
    };
    enable.addEventListener('click', () => {
      activatePane();
      void app.commands.execute('largeFile.enableAllFeatures', { docId: doc.id }, 'api');
    });
    close.addEventListener('click', () => {
      activatePane();
      void app.commands.execute('largeFile.closeInfoBar', { docId: doc.id }, 'api');
    });
    const render = () => {
      dom.hidden = !isRestricted(doc) || doc.data.get(INFO_BAR_CLOSED) === true;
      text.textContent = t('infoBar.message', { size: formatSize(doc.largeFile?.size ?? 0, t, app.i18n.locale) });
      enable.textContent = t('infoBar.enableAll');
      close.title = t('infoBar.close');
      close.setAttribute('aria-label', t('infoBar.close'));
    };
    render();
    const subscriptions = [
      this.changed.event((changed) => {
        if (changed === doc) render();
      }),
      app.i18n.onDidChangeLocale(() => render()),
    ];
    return {
      dom,
      top: true,
      destroy: () => {
        subscriptions.forEach((s) => s.dispose());
        iconRoot.unmount();
      },
    };
  }
}
