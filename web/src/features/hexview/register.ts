// The feature registration `hexview`: the "Hex & Binary Inspector" panel and its command.
import { createElement } from 'react';
import type { App } from '../../services/app';
import { HexController } from './controller';
import { HexPanel } from './HexPanel';
import english from './locales/en.json';

export const PANEL_ID = 'hexView';
export const TOGGLE_COMMAND = 'tools.hexView';

export function registerHexView(app: App): void {
  app.i18n.addBundle('hexview', { en: english });
  const controller = new HexController(app);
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
    render: () => createElement(HexPanel, { app, controller }),
  });
}
