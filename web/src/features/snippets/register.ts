// The feature registration `snippets`: the library in "snippets.json", its panel and dialog,
// insertion with variables and tab stops, and trigger expansion.
import './snippets.css';
import {
  clearSnippet,
  hasNextSnippetField,
  hasPrevSnippetField,
  nextSnippetField,
  prevSnippetField,
  snippet as snippetTemplate,
} from '@codemirror/autocomplete';
import { EditorSelection } from '@codemirror/state';
import { createElement } from 'react';
import type { App } from '../../services/app';
import { asText, editAnnotations } from '../../services/text/line-block';
import { insertText } from '../../services/editor/tool-text';
import { fillVariables, hasField, triggerBefore, usesClipboard } from './expand';
import { SnippetLibrary, type Snippet, type SnippetFields } from './library';
import english from './locales/en.json';
import { SnippetDialog, SnippetsPanel } from './SnippetViews';
import { uuidV4, uuidV7 } from './uuid';

const PANEL = 'snippets';
const CATEGORY = 'snippets:category';

export function registerSnippets(app: App): SnippetLibrary {
  app.i18n.addBundle('snippets', { en: english });
  const t = (key: string, values?: Record<string, unknown>) => app.t(`snippets:${key}`, values);
  const library = new SnippetLibrary(app.backend);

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
    if (saved && !app.panels.isOpen(PANEL)) app.panels.toggle(PANEL);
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

  app.commands.registerAll([
    {
      id: 'tools.snippets',
      title: 'snippets:cmd.snippets',
      category: CATEGORY,
      recordable: false,
      run: () => app.panels.toggle(PANEL),
      checked: () => app.panels.isOpen(PANEL),
    },
    {
      id: 'tools.saveSelectionAsSnippet',
      title: 'snippets:cmd.saveSelectionAsSnippet',
      category: CATEGORY,
      when: 'hasDocument && !pagedDocument',
      recordable: false,
      run: () => saveSelection(),
    },
    {
      id: 'tools.expandSnippetTrigger',
      title: 'snippets:cmd.expandSnippetTrigger',
      category: CATEGORY,
      when: 'editorWritable && !pagedDocument',
      run: () => expandTrigger(),
    },
  ]);
  // The editor binds Tab itself: while a snippet's fields are active, Tab walks them instead.
  const inFields = () => {
    const view = app.docs.activeView();
    return view !== null && (hasNextSnippetField(view.state) || hasPrevSnippetField(view.state));
  };
  app.context.set('snippetFieldsActive', inFields);
  const fieldCommand = (id: string, key: string, run: typeof nextSnippetField) => ({
    id,
    title: `snippets:cmd.${id.slice('snippets.'.length)}`,
    category: CATEGORY,
    palette: false,
    recordable: false,
    keys: [{ key, when: 'snippetFieldsActive && editorFocus' }],
    run: () => {
      const view = app.docs.activeView();
      return view ? run(view) : false;
    },
  });
  app.commands.registerAll([
    fieldCommand('snippets.nextField', 'Tab', nextSnippetField),
    fieldCommand('snippets.previousField', 'Shift-Tab', prevSnippetField),
    fieldCommand('snippets.leaveFields', 'Escape', clearSnippet),
  ]);
  app.menus.add(
    'tools/devStudio',
    { command: 'tools.snippets', group: '3_snippets', order: 10 },
    { command: 'tools.saveSelectionAsSnippet', group: '3_snippets', order: 20 },
    { command: 'tools.expandSnippetTrigger', group: '3_snippets', order: 30 },
  );
  app.menus.add('editor/context', { command: 'tools.saveSelectionAsSnippet', group: '5_onSelection', order: 35 });
  app.panels.register({
    id: PANEL,
    title: 'snippets:title',
    region: 'right',
    toggleCommand: 'tools.snippets',
    render: () =>
      createElement(SnippetsPanel, {
        app,
        library,
        insert: (snippet: Snippet) => void insert(snippet),
        create: () => void openDialog({ name: '', trigger: '', language: languageOfActive(), body: '' }, null),
        edit: (snippet: Snippet) => void openDialog(snippet, snippet),
      }),
  });
  return library;
}
