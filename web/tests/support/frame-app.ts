// Builds a real App on the in-memory backend with the stand-in documents and views, ready for
// the frame's registrations.
import { App } from '../../src/app/app';
import { MemoryBackend } from '../../src/backend/memory/memory-backend';
import type { FrameApp } from '../../src/frame/deps';
import { FakeDocs, FakeViews } from './fake-docs';

export type TestFrameApp = Omit<App, 'docs' | 'views' | 'backend'> &
  Omit<FrameApp, 'docs' | 'views' | 'backend'> & {
    docs: FakeDocs;
    views: FakeViews;
    backend: MemoryBackend;
  };

export async function makeFrameApp(options: { files?: Record<string, string>; query?: string } = {}): Promise<TestFrameApp> {
  // The in-memory file system persists in local storage; every test starts afresh.
  if (typeof localStorage !== 'undefined') localStorage.clear();
  const backend = new MemoryBackend({ seed: options.files ?? {}, query: options.query ?? '' });
  const info = await backend.bootstrap();
  const app = new App(backend, info);
  await app.loadConfig();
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
