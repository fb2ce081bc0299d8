// A test page: the real App on the in-memory backend with both panes' editors, dialogs and
// notifications on screen. The window frame is not part of it.
import { ensureSyntaxTree, foldAll } from '@codemirror/language';
import { EditorState } from '@codemirror/state';
import { EditorView } from '@codemirror/view';
import { createRoot } from 'react-dom/client';
import { App } from '../../../src/services/app';
import { WorkbenchServicesContext } from '../../../src/services/ui/react/context';
import { DialogHost } from '../../../src/services/ui/react/DialogHost';
import { Toasts } from '../../../src/services/ui/react/Toasts';
import { MemoryBackend } from '../../../src/backend/memory/memory-backend';
import { orderedRegistrations } from '../../../src/registrations';
import { extensionsStarted } from '../../../src/services/extensions/registry';

async function start() {
  const backend = new MemoryBackend();
  const app = new App(backend, await backend.bootstrap());
  await app.loadConfig();
  await app.use(...orderedRegistrations());
  await extensionsStarted(app);
  const { context, docs, views, dialogs } = app;
  // The context keys the frame provides.
  context.set('hasDocument', () => docs.active() !== null);
  context.set('editorFocus', () => !dialogs.isOpen && docs.activeView()?.hasFocus === true);
  context.set('editorWritable', () => {
    const doc = docs.active();
    return doc !== null && !doc.isReadOnly();
  });
  context.set('dialogOpen', () => dialogs.isOpen);
  window.addEventListener('keydown', app.keybindings.handleGlobalKeydown);

  createRoot(document.getElementById('root')!).render(
    <WorkbenchServicesContext.Provider value={app}>
      <div className="panes">
        <div className="pane" ref={(el) => (el ? views.attach('main', el) : undefined)} />
        <div className="pane" ref={(el) => (el ? views.attach('sub', el) : undefined)} />
      </div>
      <DialogHost />
      <Toasts />
    </WorkbenchServicesContext.Provider>,
  );
  await new Promise((ok) => requestAnimationFrame(ok));
  docs.newDocument('main');
  // A bare CodeMirror (and its own Fold All) for the benchmarks' baselines.
  Object.assign(globalThis, {
    __vl: app,
    __vlTest: backend,
    __cm: { EditorState, EditorView, foldAll, ensureSyntaxTree },
  });
  document.body.dataset.ready = 'true';
}

void start();
