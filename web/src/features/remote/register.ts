// The feature registration `remote`: the switchable "Remote Files" extension. Its commands, menus
// and service load in a chunk of their own when it starts, so the boot carries none of them.
import type { App } from '../../services/app';
import { defineExtension } from '../../services/extensions/registry';
import { toDisposable, type Disposable } from '../../base/events';
import { LateFileProvider, REMOTE_SCHEMES } from './documents/late-provider';
import english from './locales/en.json';

export const REMOTE_EXTENSION_ID = 'vl.remote';
const CONNECTED = 'remoteConnected';
const ICON =
  '<svg viewBox="0 0 24 24" fill="none" stroke="currentColor" stroke-width="1.75" stroke-linecap="round" stroke-linejoin="round"><rect x="3" y="3.5" width="18" height="7" rx="2"/><rect x="3" y="13.5" width="18" height="7" rx="2"/><path d="M7 7h.01M7 17h.01M11 7h6M11 17h6"/></svg>';

function activate(app: App): Disposable {
  let stopped = false;
  let running: Disposable | null = null;
  app.context.set(CONNECTED, false);
  // Remote documents find their provider at once; its calls wait for the code.
  const files = new LateFileProvider();
  const provided = app.docs.providers.register(REMOTE_SCHEMES, files);
  // With the texts of its dialogs and messages, as all feature code after the boot.
  Promise.all([import('./activation'), app.i18n.viewTextsReady()]).then(
    ([{ activateRemote }]) => {
      if (!stopped) running = activateRemote(app, files);
    },
    (error: unknown) => {
      console.error(`[vantorel] extension ${REMOTE_EXTENSION_ID} failed to start`, error);
      files.fail(error);
    },
  );
  return toDisposable(() => {
    stopped = true;
    running?.dispose();
    provided.dispose();
    app.context.set(CONNECTED, false);
  });
}

export function registerRemote(app: App): void {
  app.i18n.addBundle('remote', { en: english });
  defineExtension(app, {
    id: REMOTE_EXTENSION_ID,
    name: 'remote:extension.name',
    description: 'remote:extension.description',
    icon: ICON,
    activate,
  });
}
