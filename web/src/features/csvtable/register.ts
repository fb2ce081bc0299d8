// The feature registration `csvtable`: the table view of delimited documents in the bottom panel
// and its status-bar button "Table".
import { createElement } from 'react';
import type { App } from '../../services/app';
import { CsvTablePanel } from './CsvTablePanel';
import english from './locales/en.json';
import { CsvTableModel } from './model';
import { TableStatusButton } from './TableStatusButton';
import './csvtable.css';

export const PANEL_ID = 'csvTable';
export const TOGGLE_COMMAND = 'tools.csvTable';

export function registerCsvTable(app: App): CsvTableModel {
  app.i18n.addBundle('csvtable', { en: english });
  const model = new CsvTableModel(app);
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
    render: () => createElement(CsvTablePanel, { model }),
  });
  app.statusBar.add({
    id: 'csvTable',
    align: 'left',
    order: 25,
    render: () => createElement(TableStatusButton, { app }),
  });
  return model;
}
