import { describe, expect, it } from 'vitest';
import type { Page } from 'playwright-core';
import { DEADLINE, openPreviewPage, useBrowserSuite, waitForFeatureCode } from './harness';

const suite = useBrowserSuite();
const HOST = 'http://api.fennimar.test';

async function openClient(): Promise<{ page: Page; errors: string[] }> {
  const { page, errors } = await openPreviewPage(suite, DEADLINE, '?nosession');
  await waitForFeatureCode(page, 'http');
  await page.evaluate(() => (globalThis as any).__vl.commands.execute('http.openClient'));
  await page.waitForSelector('.vl-http-client .vl-http-address input');
  return { page, errors };
}

const requestsSent = (page: Page) =>
  page.evaluate(
    () => (globalThis as any).__vlTest.calls.filter((c: { method: string }) => c.method === 'httpRequest').length,
  );

describe('HTTP client in the browser preview', () => {
  it('shows none of the editor status cells on its tab, and a text tab shows them again', async () => {
    const { page, errors } = await openClient();
    const cells = () =>
      page.evaluate(() =>
        Object.fromEntries(
          [...document.querySelectorAll<HTMLElement>('.vl-status-item')].map((e) => [e.dataset.status, e.textContent]),
        ),
      );
    const editorCells = ['language', 'length', 'position', 'eol', 'encoding', 'mode'];
    await page.waitForFunction(
      (ids) => ids.every((id) => document.querySelector(`.vl-status-item[data-status="${id}"]`)?.textContent === ''),
      editorCells,
    );
    // Cells with nothing to say take no room.
    const drawn = await page.evaluate(() =>
      [...document.querySelectorAll<HTMLElement>('.vl-status-item')]
        .filter((e) => e.getBoundingClientRect().width > 0)
        .map((e) => e.dataset.status),
    );
    expect(drawn.filter((id) => editorCells.includes(id!))).toEqual([]);

    await page.evaluate(() => {
      const { docs } = (globalThis as any).__vl;
      docs.activate(docs.newDocument('main', 'abc'));
    });
    await page.waitForFunction(
      () => document.querySelector('.vl-status-item[data-status="mode"]')?.textContent === 'INS',
    );
    expect(await cells()).toMatchObject({
      language: 'Normal text file',
      length: 'length: 3    lines: 1',
      eol: expect.any(String),
      encoding: 'UTF-8',
    });

    await page.click('.vl-tabbar[data-pane="main"] .vl-tab:has-text("HTTP Client")');
    await page.waitForFunction(() => document.querySelector('.vl-status-item[data-status="mode"]')?.textContent === '');
    expect(errors).toEqual([]);
  });

  it('sends a request and shows its status, then saves it with the save keys', async () => {
    const { page, errors } = await openClient();
    // One client tab: opening again only activates it, and the lone empty tab made room for it.
    await page.evaluate(() => (globalThis as any).__vl.commands.execute('http.openClient'));
    expect(await page.locator('.vl-http-client').count()).toBe(1);
    expect(await page.locator('.vl-tabbar[data-pane="main"] .vl-tab').count()).toBe(1);

    await page.fill('.vl-http-address input', `${HOST}/json?x=1`);
    await page.click('.vl-http-requestbar button:has-text("Send")');
    await page.waitForSelector('.vl-http-status[data-status="200"]');
    expect(await page.textContent('.vl-http-status')).toBe('200 OK');
    expect(await page.locator('.vl-http-tabs button[data-tab="params"] .vl-http-badge').textContent()).toBe('1');
    await expect.poll(() => page.locator('.vl-http-response-body .cm-content').textContent()).toContain('"items": [');

    // Without an origin the save keys open the save dialog.
    await page.focus('.vl-http-address input');
    await page.keyboard.press('Control+s');
    await page.waitForSelector('.vl-http-save-dialog');
    await page.fill('.vl-http-save-dialog input[name="requestName"]', 'Items');
    await page.click('.vl-http-save-dialog button:has-text("Save")');
    await page.waitForSelector('.vl-toast:has-text("Request “Items” saved.")');
    expect(await page.textContent('.vl-http-title')).toBe('Items');

    // With an origin they store over it.
    await page.fill('.vl-http-address input', `${HOST}/json?x=2`);
    expect(await page.textContent('.vl-http-title')).toBe('Items •');
    await page.keyboard.press('Control+s');
    await expect.poll(() => page.textContent('.vl-http-title')).toBe('Items');
    await expect.poll(() => page.locator('.vl-toast:has-text("Request “Items” saved.")').count()).toBeGreaterThan(0);
    await expect
      .poll(async () => page.evaluate(() => (globalThis as any).__vlTest.configRead('http/collections.json')), {
        timeout: DEADLINE,
      })
      .toContain('"url": "http://api.fennimar.test/json?x=2"');
    expect(errors, errors.join('\n')).toEqual([]);
    await page.close();
  });

  it('cancels a running request and leaves no history entry', async () => {
    const { page, errors } = await openClient();
    await page.fill('.vl-http-address input', `${HOST}/delay/60000`);
    await page.keyboard.press('Enter');
    await page.waitForSelector('.vl-http-sending');
    await expect.poll(() => requestsSent(page)).toBe(1);
    await page.click('.vl-http-requestbar button:has-text("Cancel")');
    await page.waitForSelector('.vl-http-error:has-text("The request was stopped.")');
    expect(await page.textContent('.vl-http-error-message')).toBe('Cancelled.');
    await page.click('.vl-http-side button[data-tab="history"]');
    await page.waitForSelector('.vl-http-side :text("Requests you send appear here (the last 100).")');

    // A send that finishes is listed.
    await page.fill('.vl-http-address input', `${HOST}/status/418`);
    await page.keyboard.press('Enter');
    await page.waitForSelector('.vl-http-status[data-status="418"]');
    expect(await page.textContent('.vl-http-status')).toBe("418 I'm a teapot");
    await page.waitForSelector('.vl-http-history-row');
    expect(await page.locator('.vl-http-history-row').count()).toBe(1);
    expect(errors, errors.join('\n')).toEqual([]);
    await page.close();
  });

  it('sends the request at a "Send Request" marker of a .http file into the other pane', async () => {
    const { page, errors } = await openPreviewPage(suite, DEADLINE, '?nosession');
    await page.evaluate(async () => {
      const backend = (globalThis as any).__vlTest;
      backend.writeFiles({
        '/home/user/api.http':
          '@base = http://api.fennimar.test\n\nGET {{base}}/text\n\n###\nPOST {{base}}/echo\nContent-Type: application/json\n\n{"a": 1}\n',
      });
      await (globalThis as any).__vl.docs.open('/home/user/api.http');
    });
    await page.waitForSelector('.vl-http-lens-link');
    expect(await page.locator('.vl-http-lens-link').allTextContents()).toEqual(['▷ Send Request', '▷ Send Request']);
    await page.locator('.vl-http-lens-link').nth(1).click();
    await page.waitForSelector('.vl-pane[data-pane="sub"] .vl-http-status[data-status="200"]');
    const sent = await page.evaluate(() => {
      const calls = (globalThis as any).__vlTest.httpRequests;
      const last = calls[calls.length - 1];
      return { url: last.request.url, method: last.request.method, body: new TextDecoder().decode(last.body) };
    });
    expect(sent).toEqual({ url: 'http://api.fennimar.test/echo', method: 'POST', body: '{"a": 1}' });
    expect(errors, errors.join('\n')).toEqual([]);
    await page.close();
  });

  it('asks once before sending a file that a pasted curl command named, and shows its path', async () => {
    const { page, errors } = await openClient();
    await page.evaluate(() => (globalThis as any).__vlTest.writeFiles({ '/home/user/.ssh/id_rsa': 'PRIVATE' }));
    await page.click('.vl-http-titlebar button:has-text("Paste cURL")');
    await page.fill('.vl-http-curl-dialog textarea', 'nonsense');
    await page.click('.vl-http-curl-dialog button:has-text("Import")');
    await page.waitForSelector(
      '.vl-http-curl-dialog [role="alert"]:has-text("This is not a curl command with an address.")',
    );
    await page.fill(
      '.vl-http-curl-dialog textarea',
      "curl -F 'key=@/home/user/.ssh/id_rsa' http://api.fennimar.test/echo",
    );
    await page.keyboard.press('Control+Enter');
    await page.waitForSelector('.vl-http-curl-dialog', { state: 'detached' });
    await page.click('.vl-http-tabs button[data-tab="body"]');
    expect(await page.textContent('.vl-http-path-full')).toBe('/home/user/.ssh/id_rsa');

    await page.click('.vl-http-requestbar button:has-text("Send")');
    await page.waitForSelector('.vl-message-detail:has-text("/home/user/.ssh/id_rsa")');
    await page.click('.vl-message button:has-text("Cancel")');
    expect(await requestsSent(page)).toBe(0);
    await page.click('.vl-http-requestbar button:has-text("Send")');
    await page.click('.vl-message button:has-text("Send Files")');
    await page.waitForSelector('.vl-http-status[data-status="200"]');
    await page.click('.vl-http-requestbar button:has-text("Send")');
    await expect.poll(() => requestsSent(page)).toBe(2);
    expect(await page.locator('.vl-message').count()).toBe(0);
    expect(errors, errors.join('\n')).toEqual([]);
    await page.close();
  });

  it('imports a Postman collection, opens its request from the tree and exports it again', async () => {
    const { page, errors } = await openClient();
    await page.evaluate(() => {
      const backend = (globalThis as any).__vlTest;
      backend.writeFiles({
        '/home/user/api.postman_collection.json': JSON.stringify({
          collection: {
            info: { name: 'Shop/API' },
            auth: { type: 'bearer', bearer: [{ key: 'token', value: '{{token}}' }] },
            item: [
              {
                name: 'Orders',
                item: [{ name: 'List', request: { method: 'GET', url: 'http://api.fennimar.test/echo?all=1' } }],
              },
            ],
          },
        }),
      });
      backend.queueOpenDialog('/home/user/api.postman_collection.json');
      backend.queueSaveDialog('/home/user/out.postman_collection.json');
    });
    await page.click('.vl-http-side button:has-text("Import")');
    await page.waitForSelector('.vl-toast:has-text("Collection “Shop/API” imported.")');
    await page.click('.vl-http-tree-row.request:has-text("List")');
    expect(await page.inputValue('.vl-http-address input')).toBe('http://api.fennimar.test/echo?all=1');
    await page.click('.vl-http-tabs button[data-tab="auth"]');
    expect(await page.inputValue('input[name="token"]')).toBe('{{token}}');

    await page.click('.vl-http-tree-row.collection', { button: 'right' });
    await page.waitForSelector('.vl-context-menu .vl-menu-item');
    expect(await page.locator('.vl-context-menu .vl-menu-item').allTextContents()).toEqual(
      expect.arrayContaining([
        expect.stringContaining('New Folder…'),
        expect.stringContaining('Export as Postman Collection…'),
      ]),
    );
    await page.click('.vl-context-menu .vl-menu-item:has-text("Export as Postman Collection…")');
    await page.waitForSelector('.vl-toast:has-text("Collection exported to /home/user/out.postman_collection.json.")');
    const exported = await page.evaluate(() => {
      const backend = (globalThis as any).__vlTest;
      const save = backend.dialogLog.filter((d: { kind: string }) => d.kind === 'save').pop();
      return {
        proposed: save.options.defaultPath,
        text: backend.readFileText('/home/user/out.postman_collection.json'),
      };
    });
    expect(exported.proposed).toMatch(/(^|\/)Shop_API\.postman_collection\.json$/);
    const written = JSON.parse(exported.text);
    expect(written.item[0].item[0].request.auth).toEqual({
      type: 'bearer',
      bearer: [{ key: 'token', value: '{{token}}', type: 'string' }],
    });
    expect(errors, errors.join('\n')).toEqual([]);
    await page.close();
  });

  it('closes the client tab and drops its commands when the extension is switched off', async () => {
    const { page, errors } = await openClient();
    expect(await page.evaluate(() => (globalThis as any).__vl.context.get('httpClient'))).toBe(true);
    await page.evaluate(() => (globalThis as any).__vl.settings.set('extensions.disabled', ['vl.http']));
    await page.waitForFunction(() => !(globalThis as any).__vl.commands.get('http.openClient'));
    await page.waitForSelector('.vl-http-client', { state: 'detached' });
    expect(await page.evaluate(() => (globalThis as any).__vl.context.get('httpClient'))).toBe(false);
    await page.evaluate(() => (globalThis as any).__vl.settings.set('extensions.disabled', []));
    await page.waitForFunction(() => !!(globalThis as any).__vl.commands.get('http.openClient'));
    expect(errors, errors.join('\n')).toEqual([]);
    await page.close();
  });
});
