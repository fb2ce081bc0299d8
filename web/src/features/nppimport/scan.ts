// Scanning a Notepad++ settings folder: which files it holds, read and parsed one by one, with
// the files that could not be used as problems.
import type { App } from '../../services/app';
import type { NppParserImport, NppParserLike } from '../../services/points/functionlist';
import type { NppStyleFiles } from '../../services/points/npp-styles';
import type { UdlDefinitionLike, UdlStore } from '../../services/points/udl';
import type { NppAction, NppKey, NppShortcutsInput } from './types';
import {
  attr,
  child,
  children,
  descendants,
  fileNameOf,
  isAbsolutePath,
  parseXml,
  readBool,
  readInt,
} from './xml-values';
import { DOCUMENTS, FILES } from '../../services/backend-domains';

export const MAX_SETTINGS_FILE = 16 * 1024 * 1024;

export interface ScanEntry {
  name: string;
  path: string;
  kind: 'file' | 'dir' | 'symlink';
  targetKind?: 'file' | 'dir' | 'symlink';
  size?: number;
}

/** How the scan reaches files. */
export interface ScanFs {
  /** The folder's entries sorted by name; empty when it cannot be listed. */
  list(path: string): Promise<ScanEntry[]>;
  /** The file's text; throws an error with a `code` ("tooLarge" above the limit). */
  read(path: string): Promise<string>;
  isFile(path: string): Promise<boolean>;
}

export interface ScanReaders {
  styles?: NppStyleFiles | undefined;
  udl?: UdlStore | undefined;
  parsers?: NppParserImport | undefined;
}

export type ProblemCode = 'tooLarge' | 'unreadable' | 'invalid';
export interface ScanProblem {
  file: string;
  code: ProblemCode;
  detail: string;
}

export interface ScanTheme {
  path: string;
  /** The path relative to the folder (the full path for a theme outside it). */
  file: string;
  /** The parsed style file; null when no style reader is available. */
  data: unknown;
  stylers: boolean;
}

export interface ScanUdl {
  file: string;
  definitions: UdlDefinitionLike[];
}

export interface ParserOverride {
  udl?: string;
  langId?: number;
}

export interface ScanParsers {
  file: string;
  parsers: NppParserLike[];
  override?: ParserOverride;
}

export interface GuiConfig {
  name: string;
  /** By lower-case attribute name. */
  attributes: Record<string, string>;
  text: string;
}

export interface FindHistory {
  find: string[];
  replace: string[];
  filter: string[];
  path: string[];
  attributes: Record<string, string>;
}

export interface ScanConfig {
  gui: GuiConfig[];
  historyMax?: number;
  findHistory?: FindHistory;
}

export interface SessionFile {
  path: string;
  unsaved: boolean;
}

export interface ScanSession {
  files: SessionFile[];
  /** The file at the active view's active index. */
  active?: string;
  /** The files that exist, once each. */
  existing: string[];
}

export interface ScanResult {
  folder: string;
  themes: ScanTheme[];
  udl: ScanUdl[];
  parsers: ScanParsers[];
  shortcuts?: NppShortcutsInput;
  config?: ScanConfig;
  session?: ScanSession;
  activeTheme?: string;
  missingTheme?: string;
  problems: ScanProblem[];
}

const lower = (s: string) => s.toLowerCase();
const isFileEntry = (e: ScanEntry) => e.kind === 'file' || (e.kind === 'symlink' && e.targetKind === 'file');
const isDirEntry = (e: ScanEntry) => e.kind === 'dir' || (e.kind === 'symlink' && e.targetKind === 'dir');
const isXml = (name: string) => /\.xml$/i.test(name);
const messageOf = (error: unknown) => (error instanceof Error ? error.message : String(error));
const codeOf = (error: unknown) =>
  error && typeof error === 'object' && 'code' in error ? String((error as { code: unknown }).code) : '';

class Scanner {
  readonly problems: ScanProblem[] = [];
  constructor(private readonly fs: ScanFs) {}

  async list(path: string): Promise<ScanEntry[]> {
    try {
      return await this.fs.list(path);
    } catch {
      return [];
    }
  }

  /** The text of a file, or null with its problem recorded. */
  async read(entry: { path: string; size?: number }, file: string): Promise<string | null> {
    if ((entry.size ?? 0) > MAX_SETTINGS_FILE) {
      this.problems.push({ file, code: 'tooLarge', detail: '' });
      return null;
    }
    try {
      return await this.fs.read(entry.path);
    } catch (error) {
      if (codeOf(error) === 'tooLarge') this.problems.push({ file, code: 'tooLarge', detail: '' });
      else this.problems.push({ file, code: 'unreadable', detail: messageOf(error) });
      return null;
    }
  }

  invalid(file: string, detail: string): void {
    this.problems.push({ file, code: 'invalid', detail });
  }

  /** Reads and parses an XML file; null with its problem recorded. */
  async xml(entry: { path: string; size?: number }, file: string): Promise<Document | null> {
    const text = await this.read(entry, file);
    if (text === null) return null;
    try {
      return parseXml(text);
    } catch (error) {
      this.invalid(file, messageOf(error));
      return null;
    }
  }
}

const findFile = (entries: ScanEntry[], name: string) =>
  entries.find((e) => isFileEntry(e) && lower(e.name) === lower(name));
const findDir = (entries: ScanEntry[], name: string) =>
  entries.find((e) => isDirEntry(e) && lower(e.name) === lower(name));

function readConfig(doc: Document): ScanConfig {
  const gui: GuiConfig[] = [];
  for (const element of descendants(doc, 'GUIConfig')) {
    const name = (attr(element, 'name') ?? '').trim();
    if (name === '') continue;
    const attributes: Record<string, string> = {};
    for (const a of [...element.attributes]) if (lower(a.name) !== 'name') attributes[lower(a.name)] = a.value;
    gui.push({ name, attributes, text: (element.textContent ?? '').trim() });
  }
  const config: ScanConfig = { gui };
  const history = descendants(doc, 'History')[0];
  const max = history ? readInt(attr(history, 'nbMaxFile')) : undefined;
  if (max !== undefined) config.historyMax = max;
  const find = descendants(doc, 'FindHistory')[0];
  if (find) {
    const names = (tag: string) =>
      children(find, tag)
        .map((e) => attr(e, 'name'))
        .filter((v): v is string => v !== undefined && v !== '');
    const attributes: Record<string, string> = {};
    for (const a of [...find.attributes]) attributes[lower(a.name)] = a.value;
    config.findHistory = {
      find: names('Find'),
      replace: names('Replace'),
      filter: names('Filter'),
      path: names('Path'),
      attributes,
    };
  }
  return config;
}

function keyOf(element: Element): NppKey {
  return {
    ctrl: readBool(attr(element, 'Ctrl')) ?? false,
    alt: readBool(attr(element, 'Alt')) ?? false,
    shift: readBool(attr(element, 'Shift')) ?? false,
    key: readInt(attr(element, 'Key')) ?? 0,
  };
}

export function readShortcuts(doc: Document): NppShortcutsInput {
  const section = (name: string) => descendants(doc, name)[0];
  const internal = children(section('InternalCommands'), 'Shortcut').flatMap((e) => {
    const id = readInt(attr(e, 'id')) ?? 0;
    return id > 0 ? [{ id, ...keyOf(e) }] : [];
  });
  const scintilla = children(section('ScintillaKeys'), 'ScintKey').flatMap((e) => {
    const sciId = readInt(attr(e, 'ScintID')) ?? 0;
    if (sciId <= 0) return [];
    return [
      {
        sciId,
        menuCmdId: readInt(attr(e, 'menuCmdID')) ?? 0,
        keys: [keyOf(e), ...children(e, 'NextKey').map(keyOf)],
      },
    ];
  });
  const macros = children(section('Macros'), 'Macro').flatMap((e) => {
    const name = (attr(e, 'name') ?? '').trim();
    if (name === '') return [];
    const actions = children(e, 'Action').map((a): NppAction => ({
      type: readInt(attr(a, 'type')) ?? 0,
      message: readInt(attr(a, 'message')) ?? 0,
      wParam: readInt(attr(a, 'wParam')) ?? 0,
      lParam: readInt(attr(a, 'lParam')) ?? 0,
      sParam: attr(a, 'sParam') ?? '',
    }));
    return [{ name, keys: keyOf(e), actions }];
  });
  const commands = children(section('UserDefinedCommands'), 'Command').flatMap((e) => {
    const name = (attr(e, 'name') ?? '').trim();
    const command = (e.textContent ?? '').trim();
    return name !== '' && command !== '' ? [{ name, keys: keyOf(e), command }] : [];
  });
  const pluginCommands = children(section('PluginCommands'), 'PluginCommand').length;
  return { internal, scintilla, macros, commands, pluginCommands };
}

async function readSession(doc: Document, fs: ScanFs): Promise<ScanSession> {
  const session = descendants(doc, 'Session')[0] ?? doc.documentElement;
  const activeView = readInt(attr(session, 'activeView')) === 1 ? 1 : 0;
  const files: SessionFile[] = [];
  let active: string | undefined;
  ['main', 'sub'].forEach((view, index) => {
    const holder = child(session, `${view}View`);
    const list = children(holder, 'File')
      .map((f) => (attr(f, 'filename') ?? '').trim())
      .filter((p) => p !== '');
    if (holder && index === activeView) {
      const at = readInt(attr(holder, 'activeIndex'));
      if (at !== undefined && at >= 0 && at < list.length) active = list[at];
    }
    for (const path of list) files.push({ path, unsaved: !isAbsolutePath(path) });
  });
  const existing: string[] = [];
  for (const { path, unsaved } of files) {
    if (unsaved || existing.includes(path)) continue;
    if (await fs.isFile(path).catch(() => false)) existing.push(path);
  }
  return { files, existing, ...(active !== undefined ? { active } : {}) };
}

/** "overridemap.xml": per parser file name (lower case), a user-defined language or a language index. */
function readOverrides(doc: Document): Map<string, ParserOverride> {
  const out = new Map<string, ParserOverride>();
  for (const e of descendants(doc, 'association')) {
    const id = (attr(e, 'id') ?? '').trim();
    if (id === '') continue;
    const udl = (attr(e, 'userDefinedLangName') ?? '').trim();
    const langId = readInt(attr(e, 'langID'));
    if (udl !== '') out.set(lower(id), { udl });
    else if (langId !== undefined && langId >= 0) out.set(lower(id), { langId });
  }
  return out;
}

export async function scanFolder(folder: string, fs: ScanFs, readers: ScanReaders): Promise<ScanResult> {
  const scanner = new Scanner(fs);
  const top = await scanner.list(folder);
  const subfolderXml = async (name: string) => {
    const dir = findDir(top, name);
    if (!dir) return [];
    const entries = await scanner.list(dir.path);
    return entries
      .filter((e) => isFileEntry(e) && isXml(e.name))
      .map((e) => ({ entry: e, file: `${dir.name}/${e.name}` }));
  };
  const result: ScanResult = { folder, themes: [], udl: [], parsers: [], problems: scanner.problems };

  // config.xml
  const configEntry = findFile(top, 'config.xml');
  if (configEntry) {
    const doc = await scanner.xml(configEntry, configEntry.name);
    if (doc) result.config = readConfig(doc);
  }

  // Themes: stylers.xml, then the "themes" folder.
  const readTheme = async (entry: { path: string; size?: number }, file: string, stylers: boolean) => {
    const text = await scanner.read(entry, file);
    if (text === null) return undefined;
    let data: unknown = null;
    if (readers.styles) {
      const parsed = readers.styles.parse(text);
      if (!parsed.ok) {
        scanner.invalid(file, parsed.message);
        return undefined;
      }
      data = parsed.value;
    } else {
      try {
        parseXml(text);
      } catch (error) {
        scanner.invalid(file, messageOf(error));
        return undefined;
      }
    }
    const theme: ScanTheme = { path: entry.path, file, data, stylers };
    result.themes.push(theme);
    return theme;
  };
  const stylersEntry = findFile(top, 'stylers.xml');
  const stylers = stylersEntry ? await readTheme(stylersEntry, stylersEntry.name, true) : undefined;
  for (const { entry, file } of await subfolderXml('themes')) await readTheme(entry, file, false);
  const styler = result.config?.gui.find((g) => lower(g.name) === 'stylertheme');
  const inUse = (styler?.attributes['path'] ?? '').trim();
  if (inUse === '' || lower(fileNameOf(inUse)) === 'stylers.xml') {
    if (stylers) result.activeTheme = stylers.file;
  } else {
    const name = lower(fileNameOf(inUse));
    const same = result.themes.find((t) => !t.stylers && lower(fileNameOf(t.file)) === name);
    if (same) result.activeTheme = same.file;
    else if (isAbsolutePath(inUse) && isXml(inUse) && (await fs.isFile(inUse).catch(() => false))) {
      const extra = await readTheme({ path: inUse }, inUse, false);
      if (extra) result.activeTheme = extra.file;
      else result.missingTheme = inUse;
    } else result.missingTheme = inUse;
  }

  // User-defined languages: the "userDefineLangs" folder, then "userDefineLang.xml".
  const udlFiles = await subfolderXml('userDefineLangs');
  const single = findFile(top, 'userDefineLang.xml');
  if (single) udlFiles.push({ entry: single, file: single.name });
  for (const { entry, file } of udlFiles) {
    const text = await scanner.read(entry, file);
    if (text === null) continue;
    const defaultName = fileNameOf(file).replace(/\.xml$/i, '');
    if (readers.udl) {
      const read = await readers.udl.read(text, defaultName);
      if (read.error !== undefined) scanner.invalid(file, read.error);
      else if (read.definitions.length > 0) result.udl.push({ file, definitions: read.definitions });
    } else {
      try {
        const doc = parseXml(text);
        const definitions = descendants(doc, 'UserLang').map((e) => ({
          name: (attr(e, 'name') ?? '').trim() || defaultName,
        }));
        if (definitions.length > 0) result.udl.push({ file, definitions });
      } catch (error) {
        scanner.invalid(file, messageOf(error));
      }
    }
  }

  // Function-list parsers: the "functionList" folder with its override map, then "functionList.xml".
  const parserFiles = await subfolderXml('functionList');
  let overrides = new Map<string, ParserOverride>();
  const mapAt = parserFiles.findIndex((p) => lower(p.entry.name) === 'overridemap.xml');
  if (mapAt >= 0) {
    const [map] = parserFiles.splice(mapAt, 1);
    const doc = await scanner.xml(map!.entry, map!.file);
    if (doc) overrides = readOverrides(doc);
  }
  const parserList = parserFiles.map((p) => ({ ...p, inFolder: true }));
  const singleParsers = findFile(top, 'functionList.xml');
  if (singleParsers) parserList.push({ entry: singleParsers, file: singleParsers.name, inFolder: false });
  for (const { entry, file, inFolder } of parserList) {
    const text = await scanner.read(entry, file);
    if (text === null) continue;
    if (!readers.parsers) {
      try {
        parseXml(text);
      } catch (error) {
        scanner.invalid(file, messageOf(error));
      }
      continue;
    }
    const read = await readers.parsers.read(text, entry.path);
    if (read.parsers.length === 0) {
      scanner.invalid(file, read.detail || read.error || 'no parser');
      continue;
    }
    const override = inFolder
      ? (overrides.get(lower(entry.name)) ?? overrides.get(lower(entry.name.replace(/\.xml$/i, ''))))
      : undefined;
    result.parsers.push({ file, parsers: read.parsers, ...(override ? { override } : {}) });
  }

  // shortcuts.xml
  const shortcutsEntry = findFile(top, 'shortcuts.xml');
  if (shortcutsEntry) {
    const doc = await scanner.xml(shortcutsEntry, shortcutsEntry.name);
    if (doc) result.shortcuts = readShortcuts(doc);
  }

  // session.xml
  const sessionEntry = findFile(top, 'session.xml');
  if (sessionEntry) {
    const doc = await scanner.xml(sessionEntry, sessionEntry.name);
    if (doc) result.session = await readSession(doc, fs);
  }
  return result;
}

/** The scan's file access through the back end: sorted listings and documents read with a size limit. */
export function appScanFs(app: App): ScanFs {
  const collator = new Intl.Collator('en', { sensitivity: 'base' });
  return {
    list: async (path) => {
      const entries = await app.service(FILES).listDir(path);
      return [...entries].sort((a, b) => collator.compare(a.name, b.name));
    },
    read: async (path) =>
      (await app.service(DOCUMENTS).openFile(path, { ...app.docs.openOptions(), maxSize: MAX_SETTINGS_FILE })).text,
    isFile: async (path) => {
      const stat = await app
        .service(DOCUMENTS)
        .stat(path)
        .catch(() => null);
      return stat !== null && stat.isDir !== true;
    },
  };
}
