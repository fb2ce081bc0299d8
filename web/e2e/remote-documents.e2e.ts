import { describe, expect, it } from 'vitest';
import type { BrowserContext, Page } from 'playwright-core';
import { DEADLINE, useBrowserSuite } from './harness';

const suite = useBrowserSuite();
const HOST = 'sim.example';
const FILE = '/home/dev/readme.txt';
const ADDRESS = `ftp://dev@${HOST}${FILE}`;
const SEEDED = 'Welcome to the simulated server of the browser preview.\n';
const SITE = { id: 'site1', name: 'Sim', protocol: 'ftp', host: HOST, port: 21, user: 'dev', auth: 'password' };
const CHANGED = 'File Changed on the Server';

async function openPreview(): Promise<{ context: BrowserContext; page: Page; errors: string[] }> {
  const context = await suite.browser.newContext({ viewport: { width: 1200, height: 800 } });
  await context.addInitScript(
    (text: string) => localStorage.setItem('vl-config:remote/sites.json', text),
    JSON.stringify({ version: 1, sites: [SITE] }),
  );
  const page = await context.newPage();
  const errors: string[] = [];
  page.on('pageerror', (e) => errors.push(e.message));
  await page.goto(`${suite.url}?nosession`);
  await page.waitForSelector('body[data-ready="true"]', { state: 'attached', timeout: DEADLINE });
  await page.waitForFunction(() => (globalThis as any).__vl.commands.has('remote.connect'));
  return { context, page, errors };
}

type Call = 'open' | 'save' | 'saveAs' | 'saveCopy';

/** Starts a document call in the page (on the address's document for the saves); `settled` waits for its result. */
const start = (p: Page, call: Call, address = ADDRESS) =>
  p.evaluateHandle(
    ([c, a]) => {
      const { docs } = (globalThis as any).__vl;
      if (c === 'open') return { result: docs.open(a) };
      const doc = docs.findByPath(a);
      const save = { save: () => docs.save(doc), saveAs: () => docs.saveAs(doc), saveCopy: () => docs.saveCopyAs(doc) };
      return { result: save[c]() };
    },
    [call, address] as const,
  );
const settled = (handle: Awaited<ReturnType<typeof start>>) =>
  handle.evaluate((h: { result: Promise<unknown> }) => h.result);

const notifications = (p: Page): Promise<string[]> =>
  p.evaluate(() => (globalThis as any).__vl.notifications.items.get().map((n: { message: string }) => n.message));

/** The file's text on the simulated server; null when it is not there. */
const serverText = (p: Page, path = FILE) =>
  p.evaluate(
    ([host, file]) => {
      const entry = (globalThis as any).__vlTest.remoteState().servers[host].entries[file];
      return entry ? atob(entry.b) : null;
    },
    [HOST, path] as const,
  );

const changeElsewhere = (p: Page, text: string | null) =>
  p.evaluate(([host, file, t]) => (globalThis as any).__vlTest.changeRemoteFileElsewhere(host, file, t), [
    HOST,
    FILE,
    text,
  ] as const);

/** Opens the address, answering the site's password prompt; the document is the active one. */
async function openConnected(p: Page): Promise<void> {
  const opening = await start(p, 'open');
  await p.fill('.vl-remote-secret input[type="password"]', 'secret');
  await p.press('.vl-remote-secret input[type="password"]', 'Enter');
  await settled(opening);
  expect(await p.evaluate(() => (globalThis as any).__vl.docs.active()?.path)).toBe(ADDRESS);
}

/** Types into the active document and starts saving it. */
async function editAndSave(p: Page, insert: string) {
  await p.evaluate(
    (text) => (globalThis as any).__vl.docs.active().dispatch({ changes: { from: 0, insert: text } }),
    insert,
  );
  return start(p, 'save');
}

const dialog = async (p: Page) => {
  await p.waitForSelector('.vl-dialog-title');
  return p.evaluate(() => ({
    title: document.querySelector('.vl-dialog-title')?.textContent,
    text: document.querySelector('.vl-dialog .vl-message-text')?.textContent,
    detail: document.querySelector('.vl-dialog .vl-message-detail')?.textContent,
    buttons: [...document.querySelectorAll('.vl-dialog button.vl-btn')].map((b) => ({
      label: b.textContent,
      primary: b.classList.contains('vl-btn-primary'),
      danger: b.classList.contains('vl-btn-danger'),
    })),
  }));
};

const row = (path: string) => `.vl-remote-row[data-path="${path}"]`;
const noDialog = (p: Page) => p.waitForFunction(() => !document.querySelector('.vl-dialog-title'));
const isDirty = (p: Page) => p.evaluate(() => (globalThis as any).__vl.docs.active().isDirty());

describe('remote files in tabs', () => {
  it('names an address that no site matches, and connects an unconnected site before opening', async () => {
    const { context, page: p, errors } = await openPreview();
    await settled(await start(p, 'open', 'sftp://u@host/x'));
    expect(await notifications(p)).toContain(
      'No site of the Site Manager matches sftp://u@host/x. Add it in the Site Manager to open this file.',
    );

    // Cancelling the site's password prompt fails the open.
    const cancelled = await start(p, 'open');
    await p.waitForSelector('.vl-remote-secret input[type="password"]');
    await p.press('.vl-remote-secret input[type="password"]', 'Escape');
    await settled(cancelled);
    expect(await notifications(p)).toContain('Not connected to the server. Connect again from the Remote panel.');
    expect(await p.evaluate((a) => (globalThis as any).__vl.docs.findByPath(a), ADDRESS)).toBeNull();

    await openConnected(p);
    expect(await p.evaluate(() => (globalThis as any).__vl.docs.active().primary.state.doc.toString())).toBe(SEEDED);
    expect(await p.evaluate(() => (globalThis as any).__vlTest.remoteConnectedSites())).toEqual(['site1']);
    expect(errors).toEqual([]);
    await context.close();
  });

  it('asks before replacing a file changed elsewhere: Compare shows the server copy, Overwrite saves', async () => {
    const { context, page: p, errors } = await openPreview();
    await openConnected(p);
    await changeElsewhere(p, 'their text\n');

    let saving = await editAndSave(p, 'mine ');
    expect(await dialog(p)).toEqual({
      title: CHANGED,
      text: '"readme.txt" changed on the server since you opened it. Saving replaces that version with yours.',
      detail: ADDRESS,
      buttons: [
        { label: 'Overwrite', primary: false, danger: true },
        { label: 'Compare', primary: false, danger: false },
        { label: 'Cancel', primary: true, danger: false },
      ],
    });
    await p.click('.vl-dialog button:text("Compare")');
    expect(await settled(saving)).toBe(false);
    await p.waitForSelector('.vl-compare-b');
    expect(
      await p.evaluate(() => {
        const { docs } = (globalThis as any).__vl;
        const copy = docs.activeIn('sub');
        return {
          main: docs.activeIn('main').path,
          title: docs.title(copy),
          text: copy.primary.state.doc.toString(),
          readOnly: copy.meta.readOnly,
        };
      }),
    ).toEqual({ main: ADDRESS, title: 'readme.txt (server)', text: 'their text\n', readOnly: true });
    expect(await serverText(p)).toBe('their text\n');

    // Closing the dialog cancels; Overwrite writes the document's text.
    await p.evaluate(
      (a) => (globalThis as any).__vl.docs.activate((globalThis as any).__vl.docs.findByPath(a)),
      ADDRESS,
    );
    saving = await start(p, 'save');
    await dialog(p);
    await p.keyboard.press('Escape');
    expect(await settled(saving)).toBe(false);
    expect(await serverText(p)).toBe('their text\n');

    saving = await start(p, 'save');
    await dialog(p);
    await p.click('.vl-dialog button:text("Overwrite")');
    expect(await settled(saving)).toBe(true);
    expect(await serverText(p)).toBe(`mine ${SEEDED}`);

    // Saved: the next save finds the server as it left it and asks nothing.
    await settled(await editAndSave(p, '+'));
    expect(await serverText(p)).toBe(`+mine ${SEEDED}`);
    expect(errors).toEqual([]);
    await context.close();
  });

  it('asks before saving again a file deleted elsewhere, and Save a Copy never asks', async () => {
    const { context, page: p, errors } = await openPreview();
    await openConnected(p);
    await changeElsewhere(p, null);

    let saving = await editAndSave(p, 'back ');
    expect(await dialog(p)).toMatchObject({
      title: CHANGED,
      text: '"readme.txt" was deleted from the server. Save it there again?',
      buttons: [
        { label: 'Save', primary: true, danger: false },
        { label: 'Cancel', primary: false, danger: false },
      ],
    });
    await p.click('.vl-dialog button:text("Cancel")');
    expect(await settled(saving)).toBe(false);
    expect(await serverText(p)).toBeNull();
    expect(await isDirty(p)).toBe(true);

    saving = await start(p, 'save');
    await dialog(p);
    await p.click('.vl-dialog button:text("Save")');
    expect(await settled(saving)).toBe(true);
    expect(await serverText(p)).toBe(`back ${SEEDED}`);
    expect(await isDirty(p)).toBe(false);

    // A copy written to an address replaces what is there without a question, and keeps the
    // document's line endings.
    await changeElsewhere(p, 'their text\n');
    await p.evaluate(() => {
      const { docs } = (globalThis as any).__vl;
      docs.setEol(docs.active(), 'crlf');
    });
    await p.evaluate((a) => (globalThis as any).__vlTest.queueSaveDialog(a), ADDRESS);
    expect(await settled(await start(p, 'saveCopy'))).toBe(true);
    await noDialog(p);
    expect(await serverText(p)).toBe(`back ${SEEDED}`.replace(/\n/g, '\r\n'));
    expect(errors).toEqual([]);
    await context.close();
  });

  it('lists the folder again after a save, and saves a file deleted through the panel without asking', async () => {
    const { context, page: p, errors } = await openPreview();
    await openConnected(p);
    await p.waitForSelector(row(FILE));
    const NEW = '/home/dev/new.txt';
    const renamed = `ftp://dev@${HOST}${NEW}`;
    // Save As to a new file: nothing on the server to compare with, and the panel shows the file.
    await p.evaluate((a) => (globalThis as any).__vlTest.queueSaveDialog(a), renamed);
    expect(await settled(await start(p, 'saveAs'))).toBe(true);
    await noDialog(p);
    await p.waitForSelector(row(NEW));
    expect(await serverText(p, NEW)).toBe(SEEDED);

    const deleting = p.evaluate(
      ([siteId, path]) => (globalThis as any).__vl.commands.execute('remote.delete', { siteId, path }),
      [SITE.id, NEW] as const,
    );
    await p.click('.vl-dialog button:text("Delete")');
    await deleting;
    await p.waitForSelector(row(NEW), { state: 'detached' });
    expect(await serverText(p, NEW)).toBeNull();

    expect(await settled(await start(p, 'save', renamed))).toBe(true);
    await noDialog(p);
    expect(await serverText(p, NEW)).toBe(SEEDED);
    await p.waitForSelector(row(NEW));
    expect(errors).toEqual([]);
    await context.close();
  });
});
