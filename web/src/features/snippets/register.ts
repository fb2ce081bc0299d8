// The feature registration `snippets`: the library in "snippets.json", its panel and dialog,
// insertion with variables and tab stops, and trigger expansion.
import './snippets.css';
import {
  clearSnippet,
  hasNextSnippetField,
  hasPrevSnippetField,
  nextSnippetField,
  prevSnippetField,
} from '@codemirror/autocomplete';
import type { App } from '../../services/app';
import { loadOnce } from '../../base/load-once';
import { lazyView } from '../../services/ui/react/lazy-view';
import english from './locales/en.json';

const PANEL = 'snippets';
const CATEGORY = 'snippets:category';

export function registerSnippets(app: App): void {
  app.i18n.addBundle('snippets', { en: english });

  const actions = loadOnce(async () => (await import('./run')).snippetActions(app, PANEL));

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
      run: actions.use((a) => a.saveSelection()),
    },
    {
      id: 'tools.expandSnippetTrigger',
      title: 'snippets:cmd.expandSnippetTrigger',
      category: CATEGORY,
      when: 'editorWritable && !pagedDocument',
      run: actions.use((a) => a.expandTrigger()),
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
    render: lazyView(actions.use((a) => a.panel)),
  });
}
