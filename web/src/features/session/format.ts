// "session.json" and session files: the shape, the reader with its checks and defaults, the
// normaliser of panes and clones, and the writer with its fixed key order.
import type { PaneId } from '../../services/documents/document';

export const SESSION_VERSION = 1;
export const MAX_RANGES = 10_000;
const MAX_PATH = 4096;
const MAX_UNTITLED_NAME = 260;
const MAX_ENCODING = 64;
const MAX_LANGUAGE = 128;
const MAX_BOOKMARKS = 100_000;

export const DETECTED_BY = [
  'empty',
  'bom',
  'utf8',
  'ascii',
  'utf16Heuristic',
  'guess',
  'ansi',
  'binary',
  'override',
  'new',
] as const;
export type DetectedBy = (typeof DETECTED_BY)[number];
export type SessionEol = 'lf' | 'crlf' | 'cr';
export type SplitOrientation = 'vertical' | 'horizontal';

export interface SelectionJson {
  ranges: { anchor: number; head: number }[];
  main: number;
}

export interface DiskStatJson {
  size: number;
  mtimeMs: number;
  readonly: boolean;
}

export interface SessionDoc {
  id: string;
  path: string | null;
  untitledNumber: number | null;
  untitledName: string | null;
  encoding: string;
  bom: boolean;
  eol: SessionEol;
  languageId: string;
  languageOverride: boolean;
  readOnly: boolean;
  selection: SelectionJson;
  scrollLine: number;
  diskStat: DiskStatJson | null;
  backup: boolean;
  eolPreserved: boolean;
  mixedEol: boolean;
  detectedBy?: DetectedBy;
  metaDirty?: true;
  /** Bookmarked line numbers, ascending. */
  bookmarks?: number[];
}

export interface SessionPane {
  tabs: string[];
  active: string | null;
}

export interface SessionClone {
  pane: PaneId;
  selection: SelectionJson;
  scrollLine: number;
}

export interface SessionData {
  version: 1;
  activePane: PaneId;
  panes: Record<PaneId, SessionPane>;
  docs: SessionDoc[];
  clones?: Record<string, SessionClone>;
  splitOrientation: SplitOrientation;
}

export type SessionReadResult = { ok: true; session: SessionData; warnings: string[] } | { ok: false; error: string };

const ID_RULE = /^[A-Za-z0-9_-]{1,64}$/;

export function isValidId(id: unknown): id is string {
  return typeof id === 'string' && ID_RULE.test(id);
}

const isObject = (v: unknown): v is Record<string, unknown> => v !== null && typeof v === 'object' && !Array.isArray(v);
const isNonNegativeInt = (v: unknown): v is number => typeof v === 'number' && Number.isInteger(v) && v >= 0;
const isPositiveInt = (v: unknown): v is number => isNonNegativeInt(v) && v > 0;
const boolOr = (v: unknown, fallback: boolean): boolean => (typeof v === 'boolean' ? v : fallback);

/** An absolute local path (POSIX, drive letter or UNC) or a provider URI. */
function isAbsolutePath(path: string): boolean {
  return (
    path.startsWith('/') ||
    /^[A-Za-z]:[\\/]/.test(path) ||
    path.startsWith('\\\\') ||
    /^[A-Za-z][A-Za-z0-9+.-]+:\/\//.test(path)
  );
}

export const DEFAULT_SELECTION = (): SelectionJson => ({ ranges: [{ anchor: 0, head: 0 }], main: 0 });

export function readSelection(value: unknown): SelectionJson {
  if (!isObject(value) || !Array.isArray(value.ranges)) return DEFAULT_SELECTION();
  const ranges: SelectionJson['ranges'] = [];
  for (const range of value.ranges.slice(0, MAX_RANGES)) {
    if (isObject(range) && isNonNegativeInt(range.anchor) && isNonNegativeInt(range.head)) {
      ranges.push({ anchor: range.anchor, head: range.head });
    }
  }
  if (ranges.length === 0) return DEFAULT_SELECTION();
  const main = isNonNegativeInt(value.main) && value.main < ranges.length ? value.main : 0;
  return { ranges, main };
}

function readScrollLine(value: unknown): number {
  return isPositiveInt(value) ? value : 1;
}

function readDiskStat(value: unknown): DiskStatJson | null {
  if (!isObject(value)) return null;
  const { size, mtimeMs, readonly } = value;
  if (
    !isNonNegativeInt(size) ||
    typeof mtimeMs !== 'number' ||
    !Number.isFinite(mtimeMs) ||
    typeof readonly !== 'boolean'
  )
    return null;
  return { size, mtimeMs, readonly };
}

function boundedString(value: unknown, max: number): string | null {
  return typeof value === 'string' && value.length > 0 && value.length <= max ? value : null;
}

/** One document entry with its checks and defaults, or null when it is invalid. */
export function readDocEntry(value: unknown): SessionDoc | null {
  if (!isObject(value) || !isValidId(value.id)) return null;
  const path = value.path;
  if (
    path !== null &&
    (typeof path !== 'string' || path.length === 0 || path.length > MAX_PATH || !isAbsolutePath(path))
  )
    return null;
  const untitled = path === null;
  const eol = value.eol === 'crlf' || value.eol === 'cr' || value.eol === 'lf' ? value.eol : 'lf';
  const untitledName =
    untitled && typeof value.untitledName === 'string' && value.untitledName.length <= MAX_UNTITLED_NAME
      ? value.untitledName
      : null;
  const entry: SessionDoc = {
    id: value.id,
    path,
    untitledNumber: untitled && isPositiveInt(value.untitledNumber) ? value.untitledNumber : null,
    untitledName,
    encoding: boundedString(value.encoding, MAX_ENCODING) ?? 'utf-8',
    bom: boolOr(value.bom, false),
    eol,
    languageId: boundedString(value.languageId, MAX_LANGUAGE) ?? 'text',
    languageOverride: boolOr(value.languageOverride, false),
    readOnly: boolOr(value.readOnly, false),
    selection: readSelection(value.selection),
    scrollLine: readScrollLine(value.scrollLine),
    diskStat: untitled ? null : readDiskStat(value.diskStat),
    backup: boolOr(value.backup, false),
    eolPreserved: boolOr(value.eolPreserved, false),
    mixedEol: boolOr(value.mixedEol, false),
  };
  if ((DETECTED_BY as readonly unknown[]).includes(value.detectedBy)) entry.detectedBy = value.detectedBy as DetectedBy;
  if (value.metaDirty === true) entry.metaDirty = true;
  const bookmarks = readBookmarks(value.bookmarks);
  if (bookmarks.length > 0) entry.bookmarks = bookmarks;
  return entry;
}

/** Positive integers among the first 100,000 values, sorted and without duplicates. */
function readBookmarks(value: unknown): number[] {
  if (!Array.isArray(value)) return [];
  const lines = value
    .slice(0, MAX_BOOKMARKS)
    .filter(isPositiveInt)
    .sort((a, b) => a - b);
  return lines.filter((line, i) => i === 0 || line !== lines[i - 1]);
}

function readTabs(value: unknown): { tabs: unknown[]; active: unknown } {
  if (!isObject(value)) return { tabs: [], active: null };
  return { tabs: Array.isArray(value.tabs) ? value.tabs : [], active: value.active };
}

const PANE_IDS: readonly PaneId[] = ['main', 'sub'];

/** Checks and normalises a parsed session; errors stop it, warnings are collected. */
export function normaliseSession(value: unknown): SessionReadResult {
  if (!isObject(value)) return { ok: false, error: 'not an object' };
  if (value.version !== SESSION_VERSION) return { ok: false, error: `unsupported version ${String(value.version)}` };
  if (!Array.isArray(value.docs)) return { ok: false, error: 'missing "docs" array' };
  const warnings: string[] = [];

  const docs = new Map<string, SessionDoc>();
  const paths = new Set<string>();
  value.docs.forEach((raw, i) => {
    const entry = readDocEntry(raw);
    if (!entry) warnings.push(`docs[${i}] is invalid`);
    else if (docs.has(entry.id)) warnings.push(`docs[${i}] repeats id ${entry.id}`);
    else if (entry.path !== null && paths.has(entry.path)) warnings.push(`docs[${i}] repeats ${entry.path}`);
    else {
      docs.set(entry.id, entry);
      if (entry.path !== null) paths.add(entry.path);
    }
  });

  const rawPanes = isObject(value.panes) ? value.panes : {};
  const filePanes = { main: readTabs(rawPanes.main), sub: readTabs(rawPanes.sub) };
  const tabIds = (pane: PaneId) => filePanes[pane].tabs.filter((id): id is string => typeof id === 'string');

  const clones = new Map<string, SessionClone>();
  if (isObject(value.clones)) {
    for (const [id, raw] of Object.entries(value.clones)) {
      if (!docs.has(id) || !isObject(raw) || (raw.pane !== 'main' && raw.pane !== 'sub')) continue;
      if (!tabIds('main').includes(id) || !tabIds('sub').includes(id)) continue;
      clones.set(id, {
        pane: raw.pane,
        selection: readSelection(raw.selection),
        scrollLine: readScrollLine(raw.scrollLine),
      });
    }
  }

  const placed = new Set<string>();
  const kept: Record<PaneId, Set<string>> = { main: new Set(), sub: new Set() };
  for (const pane of PANE_IDS) {
    for (const id of tabIds(pane)) {
      if (!docs.has(id) || placed.has(id) || clones.get(id)?.pane === pane) continue;
      placed.add(id);
      kept[pane].add(id);
    }
  }
  const panes: Record<PaneId, SessionPane> = { main: { tabs: [], active: null }, sub: { tabs: [], active: null } };
  for (const pane of PANE_IDS) {
    const allowed = (id: string) => kept[pane].has(id) || (clones.get(id)?.pane === pane && placed.has(id));
    panes[pane].tabs = [...new Set(tabIds(pane).filter(allowed))];
  }
  for (const [id, clone] of clones) if (!panes[clone.pane].tabs.includes(id)) clones.delete(id);

  const orphans = [...docs.keys()].filter((id) => !placed.has(id));
  if (orphans.length > 0) {
    panes.main.tabs.push(...orphans);
    warnings.push(`${orphans.length} document(s) were not in any pane`);
  }

  if (panes.main.tabs.length === 0 && panes.sub.tabs.length > 0) {
    panes.main.tabs = panes.sub.tabs;
    panes.sub.tabs = [];
    filePanes.main.active = filePanes.sub.active;
    clones.clear();
  }

  for (const pane of PANE_IDS) {
    const active = filePanes[pane].active;
    panes[pane].active =
      typeof active === 'string' && panes[pane].tabs.includes(active) ? active : (panes[pane].tabs[0] ?? null);
  }
  const activePane: PaneId = value.activePane === 'sub' && panes.sub.tabs.length > 0 ? 'sub' : 'main';
  const splitOrientation: SplitOrientation = value.splitOrientation === 'horizontal' ? 'horizontal' : 'vertical';

  const session: SessionData = { version: 1, activePane, panes, docs: [...docs.values()], splitOrientation };
  if (clones.size > 0) session.clones = Object.fromEntries(clones);
  return { ok: true, session, warnings };
}

export function parseSession(text: string): SessionReadResult {
  let value: unknown;
  try {
    value = JSON.parse(text.charCodeAt(0) === 0xfeff ? text.slice(1) : text);
  } catch (error) {
    return { ok: false, error: `invalid JSON: ${error instanceof Error ? error.message : String(error)}` };
  }
  return normaliseSession(value);
}

/** The file text, keys in their fixed order. */
export function serialiseSession(session: SessionData): string {
  const ordered: Record<string, unknown> = {
    version: session.version,
    activePane: session.activePane,
    panes: {
      main: { tabs: session.panes.main.tabs, active: session.panes.main.active },
      sub: { tabs: session.panes.sub.tabs, active: session.panes.sub.active },
    },
    docs: session.docs.map(orderedEntry),
  };
  if (session.clones && Object.keys(session.clones).length > 0) {
    ordered.clones = Object.fromEntries(
      Object.entries(session.clones).map(([id, c]) => [
        id,
        { pane: c.pane, selection: orderedSelection(c.selection), scrollLine: c.scrollLine },
      ]),
    );
  }
  ordered.splitOrientation = session.splitOrientation;
  return `${JSON.stringify(ordered, null, 2)}\n`;
}

function orderedSelection(selection: SelectionJson): SelectionJson {
  return { ranges: selection.ranges.map((r) => ({ anchor: r.anchor, head: r.head })), main: selection.main };
}

function orderedEntry(doc: SessionDoc): Record<string, unknown> {
  const entry: Record<string, unknown> = {
    id: doc.id,
    path: doc.path,
    untitledNumber: doc.untitledNumber,
    untitledName: doc.untitledName,
    encoding: doc.encoding,
    bom: doc.bom,
    eol: doc.eol,
    languageId: doc.languageId,
    languageOverride: doc.languageOverride,
    readOnly: doc.readOnly,
    selection: orderedSelection(doc.selection),
    scrollLine: doc.scrollLine,
    diskStat: doc.diskStat
      ? { size: doc.diskStat.size, mtimeMs: doc.diskStat.mtimeMs, readonly: doc.diskStat.readonly }
      : null,
    backup: doc.backup,
    eolPreserved: doc.eolPreserved,
    mixedEol: doc.mixedEol,
  };
  if (doc.detectedBy !== undefined) entry.detectedBy = doc.detectedBy;
  if (doc.metaDirty === true) entry.metaDirty = true;
  if (doc.bookmarks && doc.bookmarks.length > 0) entry.bookmarks = [...doc.bookmarks];
  return entry;
}

/** The ids of the panes' tabs, main first, each once. */
export function paneOrder(session: SessionData): string[] {
  return [...new Set([...session.panes.main.tabs, ...session.panes.sub.tabs])];
}
