// The feature registration `themes`: the theme settings, the registry with the built-in themes
// (applied before the frame mounts), the per-language styles of the applied theme, the theme
// command and submenu, the user themes, and the editor font layer with zooming, distraction-free
// mode and the editor view toggles.
import type { App } from '../../services/app';
import { THEME_REGISTRY, USER_THEMES, type Theme } from '../../services/points/themes';
import { builtinNameKey } from '../../services/themes/builtin';
import { LanguageStyleLayer } from '../../services/themes/language-styles';
import { registerFontAndZoom } from './font-view';
import english from './locales/en.json';
import { THEME_DEFAULTS, ThemeRegistry } from './registry';
import { UserThemes, UserThemeStore } from './user-themes';
import { CONFIG } from '../../services/backend-domains';
import './secondary.css';
import './font-view.css';

/** User themes load early in start-up, before the session's documents open. */
const USER_THEMES_STARTUP = 4;
const FONT_PARTS = [
  ['editor.fontFamily', 'family'],
  ['editor.fontSize', 'size'],
] as const;

export function registerThemes(app: App): ThemeRegistry {
  const { settings, commands, menus } = app;
  app.i18n.addBundle('themes', { en: english });
  settings.registerDefaults({ ...THEME_DEFAULTS });

  const registry = new ThemeRegistry({ settings, t: (key) => app.t(key) });
  registry.apply();
  app.provide(THEME_REGISTRY, registry);
  registerFontAndZoom(app, registry);

  // The first documents are drawn with the applied theme's per-language styles.
  const layer = new LanguageStyleLayer({ docs: () => app.docs.all() });
  app.editor.registerExtension(layer.extension);
  layer.apply(registry.active());
  registry.onDidApply((theme) => layer.apply(theme));
  app.docs.onDidChangeMeta((doc) => layer.refresh(doc));

  const userThemes = new UserThemes(new UserThemeStore(app.service(CONFIG)), registry, settings);
  app.provide(USER_THEMES, userThemes);
  app.onStartup(USER_THEMES_STARTUP, () => userThemes.load());

  // The Preferences font wins over the active user theme's when the theme's part is removed.
  // The chosen theme, not one the Style Configurator previews with unsaved changes.
  const ownFont = () => {
    const theme = registry.get(registry.resolvedId()) ?? registry.active();
    return userThemes.has(theme.id) && theme.font && Object.keys(theme.font).length > 0 ? theme : null;
  };
  app.context.set('themeSetsFont', () => ownFont() !== null);
  commands.register({
    id: 'settings.useSettingsFont',
    title: 'themes:cmd.useSettingsFont',
    category: 'common:menu.settings',
    when: 'themeSetsFont',
    run: async (args) => {
      const theme = ownFont();
      if (!theme) return false;
      const part = (args as { part?: unknown } | undefined)?.part;
      if (part !== undefined && part !== 'family' && part !== 'size') return false;
      const font = { ...theme.font };
      if (part !== 'size') delete font.family;
      if (part !== 'family') delete font.size;
      const next: Theme = { ...theme };
      if (Object.keys(font).length > 0) next.font = font;
      else delete next.font;
      await userThemes.save(next);
      return true;
    },
  });

  // A font chosen in the Preferences once started wins over the active user theme's: that part of its font goes.
  const seen = new Map<string, string>(FONT_PARTS.map(([key]) => [key, JSON.stringify(settings.get(key))]));
  let started = false;
  app.onDidStart(() => {
    started = true;
    for (const [key] of FONT_PARTS) seen.set(key, JSON.stringify(settings.get(key)));
  });
  settings.onDidChange(({ keys }) => {
    for (const [key, part] of FONT_PARTS) {
      if (!keys.includes(key)) continue;
      const value = JSON.stringify(settings.get(key));
      if (value === seen.get(key)) continue;
      seen.set(key, value);
      if (started) void commands.execute('settings.useSettingsFont', { part });
    }
  });

  const idOf = (args: unknown) => {
    const id = (args as { id?: unknown } | undefined)?.id;
    return typeof id === 'string' ? id : undefined;
  };
  commands.register({
    id: 'settings.setTheme',
    title: 'themes:cmd.setTheme',
    category: 'common:menu.settings',
    recordable: false,
    run: (args) => {
      const id = idOf(args);
      if (id === undefined) return commands.execute('settings.preferences', { category: 'appearance' });
      if (id !== 'auto' && !registry.get(id)) return false;
      settings.set('theme.id', id);
      return true;
    },
    checked: (args) => idOf(args) === registry.effectivePreference().id,
  });

  menus.addSubmenu('settings/theme', 'themes:menu.theme', { group: '1_preferences', order: 20 });
  menus.add('settings/theme', {
    command: 'settings.setTheme',
    args: { id: 'auto' },
    label: 'themes:menu.followSystem',
    group: '1_auto',
  });
  menus.addProvider('settings/theme', () =>
    registry.all().map((theme, order) => ({
      command: 'settings.setTheme',
      args: { id: theme.id },
      label: theme.name,
      // Built-in names are text keys; every other name is shown as it is.
      literal: builtinNameKey(theme) === undefined,
      group: theme.kind === 'light' ? '2_light' : '3_dark',
      order,
    })),
  );
  let shownId = registry.active().id;
  registry.onDidApply((theme) => {
    if (theme.id === shownId) return;
    shownId = theme.id;
    menus.invalidate();
  });
  registry.onDidChangeThemes(() => menus.invalidate());
  // The check marks follow the preference even when the shown theme stays the same.
  settings.onDidChange(({ keys }) => {
    if (keys.some((key) => key.startsWith('theme.'))) menus.invalidate();
  });
  return registry;
}
