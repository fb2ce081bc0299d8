// The feature registration `styler`: the Style Configurator, the commands that import and export
// themes, and the Notepad++ style conversion the importer reads through.
import { createElement } from 'react';
import type { App } from '../../services/app';
import {
  THEME_REGISTRY,
  USER_THEMES,
  type ThemeRegistryService,
  type UserThemesService,
} from '../../services/points/themes';
import { NPP_STYLE_FILES } from '../../services/points/npp-styles';
import type { EditingHost, StyleEditing } from './editing';
import english from './locales/en.json';
import type { NppStyleFile } from './npp';
import type { ThemeFileHost } from './theme-files';
import { DOCUMENTS, WINDOW } from '../../services/backend-domains';
import './styler.css';
import { loadOnce } from '../../base/load-once';

const CATEGORY = 'common:menu.settings';
const FONT_PARTS = ['family', 'size'] as const;

interface Themes {
  registry: ThemeRegistryService;
  userThemes: UserThemesService;
}

const argsOf = (args: unknown): Record<string, unknown> =>
  args && typeof args === 'object' && !Array.isArray(args) ? (args as Record<string, unknown>) : {};
const stringArg = (value: unknown) => (typeof value === 'string' && value !== '' ? value : undefined);

export function registerStyler(app: App): void {
  app.i18n.addBundle('styler', { en: english });
  // The conversion's tables load with the first import.
  let npp: typeof import('./npp') | null = null;
  const loaded = () => {
    if (!npp) throw new Error('the Notepad++ style conversion is not loaded');
    return npp;
  };
  app.provide(NPP_STYLE_FILES, {
    ready: async () => {
      npp ??= await import('./npp');
    },
    themeName: (path) => loaded().nppThemeName(path),
    parse: (text) => loaded().parseNppStyles(text),
    convert: (parsed, id, name, options) => {
      const { theme, report } = loaded().convertNppStyles(parsed as NppStyleFile, id, name, options);
      return { theme, unmapped: report.unmappedGlobals.length + report.unmappedStyles.length };
    },
  });
  const t = (key: string, options?: Record<string, unknown>) => app.t(key, options);
  const themes = (): Themes | null => {
    const registry = app.service(THEME_REGISTRY);
    const userThemes = app.service(USER_THEMES);
    return registry && userThemes ? { registry, userThemes } : null;
  };

  let open: StyleEditing | null = null;
  registerConfigurator(app, themes, t, {
    current: () => open,
    set: (editing) => {
      open = editing;
    },
  });
  registerThemeFiles(app, themes, t);
}

function registerConfigurator(
  app: App,
  themes: () => Themes | null,
  t: EditingHost['t'],
  state: { current(): StyleEditing | null; set(editing: StyleEditing | null): void },
): void {
  const hostOf = ({ registry, userThemes }: Themes): EditingHost => ({
    registry,
    userThemes,
    settings: app.settings,
    t,
    prompt: (options) => app.dialogs.prompt(options),
    message: (options) => app.dialogs.message(options),
    reportError: (error, path) => app.docs.reportError(error, path),
    computed: (property) => {
      const root = globalThis.document?.documentElement;
      const value = root ? getComputedStyle(root).getPropertyValue(property).trim() : '';
      return value === '' ? undefined : value;
    },
    ...(typeof requestAnimationFrame === 'function'
      ? { frame: (callback: () => void) => void requestAnimationFrame(callback) }
      : {}),
  });

  const languages = () =>
    app.languages
      .all()
      .map(({ id, name }) => ({ id, name }))
      .sort((a, b) => (a.id === 'text' ? -1 : b.id === 'text' ? 1 : a.name.localeCompare(b.name)));

  app.commands.register({
    id: 'settings.styleConfigurator',
    title: 'styler:cmd.styleConfigurator',
    category: CATEGORY,
    recordable: false,
    run: async (args) => {
      if (state.current()) return true;
      const services = themes();
      if (!services) return false;
      const a = argsOf(args);
      const [{ StyleEditing }, { StyleConfigurator }, { styleGroups }] = await Promise.all([
        import('./editing'),
        import('./StyleConfigurator'),
        import('./global-styles'),
      ]);
      if (state.current()) return true;
      const listed = styleGroups(languages());
      const group = stringArg(a.language);
      const start = {
        theme: stringArg(a.theme),
        group: listed.some((g) => g.id === group) ? group : undefined,
        style: stringArg(a.style),
      };
      const editing = new StyleEditing(hostOf(services), start);
      state.set(editing);
      // The Preferences font won over the theme's and that part left its file: the pending copy
      // loses it too, so saving the dialog does not bring it back.
      const fontDropped = app.commands.onDidExecute(({ id, args: ran }) => {
        if (id !== 'settings.useSettingsFont') return;
        const part = argsOf(ran).part;
        for (const each of FONT_PARTS)
          if (part === undefined || part === each) editing.dropFontPart(services.registry.resolvedId(), each);
      });
      const shown = app.dialogs.show<boolean>(
        (close) =>
          createElement(StyleConfigurator, {
            editing,
            groups: listed,
            t,
            close: (saved: boolean) => close(saved),
            openSettings: () => void app.commands.execute('settings.preferences', { category: 'appearance' }),
          }),
        false,
      );
      void shown.then((saved) => {
        fontDropped.dispose();
        if (!saved) editing.cancel();
        if (state.current() === editing) state.set(null);
      });
      return true;
    },
  });
  app.menus.add('settings', { command: 'settings.styleConfigurator', group: '1_preferences', order: 15 });
}

function registerThemeFiles(app: App, themes: () => Themes | null, t: ThemeFileHost['t']): void {
  const hostOf = ({ registry, userThemes }: Themes): ThemeFileHost => ({
    documents: app.service(DOCUMENTS),
    window: app.service(WINDOW),
    registry,
    userThemes,
    notifications: app.notifications,
    t,
    reportError: (error, path) => app.docs.reportError(error, path),
    lastFolder: () => app.lastDir,
    rememberFolder: (path) => app.rememberDirectory(path),
    homeDir: app.homeDir,
  });
  // The theme files' module and what it works on, or null without the theme services.
  const files = async () => {
    const services = themes();
    return services ? { module: await themeFiles(), host: hostOf(services) } : null;
  };
  const themeFiles = loadOnce(() => import('./theme-files'));
  const base = { category: CATEGORY, recordable: false };
  app.commands.register({
    ...base,
    id: 'settings.importNppTheme',
    title: 'styler:cmd.importNppTheme',
    run: async (args) => {
      const a = argsOf(args);
      const found = await files();
      return (
        found !== null && (await found.module.importNppTheme(found.host, stringArg(a.path), a.font === true)) !== null
      );
    },
  });
  app.commands.register({
    ...base,
    id: 'settings.importTheme',
    title: 'styler:cmd.importTheme',
    run: async (args) => {
      const found = await files();
      return found !== null && (await found.module.importTheme(found.host, stringArg(argsOf(args).path))) !== null;
    },
  });
  app.commands.register({
    ...base,
    id: 'settings.exportTheme',
    title: 'styler:cmd.exportTheme',
    run: async (args) => {
      const a = argsOf(args);
      const found = await files();
      return found !== null && (await found.module.exportTheme(found.host, stringArg(a.id), stringArg(a.path)));
    },
  });
  app.menus.add('settings', { command: 'settings.importNppTheme', group: '2_themeFiles', order: 10 });
  app.menus.add('settings', { command: 'settings.importTheme', group: '2_themeFiles', order: 20 });
  app.menus.add('settings', { command: 'settings.exportTheme', group: '2_themeFiles', order: 30 });
}
