// The feature registration `csvtable`: the table view of delimited documents in the bottom panel.
// Its status-bar button "Table" is declared, so it is there before this code.
import { createElement } from 'react';
import type { App } from '../../services/app';
import { loadOnce } from '../../base/load-once';
import { lazyView } from '../../services/ui/react/lazy-view';
import english from './locales/en.json';
import './csvtable.css';

export const PANEL_ID = 'csvTable';
export const TOGGLE_COMMAND = 'tools.csvTable';

export function registerCsvTable(app: App): void {
  app.i18n.addBundle('csvtable', { en: english });
  // The table's code and its state load the first time the panel is shown.
  const panel = loadOnce(async () => {
    const [{ CsvTablePanel }, { CsvTableModel }] = await Promise.all([import('./CsvTablePanel'), import('./model')]);
    const model = new CsvTableModel(app);
    return () => createElement(CsvTablePanel, { model });
  });
  app.commands.register({
    id: TOGGLE_COMMAND,
    title: 'csvtable:cmd.toggle',
    category: 'common:menu.tools',
    recordable: false,
    run: () => app.panels.toggle(PANEL_ID),
    checked: () => app.panels.isOpen(PANEL_ID),
  });
  app.menus.add('tools/devStudio', { command: TOGGLE_COMMAND, group: '1_inspect', order: 30 });
  app.panels.register({
    id: PANEL_ID,
    title: 'csvtable:title',
    region: 'bottom',
    toggleCommand: TOGGLE_COMMAND,
    render: lazyView(panel),
  });
}
