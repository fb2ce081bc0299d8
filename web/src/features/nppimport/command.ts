// `settings.importNppSettings`: choose a Notepad++ settings folder, scan it, let the user choose,
// import, and show the report. One import runs at a time.
import { createElement } from 'react';
import type { App } from '../../services/app';
import { NPP_PARSER_IMPORT } from '../../services/points/functionlist';
import { NPP_STYLE_FILES } from '../../services/points/npp-styles';
import { UDL_STORE } from '../../services/points/udl';
import { ChoiceDialog } from './ChoiceDialog';
import { choiceModel } from './choice';
import { messageOf, t } from './common';
import { foundAnything, isCategoryId, runImport, type ImportChoice, type ImportReport } from './import';
import { ReportDialog } from './ReportDialog';
import { appScanFs, scanFolder } from './scan';
import { DOCUMENTS, WINDOW } from '../../services/backend-domains';

interface ImportArgs {
  folder?: string;
  categories?: string[];
  useTheme?: boolean;
  keepCtrl?: boolean;
  builtinParsers?: boolean;
  report?: boolean;
}

const argsOf = (args: unknown): ImportArgs =>
  args && typeof args === 'object' && !Array.isArray(args) ? (args as ImportArgs) : {};

const isWindowsPath = (path: string) => /^[A-Za-z]:[\\/]/.test(path) || path.startsWith('\\\\');

export class NppSettingsImport {
  private running = false;
  /** The folder of the last import. */
  lastFolder: string | null = null;

  constructor(private readonly app: App) {}

  private async startFolder(): Promise<string> {
    const { app } = this;
    const home = app.homeDir;
    if (app.os === 'windows' || isWindowsPath(home)) {
      const sep = isWindowsPath(home) ? '\\' : '/';
      const candidate = `${home.replace(/[\\/]+$/, '')}${sep}AppData${sep}Roaming${sep}Notepad++`;
      const stat = await app
        .service(DOCUMENTS)
        .stat(candidate)
        .catch(() => null);
      if (stat?.isDir) return candidate;
    }
    return this.lastFolder ?? home;
  }

  private async chooseFolder(): Promise<string | null> {
    const chosen = await this.app.service(WINDOW).showOpenDialog({
      title: t(this.app, 'folderTitle'),
      directory: true,
      defaultPath: await this.startFolder(),
    });
    return chosen && chosen.length > 0 ? chosen[0]! : null;
  }

  /** Runs one import; nothing when cancelled, empty, failed or while another import runs. */
  async run(rawArgs: unknown): Promise<ImportReport | undefined> {
    if (this.running) return undefined;
    this.running = true;
    try {
      return await this.runOnce(argsOf(rawArgs));
    } catch (error) {
      console.error('[vantorel] Notepad++ settings import failed', error);
      this.app.notifications.error(t(this.app, 'failed'), messageOf(error));
      return undefined;
    } finally {
      this.running = false;
    }
  }

  private async runOnce(args: ImportArgs): Promise<ImportReport | undefined> {
    const { app } = this;
    const folder = typeof args.folder === 'string' && args.folder !== '' ? args.folder : await this.chooseFolder();
    if (folder === null) return undefined;
    const stat = await app
      .service(DOCUMENTS)
      .stat(folder)
      .catch(() => null);
    if (!stat?.isDir) {
      app.notifications.error(t(app, 'notAFolder', { folder }));
      return undefined;
    }
    // The style conversion and the function list's parser import may not have arrived yet: each waits for its code.
    await (await app.serviceIfOffered(NPP_STYLE_FILES))?.ready();
    await app.serviceIfOffered(NPP_PARSER_IMPORT);
    const scan = await scanFolder(folder, appScanFs(app), {
      styles: app.service(NPP_STYLE_FILES),
      udl: app.service(UDL_STORE),
      parsers: app.service(NPP_PARSER_IMPORT),
    });
    if (!foundAnything(scan)) {
      await app.dialogs.message({
        kind: 'info',
        title: t(app, 'title'),
        message: t(app, 'nothingFound', { folder }),
        detail: t(app, 'nothingFoundDetail'),
        buttons: [{ id: 'ok', label: app.t('common:actions.ok'), primary: true }],
        cancelId: 'ok',
      });
      return undefined;
    }
    let choice: ImportChoice | null;
    if (Array.isArray(args.categories)) {
      choice = {
        categories: args.categories.filter(isCategoryId),
        useTheme: args.useTheme !== false,
        keepCtrl: args.keepCtrl === true,
        builtinParsers: args.builtinParsers === true,
      };
    } else {
      const model = choiceModel(app, scan);
      choice = await app.dialogs.show<ImportChoice | null>(
        (close) => createElement(ChoiceDialog, { app, model, close }),
        null,
      );
    }
    if (!choice) return undefined;
    const report = await runImport(app, scan, choice);
    this.lastFolder = folder;
    if (args.report !== false) {
      await app.dialogs.show<void>(
        (close) => createElement(ReportDialog, { app, report, close: () => close() }),
        undefined,
      );
    }
    return report;
  }
}
