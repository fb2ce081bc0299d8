// The built-in feature registrations, run at boot in this fixed order. A feature's entry is
// added to `builtInRegistrations` when the feature lands; the order list never changes.
import type { Registration } from './services/app';
import { extensionRegistry } from './services/extensions/registry';
import { registerBeautify } from './features/beautify/register';
import { registerColumn } from './features/column/register';
import { registerBookmarks } from './features/bookmarks/register';
import { registerColorChips } from './features/colorchips/register';
import { registerEditorConfig } from './features/editorconfig/register';
import { registerEncoding } from './features/encoding/register';
import { registerLanguage } from './features/language/register';
import { registerEditorCommands } from './features/editorcommands';
import { registerMonitor } from './features/monitor/register';
import { frameRegistrations } from './features/frame-registrations';
import { registerHexView } from './features/hexview/register';
import { registerHttp } from './features/http/register';
import { registerLargeFile } from './features/largefile/register';
import { registerLogAnalyzer } from './features/loganalyzer/register';
import { registerMacros } from './features/macros/register';
import { registerLineOps } from './features/lineops/register';
import { registerLocalHistory } from './features/localhistory/register';
import { writeClipboard } from './features/panels/clipboard';
import { registerPanels } from './features/panels/register';
import { registerProjectPanels } from './features/projectpanels/register';
import { registerPalette } from './features/palette/register';
import { registerCompletion } from './features/completion/register';
import { registerRun } from './features/run/register';
import { registerTerminal } from './features/terminal/register';
import { registerClaudeCode } from './features/claudecode/register';
import { registerFindInFiles } from './features/findinfiles/register';
import { registerGit } from './features/git/register';
import { registerFunctionList } from './features/functionlist/register';
import { registerIncSearch } from './features/incsearch/register';
import { registerPrefs } from './features/prefs/register';
import { registerSearch } from './features/search/register';
import { registerSession } from './features/session';
import { registerStickyScroll } from './features/stickyscroll/register';
import { registerViewOptions } from './features/display/register';
import { registerSummary } from './features/summary/register';
import { registerTextExtract } from './features/textextract/register';
import { registerTodoPanel } from './features/todopanel/register';
import { registerWebSearch } from './features/websearch/register';
import { registerSmartOps } from './features/smartops/register';
import { registerSnippets } from './features/snippets/register';
import { registerSmartSelect } from './features/smartselect/register';
import { registerWorkspace } from './features/folderworkspace/workspace';
import { REGISTRATION_ORDER, type RegistrationName } from './registration-order';

export const builtInRegistrations: Partial<Record<RegistrationName, Registration>> = {
  // Holds the place of a retired feature; it registers nothing.
  empty: () => undefined,
  extensions: (app) => void extensionRegistry(app),
  editor: (app) => registerEditorCommands(app),
  encoding: (app) => registerEncoding(app),
  language: (app) => registerLanguage(app),
  column: (app) => registerColumn(app),
  search: (app) => void registerSearch(app),
  bookmarks: (app) => registerBookmarks(app),
  beautify: (app) => registerBeautify(app),
  loganalyzer: (app) => registerLogAnalyzer(app),
  ...frameRegistrations,
  lineops: (app) => registerLineOps(app),
  viewopts: (app) => registerViewOptions(app),
  stickyscroll: (app) => registerStickyScroll(app),
  smartops: (app) => registerSmartOps(app),
  smartselect: (app) => registerSmartSelect(app),
  panels: (app) => {
    registerPanels(app);
    registerProjectPanels(app, writeClipboard);
  },
  palette: (app) => {
    registerPalette(app);
    registerCompletion(app);
  },
  findinfiles: (app) => registerFindInFiles(app),
  funclist: (app) => void registerFunctionList(app),
  incsearch: (app) => registerIncSearch(app),
  prefs: (app) => registerPrefs(app),
  macros: (app) => void registerMacros(app),
  session: async (app) => void (await registerSession(app)),
  workspace: (app) => void registerWorkspace(app),
  monitor: (app) => void registerMonitor(app),
  run: (app) => void registerRun(app),
  terminal: (app) => registerTerminal(app),
  claudecode: (app) => registerClaudeCode(app),
  snippets: (app) => void registerSnippets(app),
  hexview: (app) => registerHexView(app),
  largefile: (app) => void registerLargeFile(app),
  summary: (app) => registerSummary(app),
  colorchips: (app) => registerColorChips(app),
  textextract: (app) => registerTextExtract(app),
  editorconfig: (app) => registerEditorConfig(app),
  todopanel: (app) => registerTodoPanel(app),
  websearch: (app) => registerWebSearch(app),
  localhistory: (app) => void registerLocalHistory(app),
  git: (app) => void registerGit(app),
  http: (app) => registerHttp(app),
};

/** The registrations that exist, in the fixed order. */
export function orderedRegistrations(
  table: Partial<Record<RegistrationName, Registration>> = builtInRegistrations,
): Registration[] {
  return REGISTRATION_ORDER.flatMap((name) => (table[name] ? [table[name]] : []));
}
