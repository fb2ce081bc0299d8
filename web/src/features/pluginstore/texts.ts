// The store's texts, namespace "pluginstore"; its registration adds them before the store is made.
import type { App } from '../../services/app';
import english from './locales/en.json';

export function addPluginStoreTexts(app: App): void {
  app.i18n.addBundle('pluginstore', { en: english });
}
