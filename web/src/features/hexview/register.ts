// The feature registration `hexview`: the "Hex & Binary Inspector" panel and its command.
import { createElement } from 'react';
import type { App } from '../../services/app';
import { loadOnce } from '../../base/load-once';
import { lazyView } from '../../services/ui/react/lazy-view';
import english from './locales/en.json';

export const PANEL_ID = 'hexView';
export const TOGGLE_COMMAND = 'tools.hexView';

export function registerHexView(app: App): void {
  app.i18n.addBundle('hexview', { en: english });
  // The panel's code and its state load the first time it is shown.
  const panel = loadOnce(async () => {
    const [{ HexController }, { HexPanel }] = await Promise.all([import('./controller'), import('./HexPanel')]);
    const controller = new HexController(app);
    return () => createElement(HexPanel, { app, controller });
  });
  app.commands.register({
    id: TOGGLE_COMMAND,
    title: 'hexview:commands.toggle',
    category: 'hexview:category',
    recordable: false,
    run: () => app.panels.toggle(PANEL_ID),
    checked: () => app.panels.isOpen(PANEL_ID),
  });
  app.menus.add('tools/devStudio', { command: TOGGLE_COMMAND, group: '1_inspect', order: 50 });
  app.panels.register({
    id: PANEL_ID,
    title: 'hexview:title',
    region: 'bottom',
    toggleCommand: TOGGLE_COMMAND,
    render: lazyView(panel),
  });
}
