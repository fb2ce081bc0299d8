// The feature registration `printexport`: the print settings, printing, and the export and
// rich-copy commands in the File menu's Export submenu and the Plugins menu's NppExport submenu.
// The preparation, the writers and the dialog load with the first print, export or copy.
import { createElement } from 'react';
import { Printer } from 'lucide-react';
import type { App } from '../../services/app';
import type { Command } from '../../services/commands/commands';
import type { PrintJobs } from './print';
import type { PrintExportService } from './service';
import { printDefaults } from './settings';
import english from './locales/en.json';

const PRINT_COMMAND = 'file.print';
const CATEGORY = 'common:menu.file';
const WHEN = 'hasDocument && !pagedDocument';

interface Runtime {
  service: PrintExportService;
  jobs: PrintJobs;
}

export function registerPrintExport(app: App): void {
  app.i18n.addBundle('printexport', { en: english });
  app.settings.registerDefaults(printDefaults(typeof navigator === 'undefined' ? 'en-US' : navigator.language));
  // One service, so that one job runs at a time.
  let runtime: Promise<Runtime> | null = null;
  const load = () =>
    (runtime ??= Promise.all([import('./service'), import('./print')]).then(
      ([{ PrintExportService }, { PrintJobs }]) => {
        const service = new PrintExportService(app);
        return { service, jobs: new PrintJobs(app, service) };
      },
    ));
  const command = (id: string, title: string, run: (args: unknown) => unknown): Command => ({
    id,
    title: `printexport:cmd.${title}`,
    category: CATEGORY,
    when: WHEN,
    run,
  });
  const fileCommands: Command[] = [
    {
      ...command('export.html', 'exportHtml', async (args) => (await load()).service.exportFile('html', args)),
      recordable: false,
    },
    {
      ...command('export.rtf', 'exportRtf', async (args) => (await load()).service.exportFile('rtf', args)),
      recordable: false,
    },
  ];
  const copyCommands: Command[] = [
    command('export.copyHtml', 'copyHtml', async (args) =>
      (await load()).service.copy({ html: true, rtf: false }, args),
    ),
    command('export.copyRtf', 'copyRtf', async (args) => (await load()).service.copy({ html: false, rtf: true }, args)),
    command('export.copyAll', 'copyAll', async (args) => (await load()).service.copy({ html: true, rtf: true }, args)),
  ];
  let dialogOpen = false;
  const printCommands: Command[] = [
    {
      ...command(PRINT_COMMAND, 'print', async () => {
        if (dialogOpen) return false;
        dialogOpen = true;
        try {
          return await (await load()).jobs.printWithDialog();
        } finally {
          dialogOpen = false;
        }
      }),
      keys: [{ key: 'Mod-p', mac: 'Mod-Alt-p' }],
      recordable: false,
    },
    {
      ...command('file.printNow', 'printNow', async (args) => {
        const { jobs } = await load();
        const { printNowChoice } = await import('./print');
        const { range, choice } = printNowChoice(args);
        return jobs.print(range, choice);
      }),
      recordable: false,
    },
  ];
  app.commands.registerAll([...printCommands, ...fileCommands, ...copyCommands]);
  const items = [
    { command: 'export.html', group: '1_file', order: 1 },
    { command: 'export.rtf', group: '1_file', order: 2 },
    { command: 'export.copyHtml', group: '2_clipboard', order: 1 },
    { command: 'export.copyRtf', group: '2_clipboard', order: 2 },
    { command: 'export.copyAll', group: '2_clipboard', order: 3 },
  ];
  app.menus.add(
    'file',
    { command: PRINT_COMMAND, group: '7_print', order: 1 },
    { command: 'file.printNow', group: '7_print', order: 2 },
  );
  app.menus.addSubmenu('file/export', 'printexport:menu.export', { group: '7_print', order: 3 });
  app.menus.add('file/export', ...items);
  app.menus.addSubmenu('plugins/nppExport', 'printexport:menu.nppExport', { group: '5_nppExport' });
  app.menus.add('plugins/nppExport', ...items);
  app.toolbar.add({
    group: '1_file',
    order: 7,
    command: PRINT_COMMAND,
    icon: createElement(Printer, { size: 16, strokeWidth: 1.75, 'aria-hidden': true }),
  });
}
