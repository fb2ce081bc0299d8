// What the store's registration loads on first use: the store with its consent dialog, the
// development watcher and the views of the Plugins Admin tabs.
import { createElement, type ReactNode } from 'react';
import type { App } from '../../services/app';
import { PLUGINS, WATCH } from '../../services/backend-domains';
import type { PluginHostService } from '../../services/points/plugins';
import { askConsent } from './ConsentDialog';
import { DevWatcher } from './dev-watcher';
import { PluginStore } from './store';
import { StoreTab, type StoreTabId } from './StoreTabs';

export interface StoreFeature {
  store: PluginStore;
  watcher: DevWatcher;
  view(tab: StoreTabId): (query: string, close: () => void) => ReactNode;
  dispose(): void;
}

export function createStoreFeature(app: App, host: PluginHostService): StoreFeature {
  const store = new PluginStore(app, host, (request) => askConsent(app.dialogs, request));
  const watcher = new DevWatcher({
    app,
    host,
    pluginsFolder: () => app.service(PLUGINS).pluginsFolderPath(),
    watch: (paths, options, onEvent) => app.service(WATCH).watch(paths, options, onEvent),
  });
  return {
    store,
    watcher,
    view: (tab) => (query) => createElement(StoreTab, { app, store, tab, query }),
    dispose: () => {
      watcher.dispose();
      store.dispose();
    },
  };
}
