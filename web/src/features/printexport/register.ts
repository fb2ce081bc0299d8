// The feature registration `printexport`: the print settings, printing, and the export and
// rich-copy commands in the File menu's Export submenu and the Plugins menu's NppExport submenu.
import type { App } from '../../services/app';
import type { Command } from '../../services/commands/commands';
import { registerPrinting } from './print';
import { PrintExportService } from './service';
import { printDefaults } from './settings';
import english from './locales/en.json';

const CATEGORY = 'common:menu.file';
const WHEN = 'hasDocument && !pagedDocument';

const services = new WeakMap<App, PrintExportService>();

export function printExportService(app: App): PrintExportService | undefined {
  return services.get(app);
}

export function registerPrintExport(app: App): void {
  app.i18n.addBundle('printexport', { en: english });
  app.settings.registerDefaults(printDefaults(typeof navigator === 'undefined' ? 'en-US' : navigator.language));
  const service = new PrintExportService(app);
  services.set(app, service);
  const command = (id: string, title: string, run: (args: unknown) => unknown): Command => ({
    id,
    title: `printexport:cmd.${title}`,
    category: CATEGORY,
    when: WHEN,
    run,
  });
  const fileCommands: Command[] = [
    { ...command('export.html', 'exportHtml', (args) => service.exportFile('html', args)), recordable: false },
    { ...command('export.rtf', 'exportRtf', (args) => service.exportFile('rtf', args)), recordable: false },
  ];
  const copyCommands: Command[] = [
    command('export.copyHtml', 'copyHtml', (args) => service.copy({ html: true, rtf: false }, args)),
    command('export.copyRtf', 'copyRtf', (args) => service.copy({ html: false, rtf: true }, args)),
    command('export.copyAll', 'copyAll', (args) => service.copy({ html: true, rtf: true }, args)),
  ];
  app.commands.registerAll([...fileCommands, ...copyCommands]);
  const items = [
    { command: 'export.html', group: '1_file', order: 1 },
    { command: 'export.rtf', group: '1_file', order: 2 },
    { command: 'export.copyHtml', group: '2_clipboard', order: 1 },
    { command: 'export.copyRtf', group: '2_clipboard', order: 2 },
    { command: 'export.copyAll', group: '2_clipboard', order: 3 },
  ];
  app.menus.addSubmenu('file/export', 'printexport:menu.export', { group: '7_print', order: 3 });
  app.menus.add('file/export', ...items);
  app.menus.addSubmenu('plugins/nppExport', 'printexport:menu.nppExport', { group: '5_nppExport' });
  app.menus.add('plugins/nppExport', ...items);
  registerPrinting(app, service);
}
