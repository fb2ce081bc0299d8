// The feature registration `session`: "session.json" written while the user works and restored
// at start-up, backups of unsaved text, the recent-files list and session files.
import type { EditorState } from '@codemirror/state';
import { EditorView } from '@codemirror/view';
import type { App } from '../../services/app';
import type { Disposable } from '../../base/events';
import type { Document } from '../../services/documents/document';
import type { DocsState } from '../../services/documents/model';
import { bookmarksOf } from '../../services/editor/bookmark-state';
import { BackupManager, wantsBackup } from './backups';
import { captureSession } from './capture';
import { QuitCancelWatch } from './quit-watch';
import { RecentList } from './recent';
import { displayPath, recentLabel, recentMax } from './recent-format';
import { restoreSession, type RestoreContext } from './restore';
import { PendingDocuments } from './pending';
import { CHANGE_DELAY_MS, PreQuitPanes, SessionStore, VIEW_DELAY_MS } from './store';
import en from './locales/en.json';
import { CONFIG } from '../../services/backend-domains';
import { loadOnce } from '../../base/load-once';

// Session files (Load / Save Session) are read and written by code loaded on first use.
const sessionFiles = loadOnce(() => import('./session-files'));

export const SESSION_DEFAULTS = {
  'session.remember': true,
  'backup.enabled': true,
  'backup.intervalSeconds': 7,
  'recentFiles.max': 10,
} as const;

/** "backup.intervalSeconds" rounded and clamped to 1 ... 3,600; 7 when it is not a number. */
export function backupInterval(setting: unknown): number {
  if (typeof setting !== 'number' || !Number.isFinite(setting)) return 7;
  return Math.min(3600, Math.max(1, Math.round(setting)));
}

const ENABLE_KEYS = new Set(['session.remember', 'backup.enabled', 'backup.intervalSeconds']);

const bookmarksChanged = (update: { startState: EditorState; state: EditorState }) =>
  bookmarksOf(update.startState) !== bookmarksOf(update.state);

function samePanes(a: DocsState, b: DocsState): boolean {
  return (
    a.activePane === b.activePane &&
    JSON.stringify(a.panes) === JSON.stringify(b.panes) &&
    JSON.stringify(a.clones) === JSON.stringify(b.clones)
  );
}

export interface SessionFeature {
  backups: BackupManager;
  store: SessionStore;
  recent: RecentList;
  enabled(): boolean;
  backupsActive(): boolean;
  openRecent(path: string): Promise<boolean>;
}

export async function registerSession(app: App): Promise<SessionFeature> {
  const { docs, settings, notifications, t } = app;
  const config = app.service(CONFIG);
  app.i18n.addBundle('session', { en });
  settings.registerDefaults({ ...SESSION_DEFAULTS });

  const enabled = () =>
    !app.info.flags.noSession && !app.info.flags.multiInstance && settings.get('session.remember') !== false;
  const backupsActive = () => enabled() && settings.get('backup.enabled') !== false;

  const quitWatch = new QuitCancelWatch(() => app.isQuitting);
  const backups = new BackupManager({
    config,
    documents: () => docs.all(),
    isActive: backupsActive,
    warnFailure: (detail) => notifications.warn(t('session:backupFailed'), detail),
  });
  const preQuit = new PreQuitPanes(docs.state.get(), () => app.isQuitting);
  // Filled by the restore; `schedule` is there by the time a document is read.
  const pending = new PendingDocuments(app, () => schedule(VIEW_DELAY_MS));
  const capture = (options: { forQuit?: boolean; forFile?: boolean } = {}) =>
    captureSession({
      panes: options.forQuit ? preQuit.panes() : docs.state.get(),
      lookup: (id) => docs.get(id) ?? (options.forQuit ? preQuit.closedDoc(id) : undefined),
      isOpen: (doc) => docs.isOpen(doc),
      backupsActive: backupsActive(),
      hasBackup: (id) => backups.hasBackup(id),
      wantsBackup,
      splitOrientation: settings.get('view.splitOrientation'),
      forFile: options.forFile === true,
      pendingEntry: (doc) => pending.entries.get(doc),
    });
  const store = new SessionStore({
    config,
    enabled,
    isQuitting: () => app.isQuitting,
    capture: (forQuit) => capture({ forQuit }),
  });
  const recent = new RecentList({
    config,
    os: app.os,
    max: () => recentMax(settings.get('recentFiles.max')),
    isOpen: (path) => docs.findByPath(path) !== null,
  });
  await recent.load();
  const schedule = (delay: number) => store.schedule(delay);

  // ---- the recent list ----
  app.context.set('hasRecentFiles', () => recent.list().length > 0);
  recent.onDidChange(() => app.menus.invalidate());

  const openRecent = async (path: string): Promise<boolean> => {
    if (!docs.findByPath(path)) {
      const present = await docs.statPath(path).then(
        (stat) => stat !== null,
        () => true,
      );
      if (!present) {
        recent.remove(path);
        notifications.error(t('session:recent.missing', { path }));
        return false;
      }
    }
    return (await docs.open(path)) !== null;
  };
  const openAllRecent = async (): Promise<void> => {
    const missing: string[] = [];
    for (const path of [...recent.list()].reverse()) {
      const present =
        docs.findByPath(path) !== null ||
        (await docs.statPath(path).then(
          (stat) => stat !== null,
          () => true,
        ));
      if (present) await docs.open(path);
      else missing.push(path);
    }
    if (missing.length === 0) return;
    recent.removeMany(missing);
    if (missing.length === 1) notifications.error(t('session:recent.missing', { path: missing[0] }));
    else notifications.error(t('session:recent.missingMany', { count: missing.length }), missing.join('\n'));
  };

  // ---- commands and menus ----
  const category = 'common:menu.file';
  app.commands.registerAll([
    {
      id: 'file.restoreRecentClosed',
      title: 'session:command.restoreRecentClosed',
      category,
      when: 'hasRecentFiles',
      keys: [{ key: 'Mod-Shift-t' }],
      recordable: false,
      run: () => (recent.list()[0] ? openRecent(recent.list()[0]!) : false),
    },
    {
      id: 'file.openAllRecent',
      title: 'session:command.openAllRecent',
      category,
      when: 'hasRecentFiles',
      recordable: false,
      run: openAllRecent,
    },
    {
      id: 'file.emptyRecentList',
      title: 'session:command.emptyRecentList',
      category,
      when: 'hasRecentFiles',
      recordable: false,
      run: () => recent.clear(),
    },
    {
      id: 'file.openRecent',
      title: 'session:command.openRecent',
      category,
      recordable: false,
      palette: false,
      run: (args: { path?: unknown } | undefined) => (typeof args?.path === 'string' ? openRecent(args.path) : false),
    },
    {
      id: 'file.loadSession',
      title: 'session:command.loadSession',
      category,
      recordable: false,
      run: async (args: { path?: unknown } | undefined) =>
        (await sessionFiles()).loadSessionFile(app, typeof args?.path === 'string' ? args.path : undefined),
    },
    {
      id: 'file.saveSession',
      title: 'session:command.saveSession',
      category,
      recordable: false,
      run: async (args: { path?: unknown } | undefined) =>
        (await sessionFiles()).saveSessionFile(
          app,
          () => capture({ forFile: true }),
          typeof args?.path === 'string' ? args.path : undefined,
        ),
    },
  ]);

  const inSubmenu = () => settings.get('recentFiles.inSubmenu') === true;
  const recentItems = (group: string) =>
    recent.list().map((path, i) => ({
      command: 'file.openRecent',
      args: { path },
      label: recentLabel(
        i,
        displayPath(path, settings.get('recentFiles.display'), settings.get('recentFiles.maxLength')),
      ),
      literal: true,
      group,
      order: i,
    }));
  app.menus.add(
    'file',
    { command: 'file.loadSession', group: '6_session', order: 1 },
    { command: 'file.saveSession', group: '6_session', order: 2 },
    { command: 'file.restoreRecentClosed', group: '8_recent', order: 1 },
  );
  app.menus.addSubmenu('file/recentFiles', 'session:menu.recentFiles', { group: '8_recent', order: 4 });
  app.menus.addProvider('file', () => [
    ...(inSubmenu()
      ? []
      : [
          { command: 'file.openAllRecent', group: '8_recent', order: 2 },
          { command: 'file.emptyRecentList', group: '8_recent', order: 3 },
          ...recentItems('8_recent_files'),
        ]),
  ]);
  app.menus.addProvider('file/recentFiles', () =>
    inSubmenu() && recent.list().length > 0
      ? [
          ...recentItems('1_files'),
          { command: 'file.openAllRecent', group: '2_commands', order: 1 },
          { command: 'file.emptyRecentList', group: '2_commands', order: 2 },
        ]
      : [],
  );

  // ---- enabled states: quit guard, timer and clean-up ----
  let guard: Disposable | null = null;
  let timer: ReturnType<typeof setInterval> | null = null;
  let timerSeconds = 0;
  let timerFlushRunning = false;
  let wasEnabled = enabled();
  let wasActive = backupsActive();
  const quitGuard = async (): Promise<boolean> => {
    const failed = await backups.flush(true);
    await store.writeNow();
    if (failed.length === 0) return true;
    app.isQuitting = true;
    const closed = await docs.closeMany(failed);
    if (!closed) app.isQuitting = false;
    return closed;
  };
  const evaluate = () => {
    const active = backupsActive();
    const seconds = backupInterval(settings.get('backup.intervalSeconds'));
    if (active && !guard) guard = app.addQuitGuard(quitGuard, { replacesDocumentCheck: true });
    if (!active && guard) {
      guard.dispose();
      guard = null;
    }
    if (timer !== null && (!active || seconds !== timerSeconds)) {
      clearInterval(timer);
      timer = null;
    }
    if (active && timer === null) {
      timerSeconds = seconds;
      timer = setInterval(() => {
        // A slow write of a large document does not pile up timer flushes behind it.
        if (timerFlushRunning) return;
        timerFlushRunning = true;
        void backups.flush(false).finally(() => {
          timerFlushRunning = false;
        });
      }, seconds * 1000);
    }
    // Only backups that this run kept are removed; an instance that starts without backups
    // never touches the folder.
    if (wasActive && !active) void backups.deleteAll();
    const nowEnabled = enabled();
    if (nowEnabled !== wasEnabled || active !== wasActive) schedule(CHANGE_DELAY_MS);
    wasEnabled = nowEnabled;
    wasActive = active;
  };
  evaluate();
  settings.onDidChange(({ keys }) => {
    if (keys.some((key) => ENABLE_KEYS.has(key))) evaluate();
    if (keys.some((key) => key.startsWith('recentFiles.'))) app.menus.invalidate();
    if (keys.includes('recentFiles.max')) recent.trim();
    if (keys.includes('view.splitOrientation')) schedule(CHANGE_DELAY_MS);
  });

  // ---- document events ----
  docs.onDidOpen((doc) => {
    if (doc.path !== null) recent.remove(doc.path);
    schedule(CHANGE_DELAY_MS);
  });
  docs.onDidClose((doc: Document) => {
    preQuit.closedDuringQuit(doc);
    if (doc.path !== null) recent.closed(doc.path, app.isQuitting);
    void backups.forget(doc);
    quitWatch.poke();
    schedule(CHANGE_DELAY_MS);
  });
  docs.onDidRename(({ doc }) => {
    if (doc.path !== null) recent.remove(doc.path);
    schedule(CHANGE_DELAY_MS);
  });
  docs.onDidSave((doc) => {
    backups.recheck(doc);
    schedule(CHANGE_DELAY_MS);
  });
  docs.onDidChangeMeta((doc) => {
    backups.recheck(doc);
    schedule(CHANGE_DELAY_MS);
  });
  docs.onDidChangeActive(() => schedule(CHANGE_DELAY_MS));
  docs.onDidChangeContent(({ doc }) => backups.recheck(doc));
  let lastPanes = docs.state.get();
  docs.state.subscribe(() => {
    const state = docs.state.get();
    if (samePanes(state, lastPanes)) return;
    lastPanes = state;
    preQuit.seen(state);
    quitWatch.poke();
    schedule(CHANGE_DELAY_MS);
  });
  app.editor.registerExtension(
    EditorView.updateListener.of((update) => {
      if (update.selectionSet || bookmarksChanged(update)) schedule(VIEW_DELAY_MS);
    }),
  );
  app.editor.registerExtension(EditorView.domEventHandlers({ scroll: () => void schedule(VIEW_DELAY_MS) }));
  backups.onDidChangeFiles(() => void store.writeNow());

  // ---- quitting ----
  quitWatch.onDidCancel(() => {
    recent.quitCancelled();
    preQuit.reset(docs.state.get());
  });
  app.onWillQuit(() => {
    quitWatch.confirm();
    recent.quitConfirmed();
  });
  app.onBeforeQuit(async () => {
    if (backupsActive()) await backups.flush(true);
    await store.writeNow({ forQuit: true, force: true });
    await recent.flushed();
  });
  const onHide = () => {
    if (app.isQuitting) return;
    if (backupsActive()) void backups.flush(true);
    void store.writeNow({ force: true });
  };
  if (typeof window !== 'undefined') window.addEventListener('pagehide', onHide);
  if (typeof document !== 'undefined') {
    document.addEventListener('visibilitychange', () => {
      if (document.visibilityState === 'hidden') onHide();
    });
  }

  // ---- start-up task 10: restore ----
  const restoreContext: RestoreContext = { app, backups, backupsActive, pendingEntries: pending.entries };
  app.onStartup(10, async () => {
    if (enabled()) {
      store.restoring = true;
      try {
        await restoreSession(restoreContext);
      } catch (error) {
        console.error('[vantorel] session restore failed', error);
      } finally {
        store.restoring = false;
      }
    }
    store.ready = true;
    lastPanes = docs.state.get();
    preQuit.reset(lastPanes);
    schedule(CHANGE_DELAY_MS);
  });

  return { backups, store, recent, enabled, backupsActive, openRecent };
}
