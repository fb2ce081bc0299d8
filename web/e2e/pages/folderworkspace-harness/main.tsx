// A test page that boots the App on the in-memory backend with the workspace feature and the
// UI views it needs (the left panel region, dialogs and notifications), without the frame.
import { createRoot } from 'react-dom/client';
import { App } from '../../../src/services/app';
import { DialogHost } from '../../../src/services/ui/react/DialogHost';
import { PanelRegionView } from '../../../src/services/ui/react/PanelRegionView';
import { Toasts } from '../../../src/services/ui/react/Toasts';
import { WorkbenchServicesContext } from '../../../src/services/ui/react/context';
import { MemoryBackend } from '../../../src/backend/memory/memory-backend';
import { registerWorkspace } from '../../../src/features/folderworkspace/workspace';

interface FakeDoc {
  path: string | null;
  diskState: null | 'missing' | 'diverged';
  monitoring: boolean;
  dirty: boolean;
  isDirty(): boolean;
}

async function start() {
  const backend = new MemoryBackend();
  globalThis.__vlTest = backend;
  const app = new App(backend, await backend.bootstrap());
  // Stands in for the document manager: records what the workspace opens, renames and drops.
  const docs: FakeDoc[] = [];
  const log: Array<[string, string | null, string?]> = [];
  const makeDoc = (path: string): FakeDoc => ({
    path,
    diskState: null,
    monitoring: false,
    dirty: false,
    isDirty() {
      return this.dirty;
    },
  });
  Object.assign(app, {
    docs: {
      all: () => docs,
      active: () => docs.at(-1) ?? null,
      open: async (path: string) => {
        log.push(['open', path]);
        docs.push(makeDoc(path));
      },
      removeDoc: (doc: FakeDoc) => {
        log.push(['remove', doc.path]);
        docs.splice(docs.indexOf(doc), 1);
      },
      rename: (doc: FakeDoc, path: string) => {
        log.push(['rename', doc.path, path]);
        doc.path = path;
      },
      fireMetaChanged: (doc: FakeDoc) => log.push(['meta', doc.path, doc.diskState ?? '']),
    },
  });
  await app.loadConfig();
  // Only the workspace: the other features need the real document manager. Its view texts come
  // with its code in the app; here the code is in the page, so they are waited for as the app would.
  await app.i18n.viewTextsReady();
  await app.use((target) => void registerWorkspace(target));
  app.context.set('dialogOpen', () => app.dialogs.isOpen);
  window.addEventListener('keydown', app.keybindings.handleGlobalKeydown);
  createRoot(document.getElementById('root')!).render(
    <WorkbenchServicesContext.Provider value={app}>
      <div className="vl-app" data-os={app.os}>
        <PanelRegionView region="left" />
        <input id="editor-stand-in" aria-label="editor" />
        <DialogHost />
        <Toasts />
      </div>
    </WorkbenchServicesContext.Provider>,
  );
  globalThis.__vl = app;
  Object.assign(globalThis, {
    __docs: { docs, log, add: (path: string, dirty = false) => docs.push({ ...makeDoc(path), dirty }) },
  });
  await app.start();
  document.body.dataset.ready = 'true';
}

void start();
