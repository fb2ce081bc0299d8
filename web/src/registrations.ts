// The built-in feature registrations, run at boot in this fixed order. A feature's entry is
// added to `builtInRegistrations` when the feature lands; the order list never changes.
import type { Registration } from './app/app';
import { registerColumn } from './features/column/register';
import { registerBookmarks } from './features/bookmarks/register';
import { registerEditorCommands } from './features/editor';
import { frameRegistrations } from './features/frame-registrations';
import { registerMacros } from './features/macros/register';
import { registerLineOps } from './features/lineops/register';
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
  editor: (app) => registerEditorCommands(app),
  column: (app) => registerColumn(app),
  bookmarks: (app) => registerBookmarks(app),
  ...frameRegistrations,
  lineops: (app) => registerLineOps(app),
  macros: (app) => void registerMacros(app),
  session: async (app) => void (await registerSession(app)),
  workspace: (app) => void registerWorkspace(app),
};

/** The registrations that exist, in the fixed order. */
export function orderedRegistrations(
  table: Partial<Record<RegistrationName, Registration>> = builtInRegistrations,
): Registration[] {
  return REGISTRATION_ORDER.flatMap((name) => (table[name] ? [table[name]] : []));
}
