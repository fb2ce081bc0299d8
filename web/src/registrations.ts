// The built-in feature registrations, run at boot in this fixed order. A feature's entry is
// added to `builtInRegistrations` when the feature lands; the order list never changes.
import type { Registration } from './app/app';
import { extensionRegistry } from './app/extensions/registry';
import { registerBeautify } from './features/beautify/register';
import { registerBookmarks } from './features/bookmarks/register';
import { registerEncoding } from './features/encoding/register';
import { registerLanguage } from './features/language/register';
import { registerEditorCommands } from './features/editor';
import { registerMonitor } from './features/monitor/register';
import { frameRegistrations } from './features/frame-registrations';
import { registerHexView } from './features/hexview/register';
import { registerLineOps } from './features/lineops/register';
import { registerFindInFiles } from './features/findinfiles/register';
import { registerIncSearch } from './features/incsearch/register';
import { registerPrefs } from './features/prefs/register';
import { registerSearch } from './features/search/register';
import { registerSession } from './features/session';
import { registerWorkspace } from './features/workspace/workspace';

export const REGISTRATION_ORDER = [
  'contextKeys', 'extensions', 'editor', 'fileCommands', 'edit', 'view', 'summary', 'encoding', 'language',
  'search', 'themes', 'workbench', 'lineops', 'smartops', 'smartselect', 'column', 'bookmarks', 'viewopts',
  'colorchips', 'stickyscroll', 'split', 'macros', 'palette', 'findinfiles', 'workspace', 'monitor',
  'largefile', 'run', 'incsearch', 'styler', 'udl', 'langs', 'funclist', 'panels', 'printexport',
  'nppimport', 'defaultapps', 'prefs', 'plugins', 'pluginstore', 'compare', 'git', 'mdpreview', 'mdtools',
  'remote', 'empty', 'terminal', 'claudecode', 'websearch', 'beautify', 'htmlpreview', 'loganalyzer',
  'devinspector', 'csvtable', 'jsontree', 'codegen', 'textextract', 'snippets', 'hexview', 'diagnostics',
  'editorconfig', 'todopanel', 'localhistory', 'securitytools', 'docs', 'http', 'session',
  'statusBarCells', 'startupOpenRequests',
] as const;

export type RegistrationName = (typeof REGISTRATION_ORDER)[number];

export const builtInRegistrations: Partial<Record<RegistrationName, Registration>> = {
  // Holds the place of a retired feature; it registers nothing.
  empty: () => undefined,
  extensions: (app) => void extensionRegistry(app),
  editor: (app) => registerEditorCommands(app),
  encoding: (app) => registerEncoding(app),
  language: (app) => registerLanguage(app),
  search: (app) => void registerSearch(app),
  bookmarks: (app) => registerBookmarks(app),
  beautify: (app) => registerBeautify(app),
  ...frameRegistrations,
  lineops: (app) => registerLineOps(app),
  findinfiles: (app) => registerFindInFiles(app),
  incsearch: (app) => registerIncSearch(app),
  prefs: (app) => registerPrefs(app),
  session: async (app) => void (await registerSession(app)),
  workspace: (app) => void registerWorkspace(app),
  monitor: (app) => void registerMonitor(app),
  hexview: (app) => registerHexView(app),
};

/** The registrations that exist, in the fixed order. */
export function orderedRegistrations(
  table: Partial<Record<RegistrationName, Registration>> = builtInRegistrations,
): Registration[] {
  return REGISTRATION_ORDER.flatMap((name) => (table[name] ? [table[name]] : []));
}
