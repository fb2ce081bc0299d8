// The feature registration `summary`: View, Summary… with the document's facts and counts.
import type { App } from '../../services/app';
import english from './locales/en.json';

export function registerSummary(app: App): void {
  app.i18n.addBundle('summary', { en: english });

  app.commands.register({
    id: 'view.summary',
    title: 'summary:commands.summary',
    keywords: 'summary:keywords.summary',
    category: 'common:menu.view',
    when: 'hasDocument && !pagedDocument',
    recordable: false,
    run: async () => (await import('./show')).showSummary(app),
  });
  app.menus.add('view', { command: 'view.summary', group: '8_summary', order: 10 });
}
