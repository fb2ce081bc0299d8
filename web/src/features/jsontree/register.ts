// The feature registration `jsontree`: the JSON / YAML Tree panel, the JSON Tools (format,
// minify, sort keys, validate) and the status-bar button "Tree".
import { createElement } from 'react';
import type { App } from '../../services/app';
import { loadOnce } from '../../base/load-once';
import { lazyView } from '../../services/ui/react/lazy-view';
import type { JsonTool } from './json-tools';
import english from './locales/en.json';
import './jsontree.css';

export const PANEL_ID = 'jsonTree';
export const TOGGLE_COMMAND = 'tools.jsonTree';
const CATEGORY = 'common:menu.tools';
const WRITABLE = 'editorWritable && !pagedDocument';

export function registerJsonTree(app: App): void {
  app.i18n.addBundle('jsontree', { en: english });

  const tools = loadOnce(() => import('./tools'));
  const rewrite = tools.use((m, tool: JsonTool) => m.rewrite(app, tool));
  const panel = loadOnce(async () => {
    const [{ JsonTreePanel }, { JsonTreeModel }] = await Promise.all([import('./JsonTreePanel'), import('./model')]);
    const model = new JsonTreeModel(app);
    return () => createElement(JsonTreePanel, { app, model });
  });

  app.commands.registerAll([
    {
      id: TOGGLE_COMMAND,
      title: 'jsontree:cmd.tree',
      category: CATEGORY,
      recordable: false,
      run: () => app.panels.toggle(PANEL_ID),
      checked: () => app.panels.isOpen(PANEL_ID),
    },
    {
      id: 'tools.jsonFormat',
      title: 'jsontree:cmd.format',
      category: CATEGORY,
      when: WRITABLE,
      run: () => rewrite('format'),
    },
    {
      id: 'tools.jsonMinify',
      title: 'jsontree:cmd.minify',
      category: CATEGORY,
      when: WRITABLE,
      run: () => rewrite('minify'),
    },
    {
      id: 'tools.jsonSortKeys',
      title: 'jsontree:cmd.sortKeys',
      category: CATEGORY,
      when: WRITABLE,
      run: () => rewrite('sortKeys'),
    },
    {
      id: 'tools.jsonValidate',
      title: 'jsontree:cmd.validate',
      category: CATEGORY,
      when: 'hasDocument && !pagedDocument',
      recordable: false,
      run: tools.use((m) => m.validate(app)),
    },
  ]);

  app.menus.add('tools/devStudio', { command: TOGGLE_COMMAND, group: '1_inspect', order: 40 });
  app.menus.addSubmenu('tools/jsonTools', 'jsontree:menu.jsonTools', { group: '2_smartops', order: 24 });
  app.menus.add(
    'tools/jsonTools',
    { command: 'tools.jsonFormat', group: '1_format', order: 1 },
    { command: 'tools.jsonMinify', group: '1_format', order: 2 },
    { command: 'tools.jsonSortKeys', group: '2_sort', order: 1 },
    { command: 'tools.jsonValidate', group: '3_check', order: 1 },
  );

  app.panels.register({
    id: PANEL_ID,
    title: 'jsontree:title',
    region: 'right',
    toggleCommand: TOGGLE_COMMAND,
    render: lazyView(panel),
  });
}
