// The Function List's part that runs at start, before its code loads: the store of imported
// parsers (filled by the Notepad++ settings import and by plugins), the panel's place (restored
// open at start, in its own region), the setting that mirrors whether it is open, and the
// palette's "@" symbols, which load the feature's code on their first use.
import type { App } from '../app';
import { CONFIG } from '../backend-domains';
import { contributionRegistry } from '../contributions/registry';
import { FUNCTION_LIST_PARSERS, NPP_PARSER_IMPORT } from '../points/functionlist';
import { registerSymbolProvider, symbolProvider, type SymbolProvider } from '../quickopen/symbols';
import { lazyView } from '../ui/react/lazy-view';
import { PANEL_ID, PANEL_PLACE, VIEW_SETTING } from './ids';
import { guessLanguage } from './language-guess';
import type { ParsedParser } from './npp-xml';
import { ParserStore } from './parser-store';
import { hasBuiltinRules } from './ruleset-languages';

/** The feature whose code this part stands in for. */
const FEATURE = 'functionlist';

/** The App's store of imported function-list parsers, made on first use. */
export function functionListParsers(app: App): ParserStore {
  const existing = app.service(FUNCTION_LIST_PARSERS);
  if (existing instanceof ParserStore) return existing;
  const parsers = new ParserStore(app.service(CONFIG));
  app.provide(FUNCTION_LIST_PARSERS, parsers);
  return parsers;
}

/** The symbol provider the feature's code registered in this one's place, its code loaded first. */
async function loadedSymbols(app: App, standIn: SymbolProvider): Promise<SymbolProvider> {
  await contributionRegistry(app).activate(FEATURE);
  const loaded = symbolProvider(app);
  if (!loaded || loaded === standIn) throw new Error(`feature ${FEATURE} did not register its symbol provider`);
  return loaded;
}

/** Offers the parser store and the Notepad++ parser import, holds the panel's place and the palette's symbols. */
export function startFunctionList(app: App): void {
  const parsers = functionListParsers(app);
  app.provide(NPP_PARSER_IMPORT, {
    read: async (text, path) => (await import('./npp-xml')).readParserFile(text, path),
    guessLanguage: (hints) => guessLanguage(app, hints),
    hasBuiltinRules,
    add: async (parser, languages, extensions) => {
      await parsers.load();
      await parsers.add(parser as ParsedParser, languages, extensions);
    },
  });
  void parsers.load();

  // Nothing is analysed before the code loads.
  app.context.set('functionListVisible', false);
  app.context.set('functionListHasSymbols', false);

  // The panel keeps its region and title from the first frame; shown, it loads the feature's
  // code, whose own panel then takes this one's place.
  app.panels.register({
    ...PANEL_PLACE,
    render: lazyView(async () => {
      try {
        await contributionRegistry(app).activate(FEATURE);
      } catch (error) {
        console.error(`[vantorel] feature ${FEATURE} failed to load`, error);
      }
      return () => null;
    }),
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
    if ((app.settings.get<boolean>(VIEW_SETTING) === true) !== open) mirror(() => app.settings.set(VIEW_SETTING, open));
  });
  app.settings.onDidChange(() => {
    const wanted = app.settings.get<boolean>(VIEW_SETTING) === true;
    if (wanted !== app.panels.isOpen(PANEL_ID))
      mirror(() => (wanted ? app.panels.open(PANEL_ID) : app.panels.close(PANEL_ID)));
  });
  if (app.settings.get<boolean>(VIEW_SETTING) === true) app.panels.open(PANEL_ID);

  const standIn: SymbolProvider = {
    symbols: async (doc) => (await loadedSymbols(app, standIn)).symbols(doc),
    accept: async (doc, symbol) => (await loadedSymbols(app, standIn)).accept(doc, symbol),
  };
  registerSymbolProvider(app, standIn);
}
