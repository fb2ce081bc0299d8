// The store of imported parsers (filled by the Notepad++ settings import and by plugins) and the
// Notepad++ parser import, offered as this code arrives: both are declared, so a call made before
// that waits for it.
import type { App } from '../../services/app';
import { CONFIG } from '../../services/backend-domains';
import { FUNCTION_LIST_PARSERS, NPP_PARSER_IMPORT } from '../../services/points/functionlist';
import { guessLanguage } from './language-guess';
import type { ParsedParser } from './npp-xml';
import { ParserStore } from './parser-store';
import { hasBuiltinRules } from './ruleset-languages';

/** The App's store of imported function-list parsers, made on first use. */
export function functionListParsers(app: App): ParserStore {
  const existing = app.service(FUNCTION_LIST_PARSERS);
  if (existing instanceof ParserStore) return existing;
  const parsers = new ParserStore(app.service(CONFIG));
  app.provide(FUNCTION_LIST_PARSERS, parsers);
  return parsers;
}

/** Offers the parser store and the Notepad++ parser import; settles once the stored parsers are read. */
export function startParserServices(app: App): Promise<void> {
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
  return parsers.load();
}
