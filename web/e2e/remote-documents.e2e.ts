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

/** The preview with the site; `session` keeps the session across reloads (restarts). */
async function openPreview(session = false): Promise<{ context: BrowserContext; page: Page; errors: string[] }> {
  const context = await suite.browser.newContext({ viewport: { width: 1200, height: 800 } });
  await context.addInitScript(
    (text: string) => {
      if (!localStorage.getItem('vl-config:remote/sites.json'))
        localStorage.setItem('vl-config:remote/sites.json', text);
    },
    JSON.stringify({ version: 1, sites: [SITE] }),
  );
  const page = await context.newPage();
  const errors: string[] = [];
  page.on('pageerror', (e) => errors.push(e.message));
  await page.goto(session ? suite.url : `${suite.url}?nosession`);
  await ready(page);
  return { context, page, errors };
}

async function ready(page: Page): Promise<void> {
  await page.waitForSelector('body[data-ready="true"]', { state: 'attached', timeout: DEADLINE });
  await page.waitForFunction(() => (globalThis as any).__vl.commands.has('remote.connect'));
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
const TODO = '/home/dev/notes/todo.md';
const TODO_ADDRESS = `ftp://dev@${HOST}${TODO}`;
const SEEDED_TODO = '# To do\n\n- [ ] Update the site\n';

/** Makes the simulated server stop answering (its calls wait, deaf to a cancel) or run again. */
const stall = (p: Page, stalled: boolean) =>
  p.evaluate(([host, on]) => (globalThis as any).__vlTest.configureRemoteServer(host, { stalled: on }), [
    HOST,
    stalled,
  ] as const);

/** Lets the calls a released server failed reach the page before anything is looked at. */
const settle = (p: Page) => p.evaluate(() => new Promise((done) => setTimeout(done, 0)));

const pathsOf = (p: Page) =>
  p.evaluate(() => (globalThis as any).__vl.docs.ordered().map((d: { path: string | null }) => d.path));

const sessionPaths = (p: Page) =>
  p.evaluate(() =>
    (
      JSON.parse(localStorage.getItem('vl-config:session.json') ?? '{"docs":[]}') as { docs: { path: string }[] }
    ).docs.map((d) => d.path),
  );
const noDialog = (p: Page) => p.waitForFunction(() => !document.querySelector('.vl-dialog-title'));
const isDirty = (p: Page) => p.evaluate(() => (globalThis as any).__vl.docs.active().isDirty());

describe('remote documents that wait for their server', () => {
  it('shows a save that waits with its Cancel, which ends it at once and keeps the text typed meanwhile', async () => {
    const { context, page: p, errors } = await openPreview();
    await openConnected(p);
    await stall(p, true);
    const saving = await editAndSave(p, 'first ');
    await p.waitForSelector('.vl-remote-busy-call[data-busy="save"]');
    expect(await p.textContent('.vl-remote-busy-text')).toBe('Saving readme.txt…');
    await p.evaluate(() => (globalThis as any).__vl.docs.active().dispatch({ changes: { from: 0, insert: 'then ' } }));
    await p.click('.vl-remote-busy-cancel');
    expect(await settled(saving)).toBe(false);
    await p.waitForSelector('.vl-remote-busy', { state: 'detached' });
    expect(await p.evaluate(() => (globalThis as any).__vl.docs.active().text)).toBe(`then first ${SEEDED}`);
    expect(await isDirty(p)).toBe(true);

    // The server wakes up and fails the call it held: nothing is said of a save the user cancelled.
    await stall(p, false);
    await settle(p);
    expect(await notifications(p)).toEqual([]);
    expect(await serverText(p)).toBe(SEEDED);
    expect(await settled(await start(p, 'save'))).toBe(true);
    expect(await serverText(p)).toBe(`then first ${SEEDED}`);
    expect(errors).toEqual([]);
    await context.close();
  });

  it('shows an open that waits with its Cancel, which ends it at once without a tab or a message', async () => {
    const { context, page: p, errors } = await openPreview();
    await openConnected(p);
    await stall(p, true);
    const opening = await start(p, 'open', TODO_ADDRESS);
    await p.waitForSelector('.vl-remote-busy-call[data-busy="open"]');
    expect(await p.textContent('.vl-remote-busy-text')).toBe('Opening todo.md…');
    await p.click('.vl-remote-busy-cancel');
    expect(await settled(opening)).toBeNull();
    await p.waitForSelector('.vl-remote-busy', { state: 'detached' });
    await stall(p, false);
    await settle(p);
    expect(await pathsOf(p)).toEqual([ADDRESS]);
    expect(await notifications(p)).toEqual([]);
    expect(errors).toEqual([]);
    await context.close();
  });
});

describe('remote tabs across a restart', () => {
  it('come back, are read when shown, and offer to try again when their site does not connect', async () => {
    const { context, page: p, errors } = await openPreview(true);
    await openConnected(p);
    expect(await settled(await start(p, 'open', TODO_ADDRESS))).toBeTruthy();
    await p.waitForFunction(
      ([a, b]) => {
        const text = localStorage.getItem('vl-config:session.json') ?? '';
        return text.includes(a) && text.includes(b);
      },
      [ADDRESS, TODO_ADDRESS] as const,
      { timeout: DEADLINE },
    );

    // Restarted: the shown tab connects its site, whose password prompt the user cancels.
    await p.reload();
    await ready(p);
    expect(await pathsOf(p)).toEqual([ADDRESS, TODO_ADDRESS]);
    await p.waitForSelector('.vl-remote-secret input[type="password"]');
    await p.press('.vl-remote-secret input[type="password"]', 'Escape');
    await p.waitForSelector('.vl-pending-file button');
    expect(await p.textContent('.vl-pending-message')).toBe('"todo.md" could not be opened.');
    expect(await p.textContent('.vl-pending-why')).toBe('Not connected to the server.');

    // Unread tabs stay in the session as the user moves on.
    await p.evaluate(
      (a) => (globalThis as any).__vl.docs.activate((globalThis as any).__vl.docs.findByPath(a)),
      ADDRESS,
    );
    await p.fill('.vl-remote-secret input[type="password"]', 'secret');
    await p.press('.vl-remote-secret input[type="password"]', 'Enter');
    await p.waitForFunction((text) => (globalThis as any).__vl.docs.active()?.text === text, SEEDED, {
      timeout: DEADLINE,
    });
    expect(await isDirty(p)).toBe(false);
    await p.waitForFunction(
      (a) => {
        const session = JSON.parse(localStorage.getItem('vl-config:session.json') ?? '{}');
        const active = session.docs?.find((d: { id: string }) => d.id === session.panes?.main?.active);
        return active?.path === a;
      },
      ADDRESS,
      { timeout: DEADLINE },
    );
    expect(await sessionPaths(p)).toEqual([ADDRESS, TODO_ADDRESS]);

    // Try Again reads the other tab, its site connected by now.
    await p.evaluate(
      (a) => (globalThis as any).__vl.docs.activate((globalThis as any).__vl.docs.findByPath(a)),
      TODO_ADDRESS,
    );
    await p.click('.vl-pending-file button');
    await p.waitForFunction((text) => (globalThis as any).__vl.docs.active()?.text === text, SEEDED_TODO, {
      timeout: DEADLINE,
    });
    await p.waitForSelector('.vl-pending-file', { state: 'detached' });
    expect(errors).toEqual([]);
    await context.close();
  });
});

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
    expect(await notifications(p)).toContain('Not connected to the server.');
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
