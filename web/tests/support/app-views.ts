// A document shown in a live editor view of the main pane, and menus resolved as labels.
import type { EditorView } from '@codemirror/view';
import type { App } from '../../src/services/app';
import type { Document } from '../../src/services/documents/document';

/** Shows a new document with the text; the returned function detaches its view. */
export function openInView(app: App, text: string): { doc: Document; view: EditorView; detach: () => void } {
  const doc = app.docs.newDocument('main', text);
  const parent = document.createElement('div');
  document.body.append(parent);
  const detach = app.views.attach('main', parent, doc, doc.primary);
  return { doc, view: app.views.view('main')!, detach };
}

/** A menu's entries as their English labels, "-" for separators, everything enabled. */
export function menuLabels(app: App, menu: string): string[] {
  const context = {
    when: () => true,
    label: (key: string) => app.t(key),
    commandTitle: (id: string) => {
      const title = app.commands.get(id)?.title;
      return title === undefined ? undefined : app.t(title);
    },
    isEnabled: () => true,
    isChecked: () => false,
    keyLabel: () => undefined,
  };
  return app.menus.resolve(menu, context).map((e) => (e.type === 'separator' ? '-' : e.label));
}
