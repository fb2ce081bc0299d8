// The feature registration `nppimport`: its texts, the conversions of Notepad++ shortcuts, macros
// and Run commands offered on the App, and the command that imports a Notepad++ settings folder.
// The code behind them loads on first use.
import { loadOnce } from '../../base/load-once';
import type { App } from '../../services/app';
import { NPP_CONVERSIONS } from '../../services/points/nppimport';
import type { NppSettingsImport } from './command';
import english from './locales/en.json';
import type { NppImportOptions, NppShortcutsInput, ReportLists } from './types';

export const IMPORT_COMMAND = 'settings.importNppSettings';

// Loaded with the view texts, so a report line written right after start-up is never a raw key.
const shortcuts = loadOnce(() => import('./shortcuts'));
const macros = loadOnce(() => import('./macros'));
const runCommands = loadOnce(() => import('./run-commands'));
const command = loadOnce(() => import('./command'));

export function registerNppImport(app: App): void {
  app.i18n.addBundle('nppimport', { en: english });
  app.provide(NPP_CONVERSIONS, {
    importShortcuts: (input: NppShortcutsInput, options: NppImportOptions, lists: ReportLists) =>
      shortcuts().then(({ importShortcuts }) => importShortcuts(app, input, options, lists)),
    importMacros: (input: NppShortcutsInput, options: NppImportOptions, lists: ReportLists) =>
      macros().then(({ importMacros }) => importMacros(app, input, options, lists)),
    importRunCommands: (input: NppShortcutsInput, options: NppImportOptions, lists: ReportLists) =>
      runCommands().then(({ importRunCommands }) => importRunCommands(app, input, options, lists)),
  });
  // One importer, so that one import runs at a time.
  let importer: Promise<NppSettingsImport> | null = null;
  app.commands.register({
    id: IMPORT_COMMAND,
    title: 'nppimport:command',
    category: 'common:menu.settings',
    recordable: false,
    run: async (args) => {
      importer ??= command().then(({ NppSettingsImport }) => new NppSettingsImport(app));
      return (await importer).run(args);
    },
  });
  app.menus.add('settings', { command: IMPORT_COMMAND, group: '2_themeFiles', order: 5 });
}
