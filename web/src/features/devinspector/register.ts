// The feature registration `devinspector`: the Dev Inspector panel and its two commands. The
// inspector's code loads when the panel first shows or a selection is first inspected.
import { createElement } from 'react';
import type { App } from '../../services/app';
import { loadOnce } from '../../base/load-once';
import { lazyView } from '../../services/ui/react/lazy-view';
import english from './locales/en.json';
import type { DevInspectorModel } from './model';
import './devinspector.css';

export const PANEL_ID = 'devInspector';
export const TOGGLE_COMMAND = 'tools.devInspector';
export const INSPECT_COMMAND = 'tools.inspectSelection';
const CATEGORY = 'common:menu.tools';

export interface DevInspectorFeature {
  model(): Promise<DevInspectorModel>;
}

export function registerDevInspector(app: App): DevInspectorFeature {
  app.i18n.addBundle('devinspector', { en: english });
  const model = loadOnce(async () => new (await import('./model')).DevInspectorModel(app));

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
      run: async () => {
        if (!(await model()).inspectSelection()) return false;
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
    render: lazyView(async () => {
      const [{ DevInspectorPanel }, loaded] = await Promise.all([import('./DevInspectorPanel'), model()]);
      return () => createElement(DevInspectorPanel, { app, model: loaded });
    }),
  });
  return { model };
}
