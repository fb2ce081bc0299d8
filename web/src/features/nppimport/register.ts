// The feature registration `nppimport`: its texts, and the conversions of Notepad++ shortcuts,
// macros and Run commands offered on the App, and the command that imports a Notepad++ settings
// folder.
import type { App } from '../../services/app';
import { NPP_CONVERSIONS } from '../../services/points/nppimport';
import { importCommand, IMPORT_COMMAND, NppSettingsImport } from './command';
import english from './locales/en.json';
import { importMacros } from './macros';
import { importRunCommands } from './run-commands';
import { importShortcuts } from './shortcuts';
import type { NppImportOptions, NppShortcutsInput, ReportLists } from './types';

export function registerNppImport(app: App): void {
  app.i18n.addBundle('nppimport', { en: english });
  app.provide(NPP_CONVERSIONS, {
    importShortcuts: (input: NppShortcutsInput, options: NppImportOptions, lists: ReportLists) =>
      importShortcuts(app, input, options, lists),
    importMacros: (input: NppShortcutsInput, options: NppImportOptions, lists: ReportLists) =>
      importMacros(app, input, options, lists),
    importRunCommands: (input: NppShortcutsInput, options: NppImportOptions, lists: ReportLists) =>
      importRunCommands(app, input, options, lists),
  });
  app.commands.register(importCommand(new NppSettingsImport(app)));
  app.menus.add('settings', { command: IMPORT_COMMAND, group: '2_themeFiles', order: 5 });
}
