// Start-up restore: the documents, panes and clones of "session.json", unsaved text from the
// backups, and recovery of backups when there is no usable session.
import { Text } from '@codemirror/state';
import type { App } from '../../services/app';
import type { Document, PaneId } from '../../services/documents/document';
import type { FileStat } from '../../services/documents/deps';
import { firstLineOf } from '../../services/documents/model';
import { fileNameOf, isUri } from '../../services/documents/paths';
import { BackendError } from '../../backend/errors';
import { applyViewState } from './capture';
import { BACKUP_DIR, backupIdOf, backupName, type BackupManager } from './backups';
import { paneOrder, parseSession, type SessionData, type SessionDoc } from './format';
import { recentKey } from './recent-format';
import { SESSION_FILE } from './store';
import { CONFIG } from '../../services/backend-domains';

export type RestoreApp = Pick<App, 'service' | 'docs' | 'settings' | 'languages' | 'notifications' | 't' | 'os'>;

export interface RestoreContext {
  app: RestoreApp;
  backups: BackupManager;
  backupsActive(): boolean;
  /**
   * The entries of the documents restored without their text, kept until it is read: their
   * selection, top line and bookmarks wait for it, and the session keeps them meanwhile.
   */
  pendingEntries: WeakMap<Document, SessionDoc>;
}

const PANE_IDS: readonly PaneId[] = ['main', 'sub'];

async function readOrNull(app: RestoreApp, name: string): Promise<string | null> {
  try {
    return await app.service(CONFIG).configRead(name);
  } catch {
    return null;
  }
}

async function listBackups(app: RestoreApp): Promise<string[]> {
  try {
    return await app.service(CONFIG).configList(BACKUP_DIR);
  } catch (error) {
    console.error('[vantorel] could not list backups', error);
    return [];
  }
}

async function deleteBackupFile(app: RestoreApp, fileName: string): Promise<void> {
  try {
    await app.service(CONFIG).configDelete(`${BACKUP_DIR}/${fileName}`);
  } catch (error) {
    console.error('[vantorel] could not delete backup', error);
  }
}

/** Entries keep a positive number not used before them; the rest get the smallest free ones. */
export function renumberUntitled(docs: readonly SessionDoc[]): Map<string, number> {
  const result = new Map<string, number>();
  const used = new Set<number>();
  const pending: string[] = [];
  for (const entry of docs) {
    if (entry.path !== null) continue;
    const n = entry.untitledNumber;
    if (n !== null && n > 0 && !used.has(n)) {
      used.add(n);
      result.set(entry.id, n);
    } else pending.push(entry.id);
  }
  let next = 1;
  for (const id of pending) {
    while (used.has(next)) next++;
    used.add(next);
    result.set(id, next);
  }
  return result;
}

interface Restored {
  doc: Document;
  fromBackup: boolean;
  missing: boolean;
  changed: boolean;
}

/** The document's settings as the session saved them; a language no longer known is detected anew. */
function savedMeta(ctx: RestoreContext, entry: SessionDoc, detectLanguage: () => string) {
  const known = ctx.app.languages.get(entry.languageId) !== undefined;
  return {
    encoding: entry.encoding,
    bom: entry.bom,
    eol: entry.eol,
    eolPreserved: entry.eolPreserved,
    mixedEol: entry.mixedEol,
    detectedBy: entry.detectedBy ?? 'new',
    languageId: known ? entry.languageId : detectLanguage(),
    languageOverride: known && entry.languageOverride,
    readOnly: entry.readOnly,
  };
}

/**
 * A document restored without its text: a remote file, read when it is first shown (its site
 * connects then, with its questions), or a file whose read failed now (`error`), kept so that it
 * can be tried again.
 */
function restorePending(ctx: RestoreContext, entry: SessionDoc, path: string, error: unknown): Restored {
  const { docs } = ctx.app;
  const doc = docs.createDocument({
    id: entry.id,
    path,
    stat: entry.diskStat ? { ...entry.diskStat } : null,
    meta: savedMeta(ctx, entry, () => ctx.app.languages.detect(path).id),
    pending: {
      state: error === undefined ? 'waiting' : 'failed',
      error: error ?? null,
      encoding: entry.detectedBy === 'override' ? entry.encoding : null,
    },
  });
  ctx.pendingEntries.set(doc, entry);
  return { doc, fromBackup: false, missing: false, changed: false };
}

function statMatches(stat: FileStat, saved: SessionDoc['diskStat']): boolean {
  return saved === null || (stat.size === saved.size && stat.mtimeMs === saved.mtimeMs);
}

async function restoreFromBackup(
  ctx: RestoreContext,
  entry: SessionDoc,
  text: string,
  untitledNumber: number | null,
): Promise<Restored> {
  const { docs, languages } = ctx.app;
  let stat: FileStat | null = null;
  let missing = false;
  let changed = false;
  let savedText: string | null = entry.path === null ? '' : null;
  if (entry.path !== null && !isUri(entry.path)) {
    try {
      stat = await docs.statPath(entry.path);
      if (!stat) missing = true;
      else if (!statMatches(stat, entry.diskStat)) changed = true;
    } catch {
      // An unreadable status reads as neither missing nor changed.
    }
    if (!missing) {
      try {
        savedText = (await docs.readFile(entry.path, docs.openOptions(entry.encoding))).text;
      } catch {
        savedText = null;
      }
    }
  }
  const doc = docs.createDocument({
    id: entry.id,
    path: entry.path,
    text,
    untitledName: entry.path === null ? entry.untitledName : null,
    stat: entry.diskStat ? { ...entry.diskStat } : null,
    meta: {
      ...savedMeta(ctx, entry, () => languages.detect(entry.path, firstLineOf(text)).id),
      fileReadOnly: stat?.readonly === true,
    },
  });
  if (entry.path === null) doc.untitledNumber = untitledNumber;
  doc.savedDoc = Text.of((savedText ?? '').split('\n'));
  doc.restoredDirty = true;
  doc.metaDirty = entry.metaDirty === true || (entry.path !== null && savedText === null);
  if (missing) doc.diskState = 'missing';
  return { doc, fromBackup: true, missing, changed };
}

/**
 * A local file read again; null when it no longer exists. One that cannot be read keeps its tab,
 * as a document to read later.
 */
async function restoreFromFile(ctx: RestoreContext, entry: SessionDoc, path: string): Promise<Restored | null> {
  const { docs, languages } = ctx.app;
  const encoding = entry.detectedBy === 'override' ? entry.encoding : null;
  const language = entry.languageOverride && languages.get(entry.languageId) ? entry.languageId : undefined;
  const request = { path, readOnly: entry.readOnly, ...(language ? { language } : {}) };
  const paged = async (): Promise<Document> => {
    const handle = await docs.loadPagedDocument(path, encoding);
    return docs.createPagedDocument(handle, {
      id: entry.id,
      readOnly: entry.readOnly,
      language: language ?? languages.detect(path).id,
      languageOverride: language !== undefined,
    });
  };
  try {
    const stat = await docs.statPath(path);
    if (!stat) return null;
    if (docs.largeFileModeFor(stat.size) === 'paged')
      return { doc: await paged(), fromBackup: false, missing: false, changed: false };
    try {
      const opened = await docs.readFile(path, docs.openOptions(encoding));
      return {
        doc: await docs.createFromFile(path, opened, request, entry.id),
        fromBackup: false,
        missing: false,
        changed: false,
      };
    } catch (error) {
      if (BackendError.from(error).code !== 'tooLarge') throw error;
      return { doc: await paged(), fromBackup: false, missing: false, changed: false };
    }
  } catch (error) {
    return restorePending(ctx, entry, path, error);
  }
}

/** Restores "session.json" and the backups; the start-up task of order 10. */
export async function restoreSession(ctx: RestoreContext): Promise<void> {
  const { app } = ctx;
  let text: string | null = null;
  try {
    text = await app.service(CONFIG).configRead(SESSION_FILE);
  } catch (error) {
    console.error('[vantorel] could not read session.json', error);
  }
  const listing = await listBackups(app);
  if (text === null) {
    await recoverBackups(ctx, listing);
    return;
  }
  const read = parseSession(text);
  if (!read.ok) {
    console.error(`[vantorel] ignoring invalid session.json: ${read.error}`);
    await recoverBackups(ctx, listing);
    return;
  }
  for (const warning of read.warnings) console.warn(`[vantorel] session.json: ${warning}`);
  await restoreFrom(ctx, read.session, listing);
}

async function restoreFrom(ctx: RestoreContext, session: SessionData, listing: string[]): Promise<void> {
  const { app } = ctx;
  const { docs } = app;
  const numbers = renumberUntitled(session.docs);
  const entries = new Map(session.docs.map((e) => [e.id, e]));
  const listed = new Set(listing);
  const backupsEnabled = app.settings.get('backup.enabled') !== false;
  const handledPaths = new Set<string>();
  const openKeys = () => new Set(docs.all().flatMap((d) => (d.path === null ? [] : [recentKey(d.path, app.os)])));
  const restored = new Map<string, Restored>();

  for (const id of paneOrder(session)) {
    const entry = entries.get(id)!;
    if (docs.get(id)) continue;
    if (entry.path !== null) {
      const key = recentKey(entry.path, app.os);
      if (handledPaths.has(key) || openKeys().has(key)) continue;
      handledPaths.add(key);
    }
    try {
      const wantsBackup = entry.backup || (backupsEnabled && listed.has(`${id}.txt`));
      const backupText = wantsBackup ? await readOrNull(app, backupName(id)) : null;
      let result: Restored | null;
      if (backupText !== null) result = await restoreFromBackup(ctx, entry, backupText, numbers.get(id) ?? null);
      else if (entry.path === null) result = null;
      else if (isUri(entry.path)) result = restorePending(ctx, entry, entry.path, undefined);
      else result = await restoreFromFile(ctx, entry, entry.path);
      if (!result) continue;
      if (!result.doc.paged && !result.doc.pending)
        applyViewState(result.doc.primary, entry.selection, entry.scrollLine, entry.bookmarks);
      restored.set(id, result);
    } catch (error) {
      console.error(`[vantorel] could not restore ${entry.path ?? id}`, error);
      // Its tab stays, to be tried again; only a document that cannot even be made is dropped.
      if (entry.path !== null && !restored.has(id) && !docs.get(id)) {
        try {
          restored.set(id, restorePending(ctx, entry, entry.path, error));
        } catch (again) {
          console.error(`[vantorel] could not restore ${entry.path}`, again);
        }
      }
    }
  }

  const orientation = app.settings.get('view.splitOrientation') === 'horizontal' ? 'horizontal' : 'vertical';
  if (session.splitOrientation !== orientation) app.settings.set('view.splitOrientation', session.splitOrientation);

  place(ctx, session, restored);
  await settleBackupFiles(ctx, listing, entries, restored);
  warnAboutDisk(app, [...restored.values()]);
}

function place(ctx: RestoreContext, session: SessionData, restored: Map<string, Restored>): void {
  const { docs } = ctx.app;
  const clones = session.clones ?? {};
  const lists: Record<PaneId, string[]> = {
    main: session.panes.main.tabs.filter((id) => restored.has(id)),
    sub: session.panes.sub.tabs.filter((id) => restored.has(id)),
  };
  const active: Record<PaneId, string | null> = { main: null, sub: null };
  for (const pane of PANE_IDS) {
    const wanted = session.panes[pane].active;
    active[pane] = wanted !== null && lists[pane].includes(wanted) ? wanted : (lists[pane][0] ?? null);
  }
  let activePane = session.activePane;
  let useClones = true;
  if (lists.main.length === 0 && lists.sub.length > 0) {
    lists.main = lists.sub;
    lists.sub = [];
    active.main = active.sub;
    active.sub = null;
    activePane = 'main';
    useClones = false;
  }
  if (lists[activePane].length === 0) activePane = 'main';

  docs.batch(() => {
    const isClone = (id: string, pane: PaneId) => useClones && clones[id]?.pane === pane;
    for (const pane of PANE_IDS) {
      for (const id of lists[pane]) if (!isClone(id, pane)) docs.add(restored.get(id)!.doc, pane, false);
    }
    for (const pane of PANE_IDS) {
      lists[pane].forEach((id, index) => {
        if (!isClone(id, pane)) return;
        const doc = restored.get(id)!.doc;
        if (!docs.isOpen(doc) || doc.paged) return;
        docs.addClone(doc, pane, { index, activate: false });
        if (doc.clone) applyViewState(doc.clone, clones[id]!.selection, clones[id]!.scrollLine);
      });
    }
    const other: PaneId = activePane === 'main' ? 'sub' : 'main';
    const otherDoc = active[other] === null ? null : restored.get(active[other]!)?.doc;
    if (otherDoc && docs.isOpen(otherDoc)) docs.activate(otherDoc, other, false);
    const activeDoc = active[activePane] === null ? null : restored.get(active[activePane]!)?.doc;
    if (activeDoc && docs.isOpen(activeDoc)) docs.activate(activeDoc, activePane, true);
  });
}

/**
 * What becomes of each file in "backup": restored documents adopt theirs (or, with backups off,
 * the text now lives in the document); a file whose entry was skipped or failed keeps its text,
 * recovered as an untitled document when it has any; only empty files of no entry and
 * misnamed files are deleted.
 */
async function settleBackupFiles(
  ctx: RestoreContext,
  listing: string[],
  entries: Map<string, SessionDoc>,
  restored: Map<string, Restored>,
): Promise<void> {
  const { app } = ctx;
  const active = ctx.backupsActive();
  for (const result of restored.values()) if (result.fromBackup && active) ctx.backups.adopt(result.doc);
  const leftovers: string[] = [];
  const ofEntries = new Set<string>();
  for (const fileName of listing) {
    const id = backupIdOf(fileName);
    if (id === null) {
      await deleteBackupFile(app, fileName);
      continue;
    }
    const result = restored.get(id);
    if (result?.fromBackup) {
      if (!active) await deleteBackupFile(app, fileName);
      continue;
    }
    if (app.docs.get(id)) continue;
    leftovers.push(fileName);
    if (entries.has(id)) ofEntries.add(fileName);
  }
  // The unsaved text of an entry that was skipped or failed comes back as an untitled document.
  await recoverBackups(ctx, leftovers, { activate: false, keepEmpty: ofEntries });
}

function warnAboutDisk(app: RestoreApp, restored: Restored[]): void {
  const missing = restored.filter((r) => r.missing).map((r) => r.doc.path!);
  if (missing.length > 0) {
    app.notifications.warn(app.t('session:restore.missing', { count: missing.length }), missing.join('\n'));
  }
  const changed = restored.filter((r) => r.changed).map((r) => r.doc.path!);
  if (changed.length > 0) {
    const files = changed.map((path) => fileNameOf(path)).join(', ');
    app.notifications.warn(app.t('session:restore.changed', { count: changed.length, files }), changed.join('\n'));
  }
  const unreadable = restored.filter((r) => r.doc.pending?.state === 'failed').map((r) => r.doc.path!);
  if (unreadable.length > 0) app.notifications.warn(app.t('session:restore.unreadable'), unreadable.join('\n'));
}

/**
 * Recovers backup files as untitled documents: without a usable session every file of the
 * listing, after a restore the ones nothing took. Unreadable files are kept.
 */
export async function recoverBackups(
  ctx: RestoreContext,
  listing: readonly string[],
  options: { activate?: boolean; keepEmpty?: ReadonlySet<string> } = {},
): Promise<number> {
  const { app } = ctx;
  const { docs } = app;
  const active = ctx.backupsActive();
  let recovered = 0;
  for (const fileName of listing) {
    const id = backupIdOf(fileName);
    if (id === null) {
      await deleteBackupFile(app, fileName);
      continue;
    }
    let text: string | null;
    try {
      text = await app.service(CONFIG).configRead(`${BACKUP_DIR}/${fileName}`);
    } catch (error) {
      console.error('[vantorel] could not read backup', fileName, error);
      continue;
    }
    if (text === null) continue;
    if (text === '') {
      if (!options.keepEmpty?.has(fileName)) await deleteBackupFile(app, fileName);
      continue;
    }
    if (docs.get(id)) continue;
    let doc: Document;
    try {
      doc = docs.createDocument({ id, text });
      doc.savedDoc = Text.empty;
      doc.restoredDirty = true;
      docs.add(doc, 'main', false);
    } catch (error) {
      console.error(`[vantorel] could not restore ${id}`, error);
      continue;
    }
    recovered++;
    if (active) ctx.backups.adopt(doc);
    else await deleteBackupFile(app, fileName);
  }
  if (recovered > 0) {
    if (options.activate !== false) {
      const first = docs.state.get().panes.main.tabs[0];
      if (first) docs.activate(first, 'main', true);
    }
    app.notifications.warn(app.t('session:restore.recovered', { count: recovered }));
  }
  return recovered;
}
