// The feature registration `functionlist`: the Function List panel, its commands, the palette's
// symbols and the store of imported parsers. The panel's place and the setting it follows are
// declared; the parser store and the symbols are declared services, so calls made before this code
// arrives wait for it. The analysis, the panel and the parser dialogs load when first used.
import { createElement } from 'react';
import type { App } from '../../services/app';
import { loadOnce } from '../../base/load-once';
import { COMMAND_PALETTE } from '../../services/points/palette';
import { registerSymbolProvider } from '../../services/quickopen/symbols';
import { lazyView } from '../../services/ui/react/lazy-view';
import english from './locales/en.json';
import type { ParserStore } from './parser-store';
import { functionListParsers, startParserServices } from './parser-services';
import type { Accepted } from './parser-import';
import { PANEL_ID, PANEL_PLACE, SORT_SETTING, VIEW_SETTING } from './ids';
import type { FunctionListService } from './service';
import type { SymbolNode } from './symbols';
import './functionlist.css';
import { WINDOW } from '../../services/backend-domains';

const dialogs = loadOnce(() => import('./ParserDialogs'));
const importer = loadOnce(() => import('./parser-import'));

function allIds(list: readonly SymbolNode[]): string[] {
  return list.flatMap((node) => (node.children.length > 0 ? [node.id, ...allIds(node.children)] : []));
}

async function importParsers(app: App, store: ParserStore, args: unknown): Promise<void> {
  const given = (args as { paths?: unknown } | undefined)?.paths;
  let paths = Array.isArray(given) ? given.filter((p): p is string => typeof p === 'string') : null;
  if (!paths) {
    paths = await app.service(WINDOW).showOpenDialog({
      title: app.t('funclist:import.dialogTitle'),
      multiple: true,
      defaultPath: app.lastDir ?? app.homeDir,
      filters: [{ name: app.t('funclist:import.filter'), extensions: ['xml'] }],
    });
    if (!paths || paths.length === 0) return;
    app.rememberDirectory(paths[0]);
  }
  const [{ readCandidates, storeAccepted }] = await Promise.all([importer(), store.load()]);
  const { candidates, failures } = await readCandidates(app, paths);
  if (candidates.length === 0) {
    for (const failure of failures)
      app.notifications.error(app.t('funclist:import.failed', { file: failure.fileName }), failure.text);
    return;
  }
  const { ImportDialog } = await dialogs();
  const accepted = await app.dialogs.show<Accepted[] | null>(
    (close) => createElement(ImportDialog, { app, store, candidates, failures, close }),
    null,
  );
  if (accepted) await storeAccepted(app, store, accepted);
}

export interface FunctionListFeature {
  /** The analysing service, created on first use. */
  service(): Promise<FunctionListService>;
  /** Settles once the stored parsers are read. */
  loaded: Promise<void>;
}

export function registerFunctionList(app: App): FunctionListFeature {
  app.i18n.addBundle('funclist', { en: english });
  app.settings.registerDefaults({ [SORT_SETTING]: 'document', [VIEW_SETTING]: false });
  const loaded = startParserServices(app);
  const parsers = () => functionListParsers(app);
  let started: FunctionListService | null = null;
  const service = loadOnce(async () => {
    const { FunctionListService } = await import('./service');
    const created = new FunctionListService(app, undefined, parsers());
    app.onWillQuit(() => created.dispose());
    started = created;
    // Created by the panel's first render: the panel is already showing.
    if (created.isVisible()) void created.refresh();
    return created;
  });

  app.panels.register({
    ...PANEL_PLACE,
    render: lazyView(async () => {
      const [{ FunctionListPanel }, loaded] = await Promise.all([import('./FunctionListPanel'), service()]);
      return () => createElement(FunctionListPanel, { app, service: loaded });
    }),
  });

  app.context.set('functionListVisible', () => started?.isVisible() ?? false);
  app.context.set('functionListHasSymbols', () => {
    const model = started?.model.get();
    return started?.isVisible() === true && model?.status === 'ready' && model.symbols.length > 0;
  });

  const category = 'funclist:category';
  app.commands.registerAll([
    {
      id: 'functionList.toggle',
      title: 'funclist:cmd.toggle',
      category: 'common:menu.view',
      recordable: false,
      run: () => app.panels.toggle(PANEL_ID),
      checked: () => app.panels.isOpen(PANEL_ID),
    },
    {
      id: 'functionList.goToSymbol',
      title: 'funclist:cmd.goToSymbol',
      category: 'common:menu.search',
      keys: [{ key: 'Mod-Shift-o' }],
      when: 'hasDocument && !dialogOpen',
      recordable: false,
      run: async () => (await app.whenService(COMMAND_PALETTE)).open('@'),
    },
    {
      id: 'functionList.goTo',
      title: 'funclist:cmd.goTo',
      category,
      when: 'hasDocument',
      recordable: false,
      palette: false,
      run: async (args) => (await service()).goTo(args),
    },
    {
      id: 'functionList.focusFilter',
      title: 'funclist:cmd.focusFilter',
      category,
      recordable: false,
      run: async () => {
        app.panels.open(PANEL_ID);
        const { focusFilterHooks } = await import('./FunctionListPanel');
        // The panel mounts on the next frame when it was closed.
        requestAnimationFrame(() => focusFilterHooks.forEach((focus) => focus()));
      },
    },
    {
      id: 'functionList.toggleSort',
      title: 'funclist:cmd.toggleSort',
      category,
      recordable: false,
      run: () => app.settings.set(SORT_SETTING, app.settings.get(SORT_SETTING) === 'name' ? 'document' : 'name'),
      checked: () => app.settings.get(SORT_SETTING) === 'name',
    },
    {
      id: 'functionList.collapseAll',
      title: 'funclist:cmd.collapseAll',
      category,
      when: 'functionListHasSymbols',
      recordable: false,
      run: async () => {
        const loaded = await service();
        loaded.setCollapsed(allIds(loaded.model.get().symbols));
      },
    },
    {
      id: 'functionList.expandAll',
      title: 'funclist:cmd.expandAll',
      category,
      when: 'functionListHasSymbols',
      recordable: false,
      run: async () => (await service()).setCollapsed([]),
    },
    {
      id: 'functionList.reload',
      title: 'funclist:cmd.reload',
      category,
      when: 'functionListVisible',
      recordable: false,
      run: async () => (await service()).refresh(true),
    },
  ]);
  app.commands.registerAll([
    {
      id: 'functionList.importParser',
      title: 'funclist:cmd.importParser',
      category: 'common:menu.settings',
      recordable: false,
      run: (args) => importParsers(app, parsers(), args),
    },
    {
      id: 'functionList.manageParsers',
      title: 'funclist:cmd.manageParsers',
      category: 'common:menu.settings',
      recordable: false,
      run: async () => {
        const store = parsers();
        const [{ ManageDialog }] = await Promise.all([dialogs(), store.load()]);
        const next = await app.dialogs.show<'import' | null>(
          (close) => createElement(ManageDialog, { app, store, close }),
          null,
        );
        if (next === 'import') await importParsers(app, store, undefined);
      },
    },
  ]);
  app.menus.addSubmenu('settings/functionList', 'funclist:menu.functionList', { group: '3_functionList', order: 10 });
  app.menus.add(
    'settings/functionList',
    { command: 'functionList.importParser', order: 1 },
    { command: 'functionList.manageParsers', order: 2 },
  );
  app.menus.add('view', { command: 'functionList.toggle', group: '7_panels', order: 40 });
  app.menus.add('search', { command: 'functionList.goToSymbol', group: '4_goto', order: 20 });

  registerSymbolProvider(app, {
    symbols: async (doc) => (await service()).paletteListing(doc),
    accept: async (doc, symbol) => (await service()).acceptPalette(doc, symbol),
  });
  return { service, loaded };
}
