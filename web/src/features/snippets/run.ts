// The snippet library at work: inserting with variables and tab stops, the add and edit dialog,
// trigger expansion and the panel. Loaded when a snippet command first runs or the panel shows.
import { snippet as snippetTemplate } from '@codemirror/autocomplete';
import { EditorSelection } from '@codemirror/state';
import { createElement } from 'react';
import type { App } from '../../services/app';
import { asText, editAnnotations } from '../../services/text/line-block';
import { insertText } from '../../services/editor/tool-text';
import { fillVariables, hasField, triggerBefore, usesClipboard } from './expand';
import { SnippetLibrary, type Snippet, type SnippetFields } from './library';
import { SnippetDialog, SnippetsPanel } from './SnippetViews';
import { uuidV4, uuidV7 } from './uuid';
import { CONFIG } from '../../services/backend-domains';

/** The snippet commands and the panel, bound to the App and the library in "snippets.json". */
export function snippetActions(app: App, panelId: string) {
  const t = (key: string, values?: Record<string, unknown>) => app.t(`snippets:${key}`, values);
  const library = new SnippetLibrary(app.service(CONFIG));

  const writableView = () => {
    const view = app.docs.activeView();
    const doc = app.docs.active();
    return view && doc && !doc.isReadOnly() ? { view, doc } : null;
  };

  const insert = async (snippet: Snippet, range?: { from: number; to: number }): Promise<boolean> => {
    const target = writableView();
    if (!target) return false;
    const { view, doc } = target;
    const main = view.state.selection.main;
    let clipboard = '';
    if (usesClipboard(snippet.body)) clipboard = await navigator.clipboard.readText().catch(() => '');
    const ctx = {
      now: new Date(),
      fileName: app.docs.title(doc),
      selection: view.state.sliceDoc(main.from, main.to),
      clipboard,
      uuid4: uuidV4,
      uuid7: uuidV7,
    };
    const template = fillVariables(snippet.body, ctx, true);
    if (hasField(template)) {
      const at = range ?? { from: main.from, to: main.to };
      snippetTemplate(template)(view, null, at.from, at.to);
      view.focus();
      return true;
    }
    const text = fillVariables(snippet.body, ctx, false);
    if (range) {
      const inserted = asText(text);
      view.dispatch({
        changes: { from: range.from, to: range.to, insert: inserted },
        selection: EditorSelection.cursor(range.from + inserted.length),
        ...editAnnotations('snippet'),
      });
    } else if (!insertText(app, text)) return false;
    view.focus();
    return true;
  };

  const openDialog = async (initial: SnippetFields, editing: Snippet | null): Promise<boolean> => {
    const fields = await app.dialogs.show<SnippetFields | null>(
      (close) => createElement(SnippetDialog, { app, initial, editing: editing !== null, close }),
      null,
    );
    if (!fields) return false;
    if (editing) {
      const updated = await library.update(editing.id, fields);
      if (updated) app.notifications.success(t('updated', { name: updated.name }));
    } else {
      const added = await library.add(fields);
      app.notifications.success(t('saved', { name: added.name }));
    }
    return true;
  };
  const languageOfActive = () => app.docs.active()?.meta.languageId ?? '*';

  const saveSelection = async (): Promise<boolean> => {
    const view = app.docs.activeView();
    if (!view) return false;
    const main = view.state.selection.main;
    const body = main.empty ? view.state.doc.lineAt(main.head).text : view.state.sliceDoc(main.from, main.to);
    const saved = await openDialog({ name: '', trigger: '', language: languageOfActive(), body }, null);
    if (saved && !app.panels.isOpen(panelId)) app.panels.toggle(panelId);
    return saved;
  };

  const expandTrigger = async (): Promise<boolean> => {
    await library.load();
    const target = writableView();
    if (!target) return false;
    const { view, doc } = target;
    const main = view.state.selection.main;
    if (!main.empty) return false;
    const line = view.state.doc.lineAt(main.head);
    const trigger = triggerBefore(line.text, main.head - line.from);
    if (trigger === '') {
      app.notifications.info(t('noTrigger'));
      return false;
    }
    const found = await library.find(trigger, doc.meta.languageId);
    if (!found) {
      app.notifications.info(t('notFound', { trigger }));
      return false;
    }
    return insert(found, { from: main.head - trigger.length, to: main.head });
  };

  const panel = () =>
    createElement(SnippetsPanel, {
      app,
      library,
      insert: (snippet: Snippet) => void insert(snippet),
      create: () => void openDialog({ name: '', trigger: '', language: languageOfActive(), body: '' }, null),
      edit: (snippet: Snippet) => void openDialog(snippet, snippet),
    });

  return { saveSelection, expandTrigger, panel };
}
