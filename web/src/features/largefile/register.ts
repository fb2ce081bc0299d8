// The feature registration `largefile`: the paged viewer of huge files and the restricted mode's
// information bar, with their commands, menus and status-bar items. Its code comes with the first
// large file: the document service asks for the viewer before it gives a document its mode, so the
// bar, the paged view and the print key are there from that document's first frame.
import { createElement } from 'react';
import type { App } from '../../services/app';
import type { Command } from '../../services/commands/commands';
import type { Document } from '../../services/documents/document';
import { loadOnce } from '../../base/load-once';
import { InfoBars, INFO_BAR_CLOSED, isRestricted } from './info-bar';
import type { PagedViewerModel } from './model';
import { LargeFileBadge, PagedLines, PagedPosition } from './Status';
import english from './locales/en.json';
import { LARGE_FILES } from '../../services/backend-domains';
import { LARGE_FILE_VIEWER } from '../../services/points/large-file-viewer';
import { installPagedPrintKey } from './print-key';
import './largefile.css';

export const PANE_CONTENT = 'largefile.paged';

export interface LargeFileFeature {
  /** The viewer model of a paged document, made on first use. */
  modelOf(doc: Document): PagedViewerModel | null;
  dispose(): void;
}

export function registerLargeFile(app: App): LargeFileFeature {
  const { docs } = app;
  app.i18n.addBundle('largefile', { en: english });
  // The viewer's code arrives with the first paged file, before its document exists.
  const viewer = loadOnce(() => import('./paged-viewer'));
  const provided = app.provide(LARGE_FILE_VIEWER, {
    openPaged: async (path, options) => (await viewer()).PagedFile.open(app.service(LARGE_FILES), path, options),
  });
  const isPaged = (doc: Document) => viewer.loaded !== undefined && doc.paged instanceof viewer.loaded.PagedFile;

  const models = new Map<string, PagedViewerModel>();
  const modelOf = (doc: Document): PagedViewerModel | null => {
    const code = viewer.loaded;
    if (!code || !(doc.paged instanceof code.PagedFile) || doc.paged.isClosed() || !docs.isOpen(doc)) return null;
    let model = models.get(doc.id);
    if (!model) {
      model = new code.PagedViewerModel(app, doc, doc.paged);
      models.set(doc.id, model);
    }
    return model;
  };
  const drop = (doc: Document) => {
    models.get(doc.id)?.dispose();
    models.delete(doc.id);
  };
  docs.onDidOpen((doc) => void modelOf(doc));
  docs.onDidClose(drop);

  app.views.registerPaneContent({
    id: PANE_CONTENT,
    matches: (doc) => isPaged(doc as Document),
    // The file's text: its language, line ending and encoding still apply.
    editorStatus: true,
    render: (pane, doc) => {
      const model = modelOf(doc as Document);
      return model ? createElement(viewer.loaded!.PagedView, { app, model, pane, key: model.doc.id }) : null;
    },
  });

  const infoBars = new InfoBars(app);
  app.editor.registerExtension((doc) => infoBars.extension(doc as Document));

  const target = (args: unknown): Document | null => {
    const id = (args as { docId?: unknown } | undefined)?.docId;
    return typeof id === 'string' ? (docs.get(id) ?? null) : docs.active();
  };
  const activeModel = () => {
    const doc = docs.active();
    return doc ? modelOf(doc) : null;
  };
  const setBarClosed = (args: unknown, closed: boolean): boolean => {
    const doc = target(args);
    if (!doc || !isRestricted(doc)) return false;
    if (closed) doc.data.set(INFO_BAR_CLOSED, true);
    else doc.data.delete(INFO_BAR_CLOSED);
    infoBars.update(doc);
    return true;
  };
  const command = (
    id: string,
    title: string,
    when: string,
    run: Command['run'],
    extra: Partial<Command> = {},
  ): Command => ({
    id,
    title: `largefile:cmd.${title}`,
    category: 'largefile:category',
    when,
    recordable: false,
    run,
    ...extra,
  });
  app.commands.registerAll([
    command('largeFile.enableAllFeatures', 'enableAllFeatures', 'largeFile', (args) => {
      const doc = target(args);
      if (!doc || !isRestricted(doc)) return false;
      doc.largeFile = null;
      doc.data.delete(INFO_BAR_CLOSED);
      app.editor.reconfigure(doc);
      infoBars.update(doc);
      docs.applyLanguage(doc);
      docs.fireMetaChanged(doc);
      return true;
    }),
    command('largeFile.closeInfoBar', 'closeInfoBar', 'largeFile', (args) => setBarClosed(args, true)),
    command('largeFile.showInfoBar', 'showInfoBar', 'largeFile', (args) => setBarClosed(args, false)),
    command(
      'largeFile.toggleFollow',
      'followEnd',
      'pagedDocument',
      () => {
        const model = activeModel();
        if (!model) return false;
        model.setFollow(!model.follow.get());
        return true;
      },
      { checked: () => activeModel()?.follow.get() === true },
    ),
    command('largeFile.copyLines', 'copyLines', 'pagedDocument', () => activeModel()?.copyLines() ?? 0),
    command('largeFile.selectAllLines', 'selectAll', 'pagedDocument', () => {
      const model = activeModel();
      model?.selectAllLines();
      return model !== null;
    }),
  ]);

  app.menus.add(
    'view',
    { command: 'largeFile.enableAllFeatures', group: '3_wrap', order: 90, when: 'largeFile' },
    { command: 'largeFile.toggleFollow', group: '3_wrap', order: 91, when: 'pagedDocument' },
  );
  app.menus.add(
    'edit',
    { command: 'largeFile.copyLines', group: '2_clipboard', order: 90, when: 'pagedDocument' },
    { command: 'largeFile.selectAllLines', group: '2_clipboard', order: 91, when: 'pagedDocument' },
  );
  app.menus.add(
    'largefile/context',
    { command: 'largeFile.copyLines', group: '1_clipboard', order: 1 },
    { command: 'largeFile.selectAllLines', group: '1_clipboard', order: 2 },
    { command: 'search.find', group: '2_search', order: 1 },
    { command: 'search.goToLine', group: '2_search', order: 2 },
    { command: 'largeFile.toggleFollow', group: '3_follow', order: 1 },
  );

  app.statusBar.add({
    id: 'largeFile',
    align: 'left',
    order: 15,
    render: () => createElement(LargeFileBadge, { app, modelOf }),
  });
  app.statusBar.add({
    id: 'pagedLines',
    align: 'right',
    order: 11,
    render: () => createElement(PagedLines, { app, modelOf }),
  });
  app.statusBar.add({
    id: 'pagedPosition',
    align: 'right',
    order: 21,
    render: () => createElement(PagedPosition, { app, modelOf }),
  });

  // The print key of a paged document is caught from its first frame: no paged document is made before this.
  const printKey =
    typeof window === 'undefined'
      ? null
      : installPagedPrintKey(app, () => {
          const doc = app.docs.active();
          return !!doc && (!!doc.paged || doc.largeFile?.mode === 'paged');
        });

  const dispose = () => {
    for (const model of models.values()) model.dispose();
    models.clear();
    printKey?.dispose();
    provided.dispose();
  };
  app.onWillQuit(dispose);
  return { modelOf, dispose };
}
