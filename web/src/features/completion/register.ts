// Word and function completion in the editor: its settings, the editor extension chosen per
// document, and the commands that ask for completion explicitly.
import {
  acceptCompletion,
  autocompletion,
  clearSnippet,
  closeCompletion,
  completionStatus,
  moveCompletionSelection,
  nextSnippetField,
  prevSnippetField,
  startCompletion,
} from '@codemirror/autocomplete';
import { Prec, type Extension } from '@codemirror/state';
import { keymap, type EditorView } from '@codemirror/view';
import type { App } from '../../services/app';
import {
  COMPLETION_DEFAULTS,
  createCompletionSource,
  explicitRequestField,
  readCompletionSettings,
  setExplicitRequest,
  type CompletionKind,
} from './complete';
import { featureEvents } from '../../services/contributions/registry';

const ENABLED = 'autocomplete.enabled';

const completionKeys = Prec.highest(
  keymap.of([
    { key: 'ArrowDown', run: moveCompletionSelection(true) },
    { key: 'ArrowUp', run: moveCompletionSelection(false) },
    { key: 'PageDown', run: moveCompletionSelection(true, 'page') },
    { key: 'PageUp', run: moveCompletionSelection(false, 'page') },
    { key: 'Enter', run: acceptCompletion },
    { key: 'Tab', run: (view) => acceptCompletion(view) || nextSnippetField(view) },
    { key: 'Shift-Tab', run: prevSnippetField },
    {
      key: 'Escape',
      run: (view) => {
        if (completionStatus(view.state) === 'active') return closeCompletion(view);
        const closed = closeCompletion(view);
        return clearSnippet(view) || closed;
      },
    },
  ]),
);

export function registerCompletion(app: App): void {
  app.settings.registerDefaults({ ...COMPLETION_DEFAULTS });
  const settingsFor = (language: string) =>
    readCompletionSettings((key, lang) => app.settings.get(key, lang), language);
  const source = createCompletionSource({
    setting: (key, language) => app.settings.get(key, language),
    documents: () =>
      app.docs
        .all()
        .filter((doc) => !doc.paged)
        .map((doc) => ({ doc, state: doc.state })),
  });
  const variant = (activateOnTyping: boolean): Extension => [
    explicitRequestField,
    autocompletion({
      activateOnTyping,
      override: [source],
      defaultKeymap: false,
      closeOnBlur: true,
      maxRenderedOptions: 80,
      tooltipClass: () => 'vl-ac',
    }),
    completionKeys,
  ];
  const on = variant(true);
  const off = variant(false);
  const install = () =>
    app.editor.setAutocomplete((doc) => (settingsFor(doc.meta.languageId || 'text').enabled ? on : off));
  install();
  featureEvents(app, 'completion').on('configurationChanged', ({ keys }) => {
    if (keys.some((key) => key.startsWith('autocomplete.') || key.startsWith('['))) install();
  });

  const explicit = (kind: CompletionKind) => () => {
    const view: EditorView | null = app.docs.activeView();
    if (!view) return false;
    view.dispatch({ effects: setExplicitRequest.of({ kind, fresh: true }) });
    return startCompletion(view);
  };
  const activeLanguage = () => app.docs.active()?.meta.languageId || 'text';
  const category = 'common:menu.edit';
  const when = 'editorWritable && !dialogOpen';
  app.commands.registerAll([
    {
      id: 'edit.functionCompletion',
      title: 'palette:cmd.functionCompletion',
      category,
      keys: [
        { key: 'Ctrl-Space', mac: 'Alt-Escape', when: 'editorFocus' },
        { key: '', mac: 'Ctrl-Space', when: 'editorFocus' },
      ],
      when,
      recordable: false,
      run: explicit('functions'),
    },
    {
      id: 'edit.wordCompletion',
      title: 'palette:cmd.wordCompletion',
      category,
      keys: [{ key: 'Ctrl-Enter', when: 'editorFocus' }],
      when,
      recordable: false,
      run: explicit('words'),
    },
    {
      id: 'edit.toggleAutoCompletion',
      title: 'palette:cmd.toggleAutoCompletion',
      category,
      recordable: false,
      checked: () => settingsFor(activeLanguage()).enabled,
      run: () => {
        const language = activeLanguage();
        const next = !settingsFor(language).enabled;
        if (ENABLED in app.settings.languageOverrides(language))
          app.settings.setLanguageOverride(language, ENABLED, next);
        else app.settings.set(ENABLED, next);
      },
    },
  ]);
  app.menus.addSubmenu('edit/autoCompletion', 'palette:menu.autoCompletion', { group: '4_convert', order: 60 }, 'edit');
  app.menus.add(
    'edit/autoCompletion',
    { command: 'edit.functionCompletion', group: '1_complete', order: 1 },
    { command: 'edit.wordCompletion', group: '1_complete', order: 2 },
    { command: 'edit.toggleAutoCompletion', group: '2_options', order: 1 },
  );
}
