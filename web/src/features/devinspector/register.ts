// The feature registration `devinspector`: the Dev Inspector panel and its two commands.
import { createElement } from 'react';
import type { App } from '../../services/app';
import { DevInspectorPanel } from './DevInspectorPanel';
import english from './locales/en.json';
import { DevInspectorModel } from './model';
import './devinspector.css';

export const PANEL_ID = 'devInspector';
export const TOGGLE_COMMAND = 'tools.devInspector';
export const INSPECT_COMMAND = 'tools.inspectSelection';
const CATEGORY = 'common:menu.tools';

export function registerDevInspector(app: App): DevInspectorModel {
  app.i18n.addBundle('devinspector', { en: english });
  const model = new DevInspectorModel(app);

  app.commands.registerAll([
    {
      id: TOGGLE_COMMAND,
      title: 'devinspector:cmd.toggle',
      category: CATEGORY,
      recordable: false,
      run: () => app.panels.toggle(PANEL_ID),
      checked: () => app.panels.isOpen(PANEL_ID),
    },
    {
      id: INSPECT_COMMAND,
      title: 'devinspector:cmd.inspectSelection',
      category: CATEGORY,
      recordable: false,
      when: 'hasDocument && !pagedDocument',
      run: () => {
        if (!model.inspectSelection()) return false;
        app.panels.open(PANEL_ID);
        return true;
      },
    },
  ]);
  app.menus.add(
    'tools/devStudio',
    { command: TOGGLE_COMMAND, group: '1_inspect', order: 10 },
    { command: INSPECT_COMMAND, group: '1_inspect', order: 20 },
  );
  app.menus.add('editor/context', { command: INSPECT_COMMAND, group: '5_onSelection', order: 30 });

  app.panels.register({
    id: PANEL_ID,
    title: 'devinspector:title',
    region: 'right',
    toggleCommand: TOGGLE_COMMAND,
    render: () => createElement(DevInspectorPanel, { app, model }),
  });
  return model;
}
