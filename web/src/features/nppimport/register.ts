// The feature registration `nppimport`: its texts and the command that imports a Notepad++
// settings folder. The importer loads with the command's first run, the conversions of
// shortcuts, macros and Run commands with the first import of each.
import { loadOnce } from '../../base/load-once';
import type { App } from '../../services/app';
import type { NppSettingsImport } from './command';
import english from './locales/en.json';

export const IMPORT_COMMAND = 'settings.importNppSettings';

const command = loadOnce(() => import('./command'));

export function registerNppImport(app: App): void {
  app.i18n.addBundle('nppimport', { en: english });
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
