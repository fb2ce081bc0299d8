// Builds a real App on the in-memory backend with the stand-in documents and views, ready for
// the frame's registrations.
import { App } from '../../src/services/app';
import { MemoryBackend } from '../../src/backend/memory/memory-backend';
import type { FrameApp } from '../../src/frame/deps';
import { FakeDocs, FakeViews } from './fake-docs';

export type TestFrameApp = Omit<App, 'docs' | 'views' | 'backend'> &
  Omit<FrameApp, 'docs' | 'views' | 'backend'> & {
    docs: FakeDocs;
    views: FakeViews;
    backend: MemoryBackend;
  };

/** A real App with its own document manager on a fresh in-memory backend, settings loaded. */
export async function makeMemoryApp(options: { files?: Record<string, string>; query?: string } = {}): Promise<App> {
  // The in-memory file system persists in local storage; every test starts afresh.
  if (typeof localStorage !== 'undefined') localStorage.clear();
  const backend = new MemoryBackend({ seed: options.files ?? {}, query: options.query ?? '' });
  const app = new App(backend, await backend.bootstrap());
  await app.loadConfig();
  return app;
}

export async function makeFrameApp(
  options: { files?: Record<string, string>; query?: string } = {},
): Promise<TestFrameApp> {
  const app = await makeMemoryApp(options);
  const backend = app.backend as MemoryBackend;
  const docs = new FakeDocs(async (path) => {
    try {
      return (await backend.openFile(path)).text;
    } catch {
      return null;
    }
  });
  const views = new FakeViews(docs);
  Object.assign(app, { docs, views });
  return app as unknown as TestFrameApp;
}
