// The built-in feature registrations, run at boot in this fixed order. A feature's entry is
// added to `builtInRegistrations` when the feature lands; the order list never changes. A feature
// the first screen does not need is only declared at boot (its `contributes.json`); its code, in
// `featureCode`, loads on its first activation.
import type { Registration } from './services/app';
import { declaredFeature } from './services/contributions/registry';
import { featureDeclarations } from './feature-declarations';
import { registerLanguageModes } from './features/languagemodes/register';
import { registerEditorCommands } from './features/editorcommands';
import { frameRegistrations } from './features/frame-registrations';
import { registerPlugins } from './features/plugins/register';
import { registerExtensions } from './features/extensions/register';
import { registerSearch } from './features/search/register';
import { registerSession } from './features/session';
import { registerThemes } from './features/themes/register';
import { copyText } from './services/editor/tool-text';
import { registerUdl } from './features/udl/register';
import { REGISTRATION_ORDER, type RegistrationName } from './registration-order';

/** Features registered by another feature's registration, right after it: each by its host. */
const PART_OF = { completion: 'palette', projectpanels: 'edittools' } as const satisfies Record<
  string,
  RegistrationName
>;

/** A feature folder with a registration of its own or as a part of another's. */
export type FeatureName = RegistrationName | keyof typeof PART_OF;

/** The registrations of the declared features, each loaded with the feature's chunk. */
export const featureCode: Partial<Record<FeatureName, () => Promise<Registration>>> = {
  docs: async () => {
    const { registerDocs } = await import('./features/docs/register');
    return (app) => void registerDocs(app);
  },
  viewtoggles: async () => (await import('./features/viewtoggles/register')).registerView,
  lineops: async () => (await import('./features/lineops/register')).registerLineOps,
  summary: async () => (await import('./features/summary/register')).registerSummary,
  mdtools: async () => (await import('./features/mdtools/register')).registerMdTools,
  textextract: async () => (await import('./features/textextract/register')).registerTextExtract,
  codegen: async () => (await import('./features/codegen/register')).registerCodegen,
  securitytools: async () => (await import('./features/securitytools/register')).registerSecurityTools,
  smartops: async () => (await import('./features/smartops/register')).registerSmartOps,
  completion: async () => (await import('./features/completion/register')).registerCompletion,
  palette: async () => {
    const { registerPalette } = await import('./features/palette/register');
    return (app) => void registerPalette(app);
  },
  colorchips: async () => (await import('./features/colorchips/register')).registerColorChips,
  websearch: async () => (await import('./features/websearch/register')).registerWebSearch,
  beautify: async () => (await import('./features/beautify/register')).registerBeautify,
  claudecode: async () => (await import('./features/claudecode/register')).registerClaudeCode,
  terminal: async () => (await import('./features/terminal/register')).registerTerminal,
  htmlpreview: async () => (await import('./features/htmlpreview/register')).registerHtmlPreview,
  todopanel: async () => (await import('./features/todopanel/register')).registerTodoPanel,
  hexview: async () => (await import('./features/hexview/register')).registerHexView,
  column: async () => (await import('./features/column/register')).registerColumn,
  devinspector: async () => {
    const { registerDevInspector } = await import('./features/devinspector/register');
    return (app) => void registerDevInspector(app);
  },
  localhistory: async () => {
    const { registerLocalHistory } = await import('./features/localhistory/register');
    return (app) => void registerLocalHistory(app);
  },
  snippets: async () => {
    const { registerSnippets } = await import('./features/snippets/register');
    return (app) => void registerSnippets(app);
  },
  jsontree: async () => {
    const { registerJsonTree } = await import('./features/jsontree/register');
    return (app) => void registerJsonTree(app);
  },
  csvtable: async () => {
    const { registerCsvTable } = await import('./features/csvtable/register');
    return (app) => void registerCsvTable(app);
  },
  http: async () => (await import('./features/http/register')).registerHttp,
  edittools: async () => (await import('./features/edittools/register')).registerEditTools,
  incsearch: async () => (await import('./features/incsearch/register')).registerIncSearch,
  stickyscroll: async () => (await import('./features/stickyscroll/register')).registerStickyScroll,
  projectpanels: async () => {
    const { registerProjectPanels } = await import('./features/projectpanels/register');
    return (app) => void registerProjectPanels(app, copyText);
  },
  pluginstore: async () => (await import('./features/pluginstore/register')).registerPluginStore,
  nppimport: async () => (await import('./features/nppimport/register')).registerNppImport,
  smartselect: async () => (await import('./features/smartselect/register')).registerSmartSelect,
  loganalyzer: async () => (await import('./features/loganalyzer/register')).registerLogAnalyzer,
  findinfiles: async () => (await import('./features/findinfiles/register')).registerFindInFiles,
  editorconfig: async () => (await import('./features/editorconfig/register')).registerEditorConfig,
  diagnostics: async () => {
    const { registerDiagnostics } = await import('./features/diagnostics/register');
    return (app) => void registerDiagnostics(app);
  },
  compare: async () => {
    const { registerCompare } = await import('./features/compare/register');
    return (app) => void registerCompare(app);
  },
  functionlist: async () => {
    const { registerFunctionList } = await import('./features/functionlist/register');
    return (app) => void registerFunctionList(app);
  },
  macros: async () => {
    const { registerMacros } = await import('./features/macros/register');
    // Its declared keys and menu entries stand in until its own list is read.
    return (app) => registerMacros(app).loaded;
  },
  remote: async () => (await import('./features/remote/register')).registerRemote,
  folderworkspace: async () => {
    const { registerWorkspace } = await import('./features/folderworkspace/workspace');
    return (app) => void registerWorkspace(app);
  },
  mdpreview: async () => {
    const { registerMdPreview } = await import('./features/mdpreview/register');
    return (app) => void registerMdPreview(app);
  },
  run: async () => {
    const { registerRun } = await import('./features/run/register');
    // Its declared keys and menu entries stand in until its own list is read.
    return (app) => registerRun(app).loaded;
  },
  printexport: async () => (await import('./features/printexport/register')).registerPrintExport,
  encoding: async () => (await import('./features/encoding/register')).registerEncoding,
  languagechoice: async () => (await import('./features/languagechoice/register')).registerLanguageChoice,
  monitor: async () => {
    const { registerMonitor } = await import('./features/monitor/register');
    return (app) => void registerMonitor(app);
  },
  styler: async () => (await import('./features/styler/register')).registerStyler,
  display: async () => (await import('./features/display/register')).registerViewOptions,
  bookmarks: async () => (await import('./features/bookmarks/register')).registerBookmarks,
  largefile: async () => {
    const { registerLargeFile } = await import('./features/largefile/register');
    return (app) => void registerLargeFile(app);
  },
  prefs: async () => (await import('./features/prefs/register')).registerPrefs,
  git: async () => {
    const [{ registerGit }, { COMPARE_TO_TEXT }] = await Promise.all([
      import('./features/git/register'),
      import('./features/compare/register'),
    ]);
    return (app) =>
      void registerGit(app, {
        compareToText: async (title, text) => void (await app.commands.execute(COMPARE_TO_TEXT, { title, text })),
      });
  },
};

/** Each declared feature's registration at boot: its declaration, its code on first use. */
function declaredRegistrations(): Partial<Record<FeatureName, Registration>> {
  return Object.fromEntries(
    Object.entries(featureCode).map(([name, load]) => {
      const declaration = featureDeclarations[name];
      if (!declaration) throw new Error(`feature ${name} has no contributes.json`);
      return [name, declaredFeature(declaration, load)];
    }),
  );
}

/** The declared features registered at once, their code loaded first, as before they waited for first use. */
export async function eagerRegistrations(): Promise<Partial<Record<RegistrationName, Registration>>> {
  const eager: Partial<Record<FeatureName, Registration>> = { ...registrations };
  for (const [name, load] of Object.entries(featureCode)) eager[name as FeatureName] = await load();
  return joinParts(eager);
}

/** `table` with each part's registration run right after its host's. */
function joinParts(table: Partial<Record<FeatureName, Registration>>): Partial<Record<RegistrationName, Registration>> {
  const joined: Partial<Record<FeatureName, Registration>> = { ...table };
  for (const [part, host] of Object.entries(PART_OF) as Array<[keyof typeof PART_OF, RegistrationName]>) {
    const first = joined[host];
    const second = joined[part];
    delete joined[part];
    if (!first || !second) continue;
    joined[host] = (app) => {
      const pending = first(app);
      return pending ? pending.then(() => second(app)) : second(app);
    };
  }
  return joined as Partial<Record<RegistrationName, Registration>>;
}

/** The features whose code runs at boot, not declared: each is named with its reason in `RUNS_AT_BOOT`. */
const bootCode: Partial<Record<RegistrationName, Registration>> = {
  extensions: (app) => registerExtensions(app),
  editorcommands: (app) => registerEditorCommands(app),
  languagemodes: (app) => registerLanguageModes(app),
  search: (app) => void registerSearch(app),
  themes: (app) => void registerThemes(app),
  ...frameRegistrations,
  plugins: (app) => void registerPlugins(app),
  session: async (app) => void (await registerSession(app)),
  udl: (app) => void registerUdl(app),
};

/**
 * Why each feature whose code runs at boot cannot wait: what the first screen, the restored
 * session or another feature's start needs of it. A feature that runs code at boot is named here
 * with its reason, and the list is kept short (tests/contributions/boot-code.test.ts).
 */
export const RUNS_AT_BOOT: Partial<Record<RegistrationName, string>> = {
  contextKeys: 'the computed context keys every when-clause reads from the first frame',
  extensions: 'the extension registry the switchable features declare themselves in',
  editorcommands: 'the cursor, selection and history keys of the first editor',
  file: 'New, Open and Save, and the unsaved-changes check when the window closes',
  clipboard: 'cut, copy and paste in the first editor',
  window: "the tab and window commands of the first frame, and the Encoding and Language menus' lists",
  split: 'the second view of a restored session and the scroll link the compare view uses',
  statusBarCells: 'the status bar cells of the first frame (position, encoding, line endings)',
  startupOpenRequests: 'the files the app was started with, opened as it starts',
  languagemodes: 'the editor modes and per-language defaults of the languages of the first documents',
  search: 'the search service that find in files and the palette read as they start',
  themes: 'the theme of the first frame and its per-language styles',
  plugins: 'the plugin host, which applies the installed plugins as the app starts',
  session: 'the restored session: documents, views and recent files',
  udl: 'the user-defined languages of the first documents',
};

/** The names of the features whose code runs at boot. */
export const bootCodeNames = (): string[] => Object.keys(bootCode);

const registrations: Partial<Record<FeatureName, Registration>> = {
  ...declaredRegistrations(),
  // Holds the place of a retired feature; it registers nothing.
  empty: () => undefined,
  ...bootCode,
};

export const builtInRegistrations = joinParts(registrations);

/** The registrations that exist, in the fixed order. */
export function orderedRegistrations(
  table: Partial<Record<RegistrationName, Registration>> = builtInRegistrations,
): Registration[] {
  return REGISTRATION_ORDER.flatMap((name) => (table[name] ? [table[name]] : []));
}
