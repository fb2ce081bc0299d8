// The feature registration `prefs`: the Preferences dialog's command and built-in rows, Open Link,
// and the settings no other feature owns. What the settings change in the editors and the page,
// and the start folder, are the App's own from the first frame (services/editor/behaviours,
// services/ui/page-options, services/files/directory-policy).
import type { App } from '../../services/app';
import type { Command } from '../../services/commands/commands';
import { linkAt } from '../../services/editor/behaviours/link-view';
import { linkPattern, linkSchemes } from '../../services/links/links';
import english from './locales/en.json';
import { BUILT_IN_ROWS, preferenceRegistry } from '../../services/preferences/model';
import { openLink } from '../../services/links/open-link';
import { loadOnce } from '../../base/load-once';
import { themeService } from './theme-service';
import { PREFS_DEFAULTS } from './defaults';
import './prefs.css';

export function registerPrefs(app: App): void {
  const { settings, commands, menus } = app;
  app.i18n.addBundle('prefs', { en: english });
  settings.registerDefaults({ ...PREFS_DEFAULTS });
  const registry = preferenceRegistry(app);
  // The rows, like the dialog, arrive when they are first needed; their place among the lists is kept.
  app.provide(BUILT_IN_ROWS, {
    load: async () => {
      const [{ builtInItems }, { prefsItems }] = await Promise.all([
        import('./builtin-items'),
        import('./prefs-items'),
      ]);
      return [...builtInItems(app.os), ...prefsItems(app.os, app.platform !== 'web')];
    },
  });
  const preferences = loadOnce(async () => {
    const [{ preferencesOpener }] = await Promise.all([import('./PrefsDialog'), registry.loadAll()]);
    return preferencesOpener(app, () => themeService(app));
  });
  const openPreferences = preferences.use((open, category?: string) => open(category));
  const openLinkAtCaret = async (args: unknown) => {
    const given = (args as { url?: unknown } | undefined)?.url;
    if (typeof given === 'string' && given !== '') return openLink(app, given);
    const doc = app.docs.active();
    const pattern = linkPattern(linkSchemes(settings.get('link.customSchemes')));
    const link = doc ? linkAt(doc.state, doc.state.selection.main.head, pattern) : null;
    if (!link) {
      app.notifications.info(app.t('prefs:link.none'));
      return false;
    }
    return openLink(app, link.url);
  };
  const list: Command[] = [
    {
      id: 'settings.preferences',
      title: 'prefs:cmd.preferences',
      keywords: 'prefs:keywords.preferences',
      category: 'common:menu.settings',
      keys: [{ key: '', mac: 'Mod-,' }],
      recordable: false,
      run: (args: { category?: unknown } | undefined) =>
        openPreferences(typeof args?.category === 'string' ? args.category : undefined),
    },
    {
      id: 'edit.openLink',
      title: 'prefs:cmd.openLink',
      category: 'common:menu.edit',
      when: 'hasDocument && !pagedDocument',
      recordable: false,
      run: openLinkAtCaret,
    },
  ];
  commands.registerAll(list);
  menus.add('settings', { command: 'settings.preferences', group: '1_preferences', order: 10 });
  menus.add('edit/onSelection', { command: 'edit.openLink', group: '1_open', order: 5 });
  menus.add('editor/context', { command: 'edit.openLink', group: '5_onSelection', order: -1 });
}
