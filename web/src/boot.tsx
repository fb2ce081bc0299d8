// Start-up: choose the backend, build the App, run the registrations, mount the page, run the
// start-up tasks and mark the page ready. Any failure on the way shows the fatal page.
import { StrictMode } from 'react';
import { createRoot } from 'react-dom/client';
import { App, type Registration } from './services/app';
import { AppContext } from './services/context';
import { hostBridge } from './backend/host-bridge';
import { Frame } from './frame/Frame';
import type { Backend } from './backend/types';
import type { I18nService } from './i18n/i18n';
import { orderedRegistrations } from './registrations';
import { extensionsStarted } from './services/extensions/registry';
import { contributionRegistry, type ContributionRegistry } from './services/contributions/registry';

export const WELCOME_PATH = '/home/user/welcome.txt';
export const WELCOME_TEXT =
  'Fennimar+\n\nA fast, cross-platform text and source code editor by Calderwyn.\n' +
  'This browser preview stores files in memory (localStorage).\n';

declare global {
  var __vl: App | undefined;
  var __vlTest: import('./backend/memory/memory-backend').MemoryBackend | undefined;
  /** The declared features, for tests that wait for a feature's code. */
  var __vlFeatures: ContributionRegistry | undefined;
}

export async function chooseBackend(): Promise<Backend> {
  const host = hostBridge();
  if (host) {
    const { createDesktopBackend } = await import('./backend/desktop');
    return createDesktopBackend(host);
  }
  const { MemoryBackend } = await import('./backend/memory/memory-backend');
  const backend = new MemoryBackend({ seed: { [WELCOME_PATH]: WELCOME_TEXT } });
  globalThis.__vlTest = backend;
  return backend;
}

export function showFatal(error: unknown): void {
  console.error(error);
  const detail =
    error instanceof Error ? (error.stack ?? error.message) : typeof error === 'string' ? error : String(error);
  const pre = document.createElement('pre');
  pre.className = 'vl-fatal';
  pre.textContent = `Fennimar+ failed to start:\n${detail}`;
  document.body.append(pre);
}

export interface BootOptions {
  backend?: () => Promise<Backend>;
  registrations?: Registration[];
  root?: HTMLElement | null;
  i18n?: I18nService;
}

export async function boot(options: BootOptions = {}): Promise<App | null> {
  try {
    const backend = await (options.backend ?? chooseBackend)();
    const info = await backend.bootstrap();
    const app = new App(backend, info, options.i18n);
    await app.loadConfig();
    await app.use(...(options.registrations ?? orderedRegistrations()));
    // The switched-on extensions start once every feature has registered, before the page shows.
    await extensionsStarted(app);
    const rootElement = options.root ?? document.getElementById('root');
    if (!rootElement) throw new Error('the page has no element with id "root"');
    createRoot(rootElement).render(
      <StrictMode>
        <AppContext.Provider value={app}>
          <Frame app={app} />
        </AppContext.Provider>
      </StrictMode>,
    );
    globalThis.__vl = app;
    globalThis.__vlFeatures = contributionRegistry(app);
    await app.start();
    document.body.dataset.ready = 'true';
    // The moment the page is ready, for launch timings taken from outside the page.
    performance.mark('vl-ready');
    return app;
  } catch (error) {
    showFatal(error);
    return null;
  }
}
