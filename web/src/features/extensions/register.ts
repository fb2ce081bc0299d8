// The feature registration `extensions`: the Extensions panel, its toggle and the "Built-in" tab
// of Plugins Admin.
import { createElement } from 'react';
import type { App } from '../../services/app';
import { extensionRegistry } from '../../services/extensions/registry';
import { pluginsAdminTabs } from '../../services/points/plugins-admin';
import { lazyView } from '../../services/ui/react/lazy-view';
import english from './locales/en.json';
import './extensions.css';

export const PANEL_ID = 'extensions';
export const TOGGLE_COMMAND = 'extensions.togglePanel';

export function registerExtensions(app: App): void {
  const { panels } = app;
  app.i18n.addBundle('extensions', { en: english });
  panels.register({
    id: PANEL_ID,
    title: 'extensions:title',
    region: 'left',
    toggleCommand: TOGGLE_COMMAND,
    render: lazyView(async () => {
      const { ExtensionsPanel } = await import('./ExtensionsPanel');
      return () => createElement(ExtensionsPanel, { app });
    }),
  });
  app.commands.register({
    id: TOGGLE_COMMAND,
    title: 'extensions:cmd.togglePanel',
    category: 'extensions:category',
    recordable: false,
    checked: () => panels.isOpen(PANEL_ID),
    run: () => {
      const region = panels.regionOf(PANEL_ID);
      if (panels.isOpen(PANEL_ID) && panels.layout.get().active[region] === PANEL_ID) panels.close(PANEL_ID);
      else panels.open(PANEL_ID);
    },
  });
  app.menus.add('view', { command: TOGGLE_COMMAND, group: '7_panels', order: 60 });
  app.menus.add('plugins', { command: TOGGLE_COMMAND, group: '9_admin', order: 0 });
  const extensionList = lazyView(async () => {
    const { ExtensionList } = await import('./ExtensionList');
    return (query: string) => createElement(ExtensionList, { app, query });
  });
  pluginsAdminTabs(app).add({
    id: 'builtin',
    order: 35,
    label: () => app.t('extensions:builtin.tab'),
    render: ({ query }) => extensionList(query),
  });
  extensionRegistry(app).onDidChange(() => app.menus.invalidate());
}
