import { describe, expect, it } from 'vitest';
import { MemoryBackend } from '../../src/backend/memory/memory-backend';
import { fileUrlOf } from '../../src/features/htmlpreview/links';
import { registerHtmlPreview } from '../../src/features/htmlpreview/register';
import { App } from '../../src/services/app';
import { extensionsStarted } from '../../src/services/extensions/registry';
import { mapStore } from '../support/memory-store';

describe('the file address of a saved page', () => {
  it.each([
    ['/home/me/site/index.html', 'file:///home/me/site/index.html'],
    ['/home/me/my site/a#b?.html', 'file:///home/me/my%20site/a%23b%3F.html'],
    ['/srv/ünï/%41.html', 'file:///srv/%C3%BCn%C3%AF/%2541.html'],
    ['C:\\Users\\me\\page 1.html', 'file:///C:/Users/me/page%201.html'],
    ['//server/share/x y.html', 'file://server/share/x%20y.html'],
    ['\\\\server\\share\\x.html', 'file://server/share/x.html'],
  ])('%s', (path, url) => {
    expect(fileUrlOf(path)).toBe(url);
  });
});

describe('Open in Browser', () => {
  it('hands the saved file to the browser as a file address, never to its default application', async () => {
    const backend = new MemoryBackend({ store: mapStore() });
    const app = new App(backend, { ...(await backend.bootstrap()), platform: 'linux' });
    registerHtmlPreview(app);
    await extensionsStarted(app);
    const external: string[] = [];
    const opened: string[] = [];
    backend.openExternal = async (url: string) => void external.push(url);
    backend.openPath = async (path: string) => void opened.push(path);
    backend.writeFiles({ '/home/me/my site/index.html': '<p>hi</p>' });
    await app.docs.open('/home/me/my site/index.html');
    // The window's frame keeps this key in the page.
    app.context.set('hasDocument', true);

    expect(await app.commands.execute('htmlPreview.openInBrowser')).toBe(true);
    expect(external).toEqual(['file:///home/me/my%20site/index.html']);
    expect(opened).toEqual([]);
  });
});
