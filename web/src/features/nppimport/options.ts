// The preferences of Notepad++'s "config.xml" as settings of this editor: one rule per GUIConfig
// element, checked against the Preferences items and written in one settings update.
import type { App } from '../../services/app';
import { resolveAnsiEncoding } from '../../services/documents/encoding-labels';
import { THEME_REGISTRY } from '../../services/points/themes';
import {
  itemLabel,
  preferenceRegistry,
  type PreferenceContext,
  type PreferenceItem,
} from '../../services/preferences/model';
import type { SettingValue } from '../../services/settings';
import { t } from './common';
import type { FindHistory, GuiConfig, ScanConfig } from './scan';
import type { ReportLists } from './types';
import { readBool, readInt } from './xml-values';

export interface OptionChange {
  key: string;
  value: SettingValue;
  /** The GUIConfig name (or "History", "FindHistory") it came from. */
  source: string;
  /** Lists merged into the existing one; objects patched into it. */
  merge?: 'list' | 'patch';
}

export interface DerivedOptions {
  changes: OptionChange[];
  /** GUIConfig names without a rule. */
  unsupported: string[];
  darkMode: boolean;
}

/** Notepad++ language numbers to language ids. */
export const LANGUAGE_INDEX: Readonly<Record<number, string>> = {
  0: 'text',
  1: 'php',
  2: 'c',
  3: 'cpp',
  4: 'csharp',
  5: 'objective-c',
  6: 'java',
  7: 'rc',
  8: 'html',
  9: 'xml',
  10: 'makefile',
  11: 'pascal',
  12: 'batch',
  13: 'ini',
  16: 'asp',
  17: 'sql',
  18: 'vb-net',
  19: 'javascript',
  20: 'css',
  21: 'perl',
  22: 'python',
  23: 'lua',
  24: 'stex',
  25: 'fortran',
  26: 'shell',
  27: 'actionscript',
  28: 'nsis',
  29: 'tcl',
  30: 'lisp',
  31: 'scheme',
  32: 'assembly',
  33: 'diff',
  34: 'properties-files',
  35: 'postscript',
  36: 'ruby',
  37: 'smalltalk',
  38: 'vhdl',
  39: 'kixtart',
  40: 'autoit',
  41: 'ocaml',
  42: 'ada',
  43: 'verilog',
  44: 'octave',
  45: 'haskell',
  46: 'innosetup',
  48: 'cmake',
  49: 'yaml',
  50: 'cobol',
  51: 'gui4cli',
  52: 'd',
  53: 'powershell',
  54: 'r',
  55: 'jsp',
  56: 'coffeescript',
  57: 'json',
  58: 'javascript',
  59: 'fortran-fixed',
  60: 'baanc',
  61: 'srec',
  62: 'ihex',
  63: 'tehex',
  64: 'swift',
  65: 'asn-1',
  66: 'avisynth',
  67: 'blitzbasic',
  68: 'purebasic',
  69: 'freebasic',
  70: 'csound',
  71: 'erlang',
  72: 'escript',
  73: 'forth',
  74: 'latex',
  75: 'mmixal',
  76: 'nim',
  77: 'nncrontab',
  78: 'oscript',
  79: 'rebol',
  80: 'registry',
  81: 'rust',
  82: 'spice',
  83: 'txt2tags',
  84: 'visual-prolog',
  85: 'typescript',
  86: 'json5',
  87: 'ms-sql',
  88: 'gdscript',
  89: 'hollywood',
  90: 'go',
  91: 'raku',
  92: 'toml',
  93: 'sas',
  94: 'errorlist',
};

/** The preset search engines 1 to 5; the word searched for replaces "$(CURRENT_WORD)". */
export const SEARCH_ENGINES: readonly string[] = [
  'https://duckduckgo.com/?q=$(CURRENT_WORD)',
  'https://www.google.com/search?q=$(CURRENT_WORD)',
  'https://www.bing.com/search?q=$(CURRENT_WORD)',
  'https://search.yahoo.com/search?p=$(CURRENT_WORD)',
  'https://stackoverflow.com/search?q=$(CURRENT_WORD)',
];

const ENCODINGS: ReadonlyArray<[string, boolean]> = [
  ['ansi', false],
  ['utf-8', true],
  ['utf-16be', true],
  ['utf-16le', true],
  ['utf-8', false],
  ['utf-8', false],
  ['utf-16be', false],
  ['utf-16le', false],
];

const HISTORY_MAX = 20;

/** Labels of settings the Preferences dialog has no item for. */
const FIXED_LABELS: Readonly<Record<string, string>> = {
  'search.history': 'findHistory',
  'search.replaceHistory': 'replaceHistory',
  'findInFiles.filtersHistory': 'filtersHistory',
  'findInFiles.directoryHistory': 'directoryHistory',
  'findInFiles.options': 'findInFilesOptions',
  'view.splitOrientation': 'splitView',
  'language.compactMenu': 'compactMenu',
  'insert.dateTimeFormat': 'dateTimeFormat',
  'edit.searchEngineUrl': 'searchOnInternet',
};

type Emit = (key: string, value: SettingValue, merge?: 'list' | 'patch') => void;
type Rule = (gui: GuiConfig, emit: Emit) => void;

const bool = (gui: GuiConfig, name: string) => readBool(gui.attributes[name.toLowerCase()]);
const int = (gui: GuiConfig, name: string) => readInt(gui.attributes[name.toLowerCase()]);
const text = (gui: GuiConfig, name: string) => gui.attributes[name.toLowerCase()];
const positive = (n: number | undefined) => (n !== undefined && n > 0 ? n : undefined);

function emitIf(emit: Emit, key: string, value: SettingValue | undefined): void {
  if (value !== undefined) emit(key, value);
}

function autoDetection(value: string, emit: Emit): void {
  const v = value.trim().toLowerCase();
  if (v === 'no') {
    emit('files.autoDetect', 'off');
    return;
  }
  const all = v.endsWith('old');
  const rest = all ? v.slice(0, -3) : v;
  if (!['yes', 'auto', 'update2end', 'autoupdate2end'].includes(rest)) return;
  emit('files.autoDetect', all ? 'all' : 'active');
  emit('files.updateSilently', rest.startsWith('auto'));
  emit('files.scrollToEndAfterUpdate', rest.endsWith('2end'));
}

function primaryView(gui: GuiConfig, emit: Emit): void {
  const flags: Array<[string, string]> = [
    ['lineNumberMargin', 'editor.lineNumbers'],
    ['Wrap', 'editor.wordWrap'],
    ['whiteSpaceShow', 'editor.showWhitespace'],
    ['eolShow', 'editor.showEol'],
    ['npcShow', 'editor.showNonPrinting'],
    ['indentGuideLine', 'editor.indentGuides'],
    ['wrapSymbolShow', 'editor.wrapSymbol'],
    ['multiSelection', 'editor.multiCursor'],
  ];
  for (const [name, key] of flags) emitIf(emit, key, bool(gui, name));
  const indicator = int(gui, 'currentLineIndicator');
  if (indicator !== undefined) emit('editor.highlightActiveLine', indicator !== 0);
  else emitIf(emit, 'editor.highlightActiveLine', bool(gui, 'currentLineHilitingShow'));
  const fold = text(gui, 'folderMarkStyle');
  if (fold !== undefined && fold.trim() !== '') emit('editor.foldGutter', fold.trim().toLowerCase() !== 'none');
  const wrap = text(gui, 'lineWrapMethod')?.trim().toLowerCase();
  if (wrap === 'default' || wrap === 'aligned' || wrap === 'indent') emit('editor.wrapIndent', wrap);
  const history = int(gui, 'isChangeHistoryEnabled');
  if (history !== undefined) emit('editor.changeHistory', history !== 0);
  const edges = text(gui, 'edgeMultiColumnPos');
  if (edges !== undefined) {
    const columns = edges
      .split(/[\s,]+/)
      .map((s) => readInt(s))
      .filter((n): n is number => n !== undefined && n > 0);
    emit(
      'editor.edgeColumns',
      [...new Set(columns)].sort((a, b) => a - b),
    );
  }
  const background = bool(gui, 'isEdgeBgMode');
  if (background !== undefined) emit('editor.edgeMode', background ? 'background' : 'line');
}

function print(gui: GuiConfig, emit: Emit): void {
  emitIf(emit, 'print.lineNumbers', bool(gui, 'lineNumber'));
  const mode = int(gui, 'printOption');
  const modes = ['wysiwyg', 'invert', 'blackOnWhite', 'noBackground', 'noBackground'];
  if (mode !== undefined && mode >= 0 && mode < modes.length) emit('print.colourMode', modes[mode]!);
  for (const part of ['header', 'footer']) {
    for (const side of ['Left', 'Middle', 'Right']) emitIf(emit, `print.${part}${side}`, text(gui, `${part}${side}`));
    emitIf(emit, `print.${part}FontSize`, positive(int(gui, `${part}FontSize`)));
    const style = int(gui, `${part}FontStyle`);
    if (style !== undefined) {
      emit(`print.${part}Bold`, (style & 1) !== 0);
      emit(`print.${part}Italic`, (style & 2) !== 0);
    }
  }
  const sides = ['Top', 'Bottom', 'Left', 'Right'].map((side) => [side, int(gui, `marge${side}`)] as const);
  if (sides.some(([, n]) => n !== undefined && n > 0)) {
    for (const [side, n] of sides) if (n !== undefined && n >= 0) emit(`print.margin${side}`, n);
  }
}

const RULES: Readonly<Record<string, Rule>> = {
  tabsetting: (gui, emit) => {
    emitIf(emit, 'editor.tabSize', positive(int(gui, 'size')));
    emitIf(emit, 'editor.insertSpaces', bool(gui, 'replaceBySpace'));
  },
  backup: (gui, emit) => {
    emitIf(emit, 'backup.enabled', bool(gui, 'isSnapshotMode'));
    const ms = positive(int(gui, 'snapshotBackupTiming'));
    if (ms !== undefined) emit('backup.intervalSeconds', Math.max(1, Math.round(ms / 1000)));
  },
  rememberlastsession: (gui, emit) => emitIf(emit, 'session.remember', readBool(gui.text)),
  newdocdefaultsettings: (gui, emit) => {
    const format = int(gui, 'format');
    if (format !== undefined && format >= 0 && format <= 2) emit('newDocument.eol', ['crlf', 'cr', 'lf'][format]!);
    const encoding = int(gui, 'encoding');
    const entry = encoding !== undefined ? ENCODINGS[encoding] : undefined;
    if (entry) {
      emit('newDocument.encoding', entry[0]);
      emit('newDocument.bom', entry[1]);
    }
    const lang = int(gui, 'lang');
    if (lang !== undefined && Object.hasOwn(LANGUAGE_INDEX, lang)) emit('newDocument.language', LANGUAGE_INDEX[lang]!);
  },
  'auto-completion': (gui, emit) => {
    const action = int(gui, 'autoCAction');
    if (action === 0) emit('autocomplete.enabled', false);
    else if (action !== undefined && action >= 1 && action <= 3) {
      emit('autocomplete.enabled', true);
      emit('autocomplete.mode', ['functions', 'words', 'both'][action - 1]!);
    }
    emitIf(emit, 'autocomplete.minChars', positive(int(gui, 'triggerFromNbChar')));
    emitIf(emit, 'autocomplete.ignoreNumbers', bool(gui, 'autoCIgnoreNumbers'));
  },
  'auto-insert': (gui, emit) => {
    const names = ['parentheses', 'brackets', 'curlyBrackets', 'quotes', 'doubleQuotes'];
    const given = names.filter((n) => text(gui, n) !== undefined);
    if (given.length > 0)
      emit(
        'editor.autoCloseBrackets',
        given.some((n) => bool(gui, n) === true),
      );
  },
  maintainindent: (gui, emit) => {
    const modes: Record<string, string> = { no: 'none', yes: 'advanced', '0': 'none', '1': 'advanced', '2': 'basic' };
    const mode = modes[gui.text.toLowerCase()];
    if (mode) emit('editor.autoIndent', mode);
  },
  smarthighlight: (gui, emit) => emitIf(emit, 'editor.smartHighlight', readBool(gui.text)),
  tagsmatchhighlight: (gui, emit) => emitIf(emit, 'editor.matchTags', readBool(gui.text)),
  'auto-detection': (gui, emit) => autoDetection(gui.text, emit),
  scintillaprimaryview: primaryView,
  scintillaglobalsettings: (gui, emit) => emitIf(emit, 'editor.multiCursor', bool(gui, 'enableMultiSelection')),
  caret: (gui, emit) => {
    const rate = int(gui, 'blinkRate');
    if (rate !== undefined && rate >= 0) emit('editor.cursorBlinkRate', rate * 2);
  },
  toolbar: (gui, emit) => {
    const visible = bool(gui, 'visible');
    if (visible !== undefined) emit('view.toolbar', visible);
    else if (gui.text !== '') emit('view.toolbar', gui.text.toLowerCase() !== 'hide');
  },
  statusbar: (gui, emit) => emitIf(emit, 'view.statusBar', readBool(gui.text)),
  menubar: (gui, emit) => emitIf(emit, 'view.menuBar', readBool(gui.text)),
  scintillaviewssplitter: (gui, emit) => {
    const v = gui.text.toLowerCase();
    if (v === 'vertical' || v === 'horizontal') emit('view.splitOrientation', v);
  },
  langsexcluded: (gui, emit) => emitIf(emit, 'language.compactMenu', bool(gui, 'langMenuCompact')),
  print,
  insertdatetime: (gui, emit) => {
    const format = text(gui, 'customizedFormat');
    if (format !== undefined && format.trim() !== '') emit('insert.dateTimeFormat', format);
  },
  searchengine: (gui, emit) => {
    const choice = int(gui, 'searchEngineChoice');
    const custom = (text(gui, 'searchEngineCustom') ?? '').trim();
    if (choice === 0 && custom !== '') emit('edit.searchEngineUrl', custom);
    else if (choice !== undefined && choice >= 1 && choice <= 5)
      emit('edit.searchEngineUrl', SEARCH_ENGINES[choice - 1]!);
  },
  largefilerestriction: (gui, emit) => {
    if (bool(gui, 'isEnabled') === false) return;
    emitIf(emit, 'largeFile.restrictedThresholdMB', positive(int(gui, 'fileSizeMB')));
  },
};
const ALIASES: Readonly<Record<string, string>> = { maitainindent: 'maintainindent' };

function findHistory(history: FindHistory, emit: Emit): void {
  const lists: Array<[string[], string]> = [
    [history.find, 'search.history'],
    [history.replace, 'search.replaceHistory'],
    [history.filter, 'findInFiles.filtersHistory'],
    [history.path, 'findInFiles.directoryHistory'],
  ];
  for (const [values, key] of lists) if (values.length > 0) emit(key, values, 'list');
  const patch: Record<string, boolean> = {};
  const sub = readBool(history.attributes['fifrecuisive'] ?? history.attributes['fifrecursive']);
  if (sub !== undefined) patch['inSubfolders'] = sub;
  const hidden = readBool(history.attributes['fifinhiddenfolder']);
  if (hidden !== undefined) patch['inHiddenFolders'] = hidden;
  if (Object.keys(patch).length > 0) emit('findInFiles.options', patch, 'patch');
}

/** The setting changes "config.xml" asks for; a later value for a setting replaces an earlier one. */
export function deriveOptions(config: ScanConfig): DerivedOptions {
  const byKey = new Map<string, OptionChange>();
  const unsupported: string[] = [];
  let darkMode = false;
  const emitter =
    (source: string): Emit =>
    (key, value, merge) => {
      byKey.delete(key);
      byKey.set(key, { key, value, source, ...(merge ? { merge } : {}) });
    };
  for (const gui of config.gui) {
    const name = gui.name.toLowerCase();
    if (name === 'stylertheme') continue;
    if (name === 'darkmode') {
      darkMode = bool(gui, 'enable') === true;
      continue;
    }
    const rule = RULES[ALIASES[name] ?? name];
    if (rule) rule(gui, emitter(gui.name));
    else if (!unsupported.includes(gui.name)) unsupported.push(gui.name);
  }
  if (config.historyMax !== undefined) emitter('History')('recentFiles.max', config.historyMax);
  if (config.findHistory) findHistory(config.findHistory, emitter('FindHistory'));
  return { changes: [...byKey.values()], unsupported, darkMode };
}

/** The number of changes whose setting exists, with the dark mode when themes can be chosen. */
export function countOptions(app: App, derived: DerivedOptions): number {
  const known = derived.changes.filter((c) => app.settings.getDefault(c.key) !== undefined).length;
  return known + (derived.darkMode && app.settings.getDefault('theme.id') !== undefined ? 1 : 0);
}

function mergeList(existing: unknown, imported: readonly string[]): string[] {
  const out: string[] = [];
  const base = Array.isArray(existing) ? existing.filter((v): v is string => typeof v === 'string') : [];
  for (const v of [...base, ...imported]) if (!out.includes(v)) out.push(v);
  return out.slice(0, HISTORY_MAX);
}

/** Writes the accepted changes in one settings update and reports every change. */
export function applyOptions(app: App, derived: DerivedOptions, lists: ReportLists): void {
  const ctx: PreferenceContext = { app, themes: null };
  const items = new Map<string, PreferenceItem>(
    preferenceRegistry(app)
      .items()
      .map((i) => [i.key, i]),
  );
  const label = (key: string) => {
    const item = items.get(key);
    if (item) return itemLabel(item, ctx);
    const fixed = FIXED_LABELS[key];
    return fixed ? t(app, `options.label.${fixed}`) : key;
  };
  const updates: Record<string, SettingValue> = {};
  const skip = (change: OptionChange, reason: string) =>
    lists.skipped.push({ text: `${label(change.key)}: ${String(change.value)}`, detail: reason });

  for (const change of derived.changes) {
    const { key, source } = change;
    if (app.settings.getDefault(key) === undefined) {
      lists.unsupported.push({ text: `${label(key)} (${source})`, detail: t(app, 'options.noSetting') });
      continue;
    }
    const item = items.get(key);
    let value = change.value;
    if (key === 'newDocument.language' && typeof value === 'string' && !app.languages.get(value)) {
      skip(change, t(app, 'options.unknownLanguage', { value }));
      continue;
    }
    if (key === 'newDocument.encoding' && typeof value === 'string') {
      if (value === 'ansi')
        value = resolveAnsiEncoding(app.settings.get('files.ansiEncoding'), app.i18n.locale, app.encodings);
      const encoding = value as string;
      if (!app.encodings.some((e) => e.id.toLowerCase() === encoding.toLowerCase())) {
        skip(change, t(app, 'options.unknownEncoding', { value: encoding }));
        continue;
      }
    }
    if (typeof value === 'number' && item && (item.min !== undefined || item.max !== undefined)) {
      if ((item.min !== undefined && value < item.min) || (item.max !== undefined && value > item.max)) {
        skip(change, t(app, 'options.outside', { value, min: item.min ?? '', max: item.max ?? '' }));
        continue;
      }
    }
    if (Array.isArray(value) && item?.kind === 'numberList') {
      const inRange = (value as number[]).filter(
        (n) => (item.min === undefined || n >= item.min) && (item.max === undefined || n <= item.max),
      );
      value = item.maxItems !== undefined ? inRange.slice(0, item.maxItems) : inRange;
    }
    if (change.merge === 'list') value = mergeList(app.settings.get(key), value as string[]);
    if (change.merge === 'patch') {
      const existing = app.settings.get<unknown>(key);
      const base = existing && typeof existing === 'object' && !Array.isArray(existing) ? existing : {};
      value = { ...(base as Record<string, SettingValue>), ...(value as Record<string, SettingValue>) };
    }
    updates[key] = value;
    lists.imported.push({ text: `${label(key)}: ${shownValue(app, key, value, item, ctx)}`, detail: source });
  }
  if (
    derived.darkMode &&
    app.settings.getDefault('theme.id') !== undefined &&
    app.service(THEME_REGISTRY)?.get('dark')
  ) {
    updates['theme.id'] = 'dark';
    lists.imported.push({ text: t(app, 'options.darkMode'), detail: 'DarkMode' });
  }
  if (derived.unsupported.length > 0) {
    lists.unsupported.push({
      text: t(app, 'options.unsupported', { count: derived.unsupported.length }),
      detail: derived.unsupported.join(', '),
    });
  }
  if (Object.keys(updates).length > 0) app.settings.setMany(updates);
}

function shownValue(
  app: App,
  key: string,
  value: SettingValue,
  item: PreferenceItem | undefined,
  ctx: PreferenceContext,
): string {
  if (typeof value === 'boolean') return t(app, value ? 'options.on' : 'options.off');
  if (Array.isArray(value)) return t(app, 'options.entries', { count: value.length });
  if (key === 'view.splitOrientation')
    return t(app, value === 'vertical' ? 'options.sideBySide' : 'options.aboveEachOther');
  if (value === '') return t(app, 'options.empty');
  if (key === 'newDocument.language' && typeof value === 'string') return app.languages.get(value)?.name ?? value;
  if (typeof value === 'string' && item?.options) {
    const option = item.options(ctx).find((o) => o.value === value);
    if (option) return option.label;
  }
  if (value !== null && typeof value === 'object') return JSON.stringify(value);
  return String(value);
}
