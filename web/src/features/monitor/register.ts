// The feature registration `monitor`: outside changes of open documents are noticed and
// offered for reload, and monitored files follow their growing end. Its code comes once start-up
// is done: nothing is monitored before, a save waits for it (its guard is its service), and a file
// changed on disk meanwhile is found by the check it makes as it arrives.
import { Eye } from 'lucide-react';
import { createElement } from 'react';
import type { App } from '../../services/app';
import type { Document } from '../../services/documents/document';
import type { FsEvent, OpenRequest } from '../../backend/types';
import { AUTO_DETECT, ChangeDetector, SCROLL_TO_END, UPDATE_SILENTLY } from './change-detector';
import { DirectoryWatches } from './directory-watches';
import { isLocalPath, parentFolder, pathKey, sameStatus, statOrNothing } from './files';
import { MonitorStatus } from './MonitorStatus';
import { routeEvents } from './routing';
import { TailMonitor } from './tail-monitor';
import english from './locales/en.json';
import './monitor.css';
import { DOCUMENTS, PLUGINS, WATCH } from '../../services/backend-domains';
import { featureEvents } from '../../services/contributions/registry';
import { MONITOR } from '../../services/points/monitor';

/** Focus-triggered checks run at most this often. */
const FOCUS_INTERVAL_MS = 1000;

export interface MonitorFeature {
  detector: ChangeDetector;
  tail: TailMonitor;
  watches: DirectoryWatches;
  /** Pokes every monitored document and checks the documents the setting allows. */
  fullCheck(): Promise<void>;
  /** Event batches received so far. */
  eventBatches(): number;
  dispose(): void;
}

export function registerMonitor(app: App): MonitorFeature {
  const { docs, settings } = app;
  app.i18n.addBundle('monitor', { en: english });
  settings.registerDefaults({ [AUTO_DETECT]: 'all', [UPDATE_SILENTLY]: false, [SCROLL_TO_END]: false });

  let batches = 0;
  const tail = new TailMonitor(app, {
    watchesChanged: () => updateWatches(),
    deleted: (doc) => void detector.prompts.ask({ docId: doc.id, kind: 'deleted', status: null, forced: true }),
  });
  const detector = new ChangeDetector(app, { moveToEnd: (doc) => tail.moveToEnd(doc) });
  const watches = new DirectoryWatches(
    (options, onEvent) => app.service(WATCH).watchFolders(options, onEvent),
    app.os,
    (events) => route(events),
  );

  const localDocs = () => docs.all().filter((d) => isLocalPath(d.path));

  /** The folders one document needs watched. */
  function watchDoc(doc: Document): void {
    const folders: string[] = [];
    if (isLocalPath(doc.path) && (doc.monitoring || detector.autoDetect() !== 'off')) {
      for (const path of [doc.path, detector.realPathOf(doc)]) {
        const folder = path ? parentFolder(path) : null;
        if (folder !== null) folders.push(folder);
      }
    }
    watches.set(doc.id, folders);
  }

  function updateWatches(): void {
    const all = docs.all();
    watches.retain(new Set(all.map((d) => d.id)));
    for (const doc of all) watchDoc(doc);
  }

  async function resolveRealPath(doc: Document): Promise<void> {
    const path = doc.path;
    if (!isLocalPath(path)) return;
    let real: string | null;
    try {
      real = await app.service(PLUGINS).pluginRealPath(path);
    } catch {
      real = null;
    }
    if (!docs.isOpen(doc) || doc.path !== path) return;
    const next = real !== null && pathKey(real, app.os) !== pathKey(path, app.os) ? real : null;
    const st = detector.state(doc);
    if (st.realPath === next) return;
    st.realPath = next;
    watchDoc(doc);
  }

  function route(events: FsEvent[]): void {
    batches++;
    const entries = localDocs().map((d) => ({ id: d.id, path: d.path!, realPath: detector.realPathOf(d) }));
    const routing = routeEvents(events, entries, (key) => watches.watches(key), app.os);
    for (const [id, structural] of routing.affected) {
      const doc = docs.get(id);
      if (!doc) continue;
      if (doc.monitoring) void tail.poke(doc, structural);
      else void detector.check(doc);
    }
    for (const id of routing.siblings) {
      const doc = docs.get(id);
      if (doc && !routing.affected.has(id) && !doc.monitoring) void detector.check(doc);
    }
    for (const id of routing.resolveAgain) {
      const doc = docs.get(id);
      if (doc) void resolveRealPath(doc);
    }
  }

  function fullCheck(): Promise<void> {
    const work: Promise<void>[] = tail.monitored().map((doc) => tail.poke(doc));
    const mode = detector.autoDetect();
    const targets =
      mode === 'all' ? docs.all() : mode === 'active' ? [docs.active()].filter((d): d is Document => d !== null) : [];
    for (const doc of targets) work.push(detector.check(doc));
    return Promise.all(work).then(() => undefined);
  }

  // Focus and visibility: at most one full check per interval, the last one deferred.
  let lastFocusCheck = Number.NEGATIVE_INFINITY;
  let scheduled: ReturnType<typeof setTimeout> | null = null;
  const onFocus = () => {
    const now = Date.now();
    if (now - lastFocusCheck >= FOCUS_INTERVAL_MS) {
      lastFocusCheck = now;
      void fullCheck();
      return;
    }
    if (scheduled !== null) return;
    scheduled = setTimeout(
      () => {
        scheduled = null;
        lastFocusCheck = Date.now();
        void fullCheck();
      },
      lastFocusCheck + FOCUS_INTERVAL_MS - now,
    );
  };
  const onVisibility = () => {
    if (document.visibilityState === 'visible') onFocus();
  };
  if (typeof window !== 'undefined') {
    window.addEventListener('focus', onFocus);
    document.addEventListener('visibilitychange', onVisibility);
  }

  const events = featureEvents(app, 'monitor');
  const subscriptions = [
    events.on('documentOpened', (doc) => {
      watchDoc(doc);
      void resolveRealPath(doc);
    }),
    events.on('documentClosed', (doc) => {
      void tail.stop(doc);
      detector.forget(doc);
      watches.set(doc.id, []);
    }),
    events.on('documentRenamed', ({ doc }) => {
      detector.clearDismissed(doc);
      detector.state(doc).realPath = null;
      watchDoc(doc);
      void resolveRealPath(doc);
      if (doc.monitoring) void tail.poke(doc, true);
    }),
    docs.onWillSave((doc) => detector.saveStarted(doc)),
    events.on('documentSaved', ({ doc }) => detector.saveEnded(doc)),
    events.on('activeEditorChanged', (doc) => {
      if (doc && detector.autoDetect() === 'active') void detector.check(doc);
    }),
    events.on('configurationChanged', ({ keys }) => {
      if (!keys.includes(AUTO_DETECT)) return;
      if (detector.autoDetect() === 'off') detector.prompts.cancelWaiting();
      updateWatches();
    }),
  ];

  const activeDoc = (): Document | null => docs.active();

  app.commands.registerAll([
    {
      id: 'view.toggleMonitoring',
      title: 'monitor:commands.toggleMonitoring',
      category: 'common:menu.view',
      when: 'monitorAvailable',
      recordable: false,
      checked: () => activeDoc()?.monitoring ?? false,
      run: async (args?: { docId?: unknown; on?: unknown }) => {
        const doc = typeof args?.docId === 'string' ? (docs.get(args.docId) ?? null) : activeDoc();
        if (!doc || doc.path === null) return false;
        const on = typeof args?.on === 'boolean' ? args.on : !doc.monitoring;
        if (!on) {
          await tail.stop(doc);
          return true;
        }
        return tail.start(doc);
      },
    },
    {
      id: 'file.checkExternalChanges',
      title: 'monitor:commands.checkExternalChanges',
      category: 'common:menu.file',
      recordable: false,
      run: async () => {
        const work: Promise<void>[] = tail.monitored().map((doc) => tail.poke(doc));
        for (const doc of docs.all()) work.push(detector.check(doc, true));
        await Promise.all(work);
        return { prompts: detector.prompts.pending, events: batches };
      },
    },
  ]);
  app.menus.add('view', { command: 'view.toggleMonitoring', group: '9_monitor', order: 10 });
  app.menus.add('tab/context', { command: 'view.toggleMonitoring', group: '5_monitor', order: 10 });
  app.menus.add('file', { command: 'file.checkExternalChanges', group: '1_new', order: 31 });
  app.toolbar.add({
    group: '6_view',
    order: 20,
    command: 'view.toggleMonitoring',
    icon: createElement(Eye, { size: 16, strokeWidth: 1.75, 'aria-hidden': true }),
  });
  app.statusBar.add({ id: 'monitor', align: 'left', order: 20, render: () => createElement(MonitorStatus, { app }) });

  // Open requests asking for monitoring (the frame hands them over): opened quietly in the
  // background, then followed.
  const follow = async (requests: readonly OpenRequest[]) => {
    for (const request of requests) {
      if (!request.monitor || !request.path) continue;
      const doc = await docs.open(request, { activate: false, silent: true });
      if (doc) await tail.start(doc);
    }
  };
  const service = app.provide(MONITOR, { beforeSave: (doc) => detector.beforeSave(doc), follow });

  // Restored documents with unsaved edits: changes made while the program was closed raise no
  // question; a missing file marks the document missing. Only the restored ones: a document opened
  // and edited before this code arrived is checked as any other.
  const adoptRestored = async () => {
    for (const doc of localDocs()) {
      if (doc.monitoring || !doc.restoredDirty || !doc.hasUnsavedEdits()) continue;
      const status = await statOrNothing((p) => app.service(DOCUMENTS).stat(p), doc.path!);
      if (status === undefined || !docs.isOpen(doc)) continue;
      if (status === null) {
        if (doc.diskState === null) {
          doc.diskState = 'missing';
          docs.refreshInfo(doc);
        }
      } else if (!sameStatus(status, doc.diskStat)) {
        detector.setDismissed(doc, status);
      }
    }
  };

  updateWatches();
  for (const doc of localDocs()) void resolveRealPath(doc);
  // Once the restored documents are adopted, what changed on disk before this code arrived (no
  // folder was watched then) is found as a focus would find it.
  void app.whenStarted(async () => {
    await adoptRestored();
    await fullCheck();
  });

  return {
    detector,
    tail,
    watches,
    fullCheck,
    eventBatches: () => batches,
    dispose: () => {
      for (const s of subscriptions) s.dispose();
      service.dispose();
      tail.dispose();
      watches.dispose();
      if (scheduled !== null) clearTimeout(scheduled);
      if (typeof window !== 'undefined') {
        window.removeEventListener('focus', onFocus);
        document.removeEventListener('visibilitychange', onVisibility);
      }
    },
  };
}
