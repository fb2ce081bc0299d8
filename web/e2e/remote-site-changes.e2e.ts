// Open remote documents when the Site Manager changes or deletes their site, and the tabs of
// equal file names from two servers.
import { describe, expect, it } from 'vitest';
import type { BrowserContext, Page } from 'playwright-core';
import { DEADLINE, useBrowserSuite } from './harness';

const suite = useBrowserSuite();
const HOST = 'sim.example';
const README = '/home/dev/readme.txt';
const TODO = '/home/dev/notes/todo.md';
const SITE = { id: 'site1', name: 'Sim', protocol: 'ftp', host: HOST, port: 21, user: 'dev', auth: 'password' };

async function openPreview(sites: object[]): Promise<{ context: BrowserContext; page: Page; errors: string[] }> {
  const context = await suite.browser.newContext({ viewport: { width: 1200, height: 800 } });
  await context.addInitScript(
    (text: string) => localStorage.setItem('vl-config:remote/sites.json', text),
    JSON.stringify({ version: 1, sites }),
  );
  const page = await context.newPage();
  const errors: string[] = [];
  page.on('pageerror', (e) => errors.push(e.message));
  await page.goto(`${suite.url}?nosession`);
  await page.waitForSelector('body[data-ready="true"]', { state: 'attached', timeout: DEADLINE });
  await page.waitForFunction(() => (globalThis as any).__vl.commands.has('remote.connect'));
  return { context, page, errors };
}

type Call = 'open' | 'save' | 'siteManager';

/** Starts a call in the page; `settled` waits for its result. */
const start = (p: Page, call: Call, address = '') =>
  p.evaluateHandle(
    ([c, a]) => {
      const app = (globalThis as any).__vl;
      if (c === 'open') return { result: app.docs.open(a) };
      if (c === 'save') return { result: app.docs.save(app.docs.findByPath(a)) };
      return { result: app.commands.execute('remote.siteManager', { siteId: 'site1' }) };
    },
    [call, address] as const,
  );
const settled = (handle: Awaited<ReturnType<typeof start>>) =>
  handle.evaluate((h: { result: Promise<unknown> }) => h.result);

/** Opens an address, answering a password prompt when one comes. */
async function openAddress(p: Page, address: string): Promise<void> {
  const opening = await start(p, 'open', address);
  const prompt = await Promise.race([
    p.waitForSelector('.vl-remote-secret input[type="password"]').then(() => true),
    settled(opening).then(() => false),
  ]);
  if (prompt) {
    await p.fill('.vl-remote-secret input[type="password"]', 'secret');
    await p.press('.vl-remote-secret input[type="password"]', 'Enter');
  }
  await settled(opening);
  await p.waitForFunction((a) => (globalThis as any).__vl.docs.findByPath(a) !== null, address);
}

const openPaths = (p: Page): Promise<string[]> =>
  p.evaluate(() => (globalThis as any).__vl.docs.all().map((d: { path: string | null }) => d.path));

const notifications = (p: Page): Promise<string[]> =>
  p.evaluate(() => (globalThis as any).__vl.notifications.items.get().map((n: { message: string }) => n.message));

const serverText = (p: Page, path: string) =>
  p.evaluate(
    ([host, file]) => {
      const entry = (globalThis as any).__vlTest.remoteState().servers[host].entries[file];
      return entry ? atob(entry.b) : null;
    },
    [HOST, path] as const,
  );

const typeInto = (p: Page, address: string, text: string) =>
  p.evaluate(([a, t]) => (globalThis as any).__vl.docs.findByPath(a).dispatch({ changes: { from: 0, insert: t } }), [
    address,
    text,
  ] as const);

/** Opens the Site Manager with the site selected; the handle settles once it is closed and applied. */
async function siteManager(p: Page) {
  const closed = await start(p, 'siteManager');
  await p.waitForSelector('.vl-remote-sites');
  return closed;
}

const ok = (p: Page) => p.click('.vl-remote-sites button:text-is("OK")');

const storedNames = (p: Page) =>
  p.evaluate(() =>
    JSON.parse(localStorage.getItem('vl-config:remote/sites.json')!).sites.map((s: { name: string }) => s.name),
  );

const READ_ME = `ftp://dev@${HOST}${README}`;
const TO_DO = `ftp://dev@${HOST}${TODO}`;

describe('open documents of a site the Site Manager changes', () => {
  it('moves them to the new address with the port; saving and opening again find the same tab', async () => {
    const { context, page: p, errors } = await openPreview([SITE]);
    const old = `ftp://dev@${HOST}${README}`;
    await openAddress(p, old);
    await typeInto(p, old, 'typed before the move\n');

    const closed = await siteManager(p);
    await p.fill('.vl-remote-field:has(> label:text-is("Port")) input', '2121');
    await ok(p);
    await settled(closed);
    const moved = `ftp://dev@${HOST}:2121${README}`;
    expect(await openPaths(p)).toEqual([moved]);
    // The connection made to the old address is dropped, to be made again at the new one.
    expect(await p.evaluate(() => (globalThis as any).__vl.context.lookup('remoteConnected'))).toBe(false);

    // Saving reaches the site at its new address, with the text typed before.
    const saving = await start(p, 'save', moved);
    await p.fill('.vl-remote-secret input[type="password"]', 'secret');
    await p.press('.vl-remote-secret input[type="password"]', 'Enter');
    expect(await settled(saving)).toBe(true);
    expect(await serverText(p, README)).toMatch(/^typed before the move\nWelcome/);
    expect((await notifications(p)).filter((n) => n.startsWith('No site'))).toEqual([]);

    // Opening the file again shows the same tab.
    await openAddress(p, moved);
    expect(await openPaths(p)).toEqual([moved]);
    expect(errors).toEqual([]);
    await context.close();
  });

  const withTwoOpen = async () => {
    const opened = await openPreview([SITE, { ...SITE, id: 'site2', name: 'Elsewhere', host: 'elsewhere.example' }]);
    await openAddress(opened.page, READ_ME);
    await openAddress(opened.page, TO_DO);
    await typeInto(opened.page, READ_ME, 'kept on the server\n');
    const closed = await siteManager(opened.page);
    await opened.page.click('.vl-remote-sites button:text-is("Delete")');
    await ok(opened.page);
    await opened.page.waitForSelector('.vl-dialog-title:text("Open Documents")');
    return { ...opened, closed };
  };

  it('says how many documents a deleted site leaves open; kept open, they keep their text', async () => {
    const { context, page: p, errors, closed } = await withTwoOpen();
    expect(await p.textContent('.vl-message-text')).toBe('2 documents of the deleted site “Sim” are open. Close them?');
    await p.click('.vl-dialog button:text-is("Keep Open")');
    await settled(closed);
    expect(await openPaths(p)).toEqual([READ_ME, TO_DO]);
    expect(await p.evaluate((a) => (globalThis as any).__vl.docs.findByPath(a).isDirty(), READ_ME)).toBe(true);
    expect(await storedNames(p)).toEqual(['Elsewhere']);
    expect(errors).toEqual([]);
    await context.close();
  });

  it('closes the documents of a deleted site, saving the changed one first when asked', async () => {
    const { context, page: p, errors, closed } = await withTwoOpen();
    await p.click('.vl-dialog button:text-is("Close")');
    await p.waitForSelector('.vl-dialog button:text-is("Save")');
    await p.click('.vl-dialog button:text-is("Save")');
    await settled(closed);
    expect((await openPaths(p)).filter((path) => path?.startsWith('ftp:'))).toEqual([]);
    expect(await serverText(p, README)).toMatch(/^kept on the server\nWelcome/);
    expect(await storedNames(p)).toEqual(['Elsewhere']);
    expect(errors).toEqual([]);
    await context.close();
  });
});

describe('tabs of equal file names from two servers', () => {
  it('show each server beside the name', async () => {
    const other = { ...SITE, id: 'site2', name: 'Other', host: 'other.example' };
    const { context, page: p, errors } = await openPreview([SITE, other]);
    await openAddress(p, `ftp://dev@${HOST}${README}`);
    await openAddress(p, `ftp://dev@other.example${README}`);
    const tabs = () =>
      p.$$eval('.vl-tab[data-doc-id]', (els) =>
        els.map((el) => [
          el.querySelector('.vl-tab-title')?.textContent,
          el.querySelector('.vl-tab-server')?.textContent ?? null,
        ]),
      );
    await expect.poll(tabs).toEqual([
      ['readme.txt', HOST],
      ['readme.txt', 'other.example'],
    ]);
    expect(errors).toEqual([]);
    await context.close();
  });
});
