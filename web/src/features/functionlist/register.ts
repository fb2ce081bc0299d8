// The feature registration `funclist`: the Function List panel, its commands and the palette's symbols.
import { createElement } from 'react';
import type { App } from '../../services/app';
import { FUNCTION_LIST_PARSERS, NPP_PARSER_IMPORT } from '../../services/points/functionlist';
import { COMMAND_PALETTE } from '../../services/points/palette';
import { registerSymbolProvider } from '../../services/quickopen/symbols';
import english from './locales/en.json';
import { FunctionListPanel, SORT_SETTING, focusFilterHooks } from './FunctionListPanel';
import { ParserStore } from './parser-store';
import { readParserFile, type ParsedParser } from './npp-xml';
import { guessLanguage, readCandidates, storeAccepted, type Accepted } from './parser-import';
import { RULE_SETS } from './rulesets';
import { ImportDialog, ManageDialog } from './ParserDialogs';
import { FunctionListService, PANEL_ID } from './service';
import type { SymbolNode } from './symbols';
import './functionlist.css';

const VIEW_SETTING = 'view.functionList';

function allIds(list: readonly SymbolNode[]): string[] {
  return list.flatMap((node) => (node.children.length > 0 ? [node.id, ...allIds(node.children)] : []));
}

async function importParsers(app: App, store: ParserStore, args: unknown): Promise<void> {
  const given = (args as { paths?: unknown } | undefined)?.paths;
  let paths = Array.isArray(given) ? given.filter((p): p is string => typeof p === 'string') : null;
  if (!paths) {
    paths = await app.backend.showOpenDialog({
      title: app.t('funclist:import.dialogTitle'),
      multiple: true,
      defaultPath: app.lastDir ?? app.homeDir,
      filters: [{ name: app.t('funclist:import.filter'), extensions: ['xml'] }],
    });
    if (!paths || paths.length === 0) return;
    app.rememberDirectory(paths[0]);
  }
  await store.load();
  const { candidates, failures } = await readCandidates(app, paths);
  if (candidates.length === 0) {
    for (const failure of failures)
      app.notifications.error(app.t('funclist:import.failed', { file: failure.fileName }), failure.text);
    return;
  }
  const accepted = await app.dialogs.show<Accepted[] | null>(
    (close) => createElement(ImportDialog, { app, store, candidates, failures, close }),
    null,
  );
  if (accepted) await storeAccepted(app, store, accepted);
}

export function registerFunctionList(app: App): FunctionListService {
  app.i18n.addBundle('funclist', { en: english });
  app.settings.registerDefaults({ [SORT_SETTING]: 'document', [VIEW_SETTING]: false });
  const parsers = new ParserStore(app.backend);
  // The imported-parser store, also filled by the Notepad++ settings import and by plugins.
  app.provide(FUNCTION_LIST_PARSERS, parsers);
  app.provide(NPP_PARSER_IMPORT, {
    read: readParserFile,
    guessLanguage: (hints) => guessLanguage(app, hints),
    hasBuiltinRules: (languageId) => RULE_SETS.some((set) => set.languages.includes(languageId)),
    add: async (parser, languages, extensions) => {
      await parsers.load();
      await parsers.add(parser as ParsedParser, languages, extensions);
    },
  });
  void parsers.load();
  const service = new FunctionListService(app, undefined, parsers);

  app.panels.register({
    id: PANEL_ID,
    title: 'funclist:title',
    region: 'right',
    toggleCommand: 'functionList.toggle',
    render: () => createElement(FunctionListPanel, { app, service }),
  });

  // The setting mirrors whether the panel is open, both ways.
  let mirroring = false;
  const mirror = (fn: () => void) => {
    if (mirroring) return;
    mirroring = true;
    try {
      fn();
    } finally {
      mirroring = false;
    }
  };
  app.panels.layout.subscribe(() => {
    const open = app.panels.isOpen(PANEL_ID);
    if (app.settings.get<boolean>(VIEW_SETTING) !== open) mirror(() => app.settings.set(VIEW_SETTING, open));
  });
  app.settings.onDidChange(() => {
    const wanted = app.settings.get<boolean>(VIEW_SETTING) === true;
    if (wanted !== app.panels.isOpen(PANEL_ID))
      mirror(() => (wanted ? app.panels.open(PANEL_ID) : app.panels.close(PANEL_ID)));
  });
  if (app.settings.get<boolean>(VIEW_SETTING) === true) app.panels.open(PANEL_ID);

  app.context.set('functionListVisible', () => service.isVisible());
  app.context.set('functionListHasSymbols', () => {
    const model = service.model.get();
    return service.isVisible() && model.status === 'ready' && model.symbols.length > 0;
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
      run: () => app.service(COMMAND_PALETTE)?.open('@'),
    },
    {
      id: 'functionList.goTo',
      title: 'funclist:cmd.goTo',
      category,
      when: 'hasDocument',
      recordable: false,
      palette: false,
      run: (args) => service.goTo(args),
    },
    {
      id: 'functionList.focusFilter',
      title: 'funclist:cmd.focusFilter',
      category,
      recordable: false,
      run: () => {
        app.panels.open(PANEL_ID);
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
      run: () => service.setCollapsed(allIds(service.model.get().symbols)),
    },
    {
      id: 'functionList.expandAll',
      title: 'funclist:cmd.expandAll',
      category,
      when: 'functionListHasSymbols',
      recordable: false,
      run: () => service.setCollapsed([]),
    },
    {
      id: 'functionList.reload',
      title: 'funclist:cmd.reload',
      category,
      when: 'functionListVisible',
      recordable: false,
      run: () => service.refresh(true),
    },
  ]);
  app.commands.registerAll([
    {
      id: 'functionList.importParser',
      title: 'funclist:cmd.importParser',
      category: 'common:menu.settings',
      recordable: false,
      run: (args) => importParsers(app, parsers, args),
    },
    {
      id: 'functionList.manageParsers',
      title: 'funclist:cmd.manageParsers',
      category: 'common:menu.settings',
      recordable: false,
      run: async () => {
        await parsers.load();
        const next = await app.dialogs.show<'import' | null>(
          (close) => createElement(ManageDialog, { app, store: parsers, close }),
          null,
        );
        if (next === 'import') await importParsers(app, parsers, undefined);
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
    symbols: (doc) => service.paletteListing(doc),
    accept: (doc, symbol) => service.acceptPalette(doc, symbol),
  });
  app.onWillQuit(() => service.dispose());
  return service;
}
