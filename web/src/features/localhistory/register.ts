// The feature registration "localhistory": snapshots of documents kept in the configuration
// folder, their panel and commands.
import './localhistory.css';
import { createElement } from 'react';
import type { App } from '../../services/app';
import { commandCompareView, type CompareView } from './compare';
import { LocalHistory, SETTING_CAPTURE_ON_SAVE } from './local-history';
import { lazyView } from '../../services/ui/react/lazy-view';
import { LocalHistoryStore } from './store';
import english from './locales/en.json';
import { CONFIG } from '../../services/backend-domains';
import { featureEvents } from '../../services/contributions/registry';

export const PANEL_ID = 'localHistory';
const TOGGLE = 'tools.localHistory';

export function registerLocalHistory(app: App, compareView: CompareView = commandCompareView(app)): LocalHistory {
  app.i18n.addBundle('localhistory', { en: english });
  app.settings.registerDefaults({ [SETTING_CAPTURE_ON_SAVE]: true });
  const history = new LocalHistory(app, new LocalHistoryStore(app.service(CONFIG)), compareView);

  app.commands.registerAll([
    {
      id: TOGGLE,
      title: 'localhistory:commands.toggle',
      category: 'common:menu.tools',
      recordable: false,
      run: () => app.panels.toggle(PANEL_ID),
      checked: () => app.panels.isOpen(PANEL_ID),
    },
    {
      id: 'tools.takeSnapshot',
      title: 'localhistory:commands.takeSnapshot',
      category: 'common:menu.tools',
      recordable: false,
      run: () => history.takeSnapshot(),
    },
  ]);
  app.menus.add(
    'tools/devStudio',
    { command: TOGGLE, group: '2_history', order: 10 },
    { command: 'tools.takeSnapshot', group: '2_history', order: 20 },
  );
  app.panels.register({
    id: PANEL_ID,
    title: 'localhistory:title',
    region: 'right',
    toggleCommand: TOGGLE,
    render: lazyView(async () => {
      const { LocalHistoryPanel } = await import('./LocalHistoryPanel');
      return () => createElement(LocalHistoryPanel, { app, history });
    }),
  });
  featureEvents(app, 'localhistory').on('documentSaved', ({ doc, saved }) => history.captureSaved(doc, saved));
  return history;
}
