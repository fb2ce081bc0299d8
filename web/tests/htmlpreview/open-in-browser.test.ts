import { describe, expect, it } from 'vitest';
import { MemoryBackend } from '../../src/backend/memory/memory-backend';
import { registerHtmlPreview } from '../../src/features/htmlpreview/register';
import { App } from '../../src/services/app';
import { extensionsStarted } from '../../src/services/extensions/registry';
import { mapStore } from '../support/memory-store';

describe('Open in Browser', () => {
  it("shows the saved file in the web browser, never through the file type's default application", async () => {
    const backend = new MemoryBackend({ store: mapStore() });
    const app = new App(backend, { ...(await backend.bootstrap()), platform: 'linux' });
    registerHtmlPreview(app);
    await extensionsStarted(app);
    const calls: string[] = [];
    backend.openFileInBrowser = async (path: string) => void calls.push(`browser ${path}`);
    backend.openExternal = async (url: string) => void calls.push(`external ${url}`);
    backend.openPath = async (path: string) => void calls.push(`default application ${path}`);
    backend.writeFiles({ '/home/me/my site/index.html': '<p>hi</p>' });
    await app.docs.open('/home/me/my site/index.html');
    // The window's frame keeps this key in the page.
    app.context.set('hasDocument', true);

    expect(await app.commands.execute('htmlPreview.openInBrowser')).toBe(true);
    expect(calls).toEqual(['browser /home/me/my site/index.html']);
  });
});
