// The feature registration `nppimport`: its texts, and the conversions of Notepad++ shortcuts,
// macros and Run commands offered on the App (the settings import calls them).
import type { App } from '../../services/app';
import { NPP_CONVERSIONS } from '../../services/points/nppimport';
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
}
