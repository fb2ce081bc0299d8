import { describe, expect, it } from 'vitest';
import type { Page } from 'playwright-core';
import { DEADLINE, useBrowserSuite } from './harness';

const suite = useBrowserSuite();
const HOME = '/home/dev';
const SITE = { id: 'site1', name: 'Sim', protocol: 'sftp', host: 'sim.example', port: 22, user: 'dev', auth: 'agent' };

/** The preview with one simulated SFTP site, connected, and the Remote panel showing its home. */
async function connected(): Promise<{ page: Page; errors: string[] }> {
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
  await page.goto(`${suite.url}?nosession`);
  await page.waitForSelector('body[data-ready="true"]', { state: 'attached', timeout: DEADLINE });
  await page.waitForFunction(() => (globalThis as any).__vl.commands.has('remote.togglePanel'));
  await page.evaluate((siteId) => {
    void (globalThis as any).__vl.commands.execute('remote.connect', { siteId });
  }, SITE.id);
  await page.click('.vl-dialog button:text("Trust and Connect")');
  await page.waitForSelector(`.vl-remote-row[data-path="${HOME}/www"]`);
  return { page, errors };
}

const row = (path: string) => `.vl-remote-row[data-path="${path}"]`;

const rowNames = (page: Page) =>
  page.$$eval('.vl-remote-row', (rows) =>
    rows
      .sort((a, b) => parseFloat((a as HTMLElement).style.top) - parseFloat((b as HTMLElement).style.top))
      .map((r) => `${(r as HTMLElement).style.paddingInlineStart}:${r.getAttribute('data-name')}`),
  );

const listCalls = (page: Page) =>
  page.evaluate(() =>
    (globalThis as any).__vlTest.calls
      .filter((c: { method: string }) => c.method === 'remoteList')
      .map((c: { args: unknown[] }) => c.args[1]),
  );

const clearCalls = (page: Page) => page.evaluate(() => ((globalThis as any).__vlTest.calls.length = 0));

const notifications = (page: Page) =>
  page.evaluate(() =>
    (globalThis as any).__vl.notifications.items
      .get()
      .map((n: { kind: string; message: string }) => `${n.kind}: ${n.message}`),
  );

const openDocs = (page: Page) =>
  page.evaluate(() =>
    (globalThis as any).__vl.docs.all().map((d: { path: string | null; diskState: string | null }) => ({
      path: d.path,
      diskState: d.diskState,
    })),
  );

const run = (page: Page, id: string, args?: unknown) =>
  page.evaluate(([i, a]) => void (globalThis as any).__vl.commands.execute(i, a), [id, args] as const);

async function typeName(page: Page, name: string): Promise<void> {
  await page.waitForSelector('.vl-remote-name-dialog input');
  await page.fill('.vl-remote-name-dialog input', name);
  await page.click('.vl-remote-name-dialog button[data-primary]');
  await page.waitForSelector('.vl-remote-name-dialog', { state: 'detached' });
}

describe('the Remote panel in the browser preview', () => {
  it('shows the site, opens folders and F5 with a file selected lists the whole site again', async () => {
    const { page, errors } = await connected();
    expect(await rowNames(page)).toEqual(['4px:Sim', '18px:notes', '18px:scripts', '18px:www', '18px:readme.txt']);
    expect(await page.getAttribute('.vl-remote-row.root', 'title')).toBe(`sftp://dev@sim.example${HOME}`);
    expect(await page.textContent('.vl-remote-row.root .vl-remote-note')).toBe(HOME);
    expect(await page.textContent(`${row(`${HOME}/readme.txt`)} .vl-remote-permissions-text`)).toBe('rw-r--r--');
    expect(await page.evaluate(() => document.activeElement?.className)).toBe('vl-remote-tree');

    await page.click(`${row(`${HOME}/www`)} .vl-remote-twisty`);
    await page.waitForSelector(row(`${HOME}/www/index.html`));
    expect((await rowNames(page)).slice(3, 7)).toEqual(['18px:www', '32px:js', '32px:index.html', '32px:style.css']);

    // Keys: down to the first file of www, then F5 refreshes the site and its open folders.
    await page.click(row(`${HOME}/www/js`));
    await page.keyboard.press('ArrowDown');
    expect(await page.getAttribute('.vl-remote-row.selected', 'data-path')).toBe(`${HOME}/www/index.html`);
    await clearCalls(page);
    await page.keyboard.press('F5');
    await expect.poll(() => listCalls(page)).toEqual([HOME, `${HOME}/www`]);

    // With a folder selected, only that folder.
    await page.click(`${row(`${HOME}/notes`)} .vl-remote-twisty`);
    await page.waitForSelector(row(`${HOME}/notes/todo.md`));
    await clearCalls(page);
    await page.keyboard.press('F5');
    await expect.poll(() => listCalls(page)).toEqual([`${HOME}/notes`]);
    expect(errors).toEqual([]);
  });

  it('creates a file that opens in a tab, renames a folder with its open documents, and marks a deleted one missing', async () => {
    const { page, errors } = await connected();
    await page.click(row(`${HOME}/notes`));
    await run(page, 'remote.newFile');
    await page.waitForSelector('.vl-remote-name-dialog');
    expect(await page.textContent('.vl-remote-name-dialog label')).toBe(`Name (in ${HOME}/notes):`);
    await page.fill('.vl-remote-name-dialog input', 'todo.md');
    expect(await page.textContent('.vl-remote-name-dialog .vl-prompt-error')).toBe('"todo.md" already exists here.');
    expect(await page.isDisabled('.vl-remote-name-dialog button[data-primary]')).toBe(true);
    await typeName(page, 'plan.md');
    const plan = `sftp://dev@sim.example${HOME}/notes/plan.md`;
    await expect.poll(() => openDocs(page)).toContainEqual({ path: plan, diskState: null });
    await page.waitForSelector(`${row(`${HOME}/notes/plan.md`)}.selected`);

    // Rename the folder: the open document follows to the new address.
    await page.click(row(`${HOME}/notes`));
    await page.keyboard.press('F2');
    await typeName(page, 'journal');
    const moved = `sftp://dev@sim.example${HOME}/journal/plan.md`;
    await expect.poll(() => openDocs(page)).toContainEqual({ path: moved, diskState: null });
    expect((await openDocs(page)).map((d: { path: string | null }) => d.path)).not.toContain(plan);
    await page.waitForSelector(`${row(`${HOME}/journal`)}.selected`);

    // Delete the open file: it stays open, marked missing on disk.
    await page.click(`${row(`${HOME}/journal`)} .vl-remote-twisty`);
    await page.click(row(`${HOME}/journal/plan.md`));
    await page.keyboard.press('Delete');
    await page.waitForSelector('.vl-dialog-title:text("Delete from Server")');
    expect(await page.textContent('.vl-message-text')).toBe('Delete "plan.md" from the server? This cannot be undone.');
    await page.click('.vl-dialog button:text("Delete")');
    await expect.poll(() => openDocs(page)).toContainEqual({ path: moved, diskState: 'missing' });
    await page.waitForSelector(row(`${HOME}/journal/plan.md`), { state: 'detached' });
    expect(errors).toEqual([]);
  });

  it('uploads three files into a folder holding one of the names: asks once, skips it, and reports two', async () => {
    const { page, errors } = await connected();
    await page.evaluate(() =>
      (globalThis as any).__vlTest.writeFiles({
        '/home/user/up/index.html': '<p>new</p>',
        '/home/user/up/a.txt': 'a',
        '/home/user/up/b.txt': 'b',
      }),
    );
    await page.evaluate(() =>
      (globalThis as any).__vlTest.queueOpenDialog([
        '/home/user/up/a.txt',
        '/home/user/up/index.html',
        '/home/user/up/b.txt',
      ]),
    );
    await run(page, 'remote.upload', { siteId: SITE.id, path: `${HOME}/www` });
    await page.waitForSelector('.vl-dialog-title:text("Replace File?")');
    expect(await page.textContent('.vl-message-text')).toBe('"index.html" already exists on the server. Replace it?');
    await page.click('.vl-dialog button:text("Skip")');
    await expect.poll(() => notifications(page)).toContain('success: Uploaded 2 files.');
    expect(await page.locator('.vl-dialog').count()).toBe(0);
    const uploads = await page.evaluate(() =>
      (globalThis as any).__vlTest.calls
        .filter((c: { method: string }) => c.method === 'remoteUpload')
        .map((c: { args: unknown[] }) => c.args[2]),
    );
    expect(uploads).toEqual([`${HOME}/www/a.txt`, `${HOME}/www/b.txt`]);
    // The folder is shown open with the new files.
    await page.waitForSelector(row(`${HOME}/www/b.txt`));
    expect(await page.evaluate(() => document.querySelector('.vl-remote-transfers'))).toBeNull();
    expect(errors).toEqual([]);
  });

  it('an upload batch goes on after a failed file', async () => {
    const { page, errors } = await connected();
    await page.evaluate(() => {
      const backend = (globalThis as any).__vlTest;
      backend.writeFiles({ '/home/user/up/1.txt': '1', '/home/user/up/2.txt': '2', '/home/user/up/3.txt': '3' });
      const upload = backend.remoteUpload;
      backend.remoteUpload = (siteId: string, local: string, remote: string, options: unknown) =>
        local.endsWith('/2.txt')
          ? Promise.reject({ code: 'permissionDenied', message: 'denied' })
          : upload(siteId, local, remote, options);
      backend.queueOpenDialog(['/home/user/up/1.txt', '/home/user/up/2.txt', '/home/user/up/3.txt']);
    });
    await run(page, 'remote.upload', { siteId: SITE.id, path: `${HOME}/notes` });
    await expect.poll(() => notifications(page)).toContain('success: Uploaded 2 files.');
    expect(await notifications(page)).toEqual([
      'error: Permission denied on the server: "2.txt".',
      'success: Uploaded 2 files.',
    ]);
    await page.waitForSelector(row(`${HOME}/notes/3.txt`));
    expect(errors).toEqual([]);
  });

  it('cancelling a transfer from its row removes it without a notification', async () => {
    const { page, errors } = await connected();
    await page.evaluate(() =>
      (globalThis as any).__vlTest.writeFiles({ '/home/user/big.bin': 'x'.repeat(1024 * 1024) }),
    );
    await page.evaluate(() => (globalThis as any).__vlTest.queueOpenDialog(['/home/user/big.bin']));
    // The link stalls half-way: left to run, the upload could end before the row is clicked.
    await page.evaluate(
      (host) => (globalThis as any).__vlTest.configureRemoteServer(host, { holdTransfers: true }),
      SITE.host,
    );
    await run(page, 'remote.upload', { siteId: SITE.id, path: HOME });
    await page.waitForSelector('.vl-remote-transfer');
    expect(await page.getAttribute('.vl-remote-transfers', 'aria-live')).toBe('polite');
    await page.waitForFunction(() =>
      /^Uploading big\.bin \d+%$/.test(document.querySelector('.vl-remote-transfer-label')?.textContent ?? ''),
    );
    await page.click('.vl-remote-transfer-cancel');
    await page.waitForSelector('.vl-remote-transfers', { state: 'detached' });
    expect(await notifications(page)).toEqual([]);
    expect(
      await page.evaluate(() => (globalThis as any).__vlTest.remoteState().servers['sim.example'].entries),
    ).not.toHaveProperty('/home/dev/big.bin');
    expect(errors).toEqual([]);
  });

  it('a cancel ends a transfer at once while its server does not answer, and nothing is said later', async () => {
    const { page, errors } = await connected();
    await page.evaluate(() =>
      (globalThis as any).__vlTest.writeFiles({ '/home/user/big.bin': 'x'.repeat(1024 * 1024) }),
    );
    await page.evaluate(() => (globalThis as any).__vlTest.queueOpenDialog(['/home/user/big.bin']));
    // The server stops answering half-way, deaf to the cancel as a stopped process is.
    await page.evaluate(
      (host) => (globalThis as any).__vlTest.configureRemoteServer(host, { stalled: true }),
      SITE.host,
    );
    await run(page, 'remote.upload', { siteId: SITE.id, path: HOME });
    await page.waitForFunction(() =>
      /^Uploading big\.bin \d+%$/.test(document.querySelector('.vl-remote-transfer-label')?.textContent ?? ''),
    );
    await page.click('.vl-remote-transfer-cancel');
    await page.waitForSelector('.vl-remote-transfers', { state: 'detached' });
    // Running again, the server fails the upload it held with its time-out: the user cancelled it.
    await page.evaluate(
      (host) => (globalThis as any).__vlTest.configureRemoteServer(host, { stalled: false }),
      SITE.host,
    );
    await page.evaluate(() => new Promise((done) => setTimeout(done, 0)));
    expect(await notifications(page)).toEqual([]);
    expect(errors).toEqual([]);
  });

  it('a failed listing marks the folder unavailable with the message and keeps what it showed', async () => {
    const { page, errors } = await connected();
    await page.click(`${row(`${HOME}/www`)} .vl-remote-twisty`);
    await page.waitForSelector(row(`${HOME}/www/index.html`));
    await page.evaluate((home) => {
      const backend = (globalThis as any).__vlTest;
      const list = backend.remoteList;
      backend.remoteList = (siteId: string, path: string) =>
        path === `${home}/www` ? Promise.reject(new Error('permission denied by the server')) : list(siteId, path);
    }, HOME);
    await page.click('.vl-remote-row.root');
    await page.keyboard.press('F5');
    await page.waitForSelector(`${row(`${HOME}/www`)} .vl-remote-unavailable`);
    expect(await page.getAttribute(`${row(`${HOME}/www`)} .vl-remote-unavailable`, 'title')).toBe(
      'permission denied by the server',
    );
    expect(await page.textContent(`${row(`${HOME}/www`)} .vl-remote-unavailable`)).toBe('(unavailable)');
    expect(await page.locator(row(`${HOME}/www/index.html`)).count()).toBe(1);
    expect(errors).toEqual([]);
  });
  it('edits permissions through the boxes and the number, and goes to a folder relative to the root', async () => {
    const { page, errors } = await connected();
    // A listing without a mode starts a file at 644.
    await page.evaluate(() => {
      const backend = (globalThis as any).__vlTest;
      const list = backend.remoteList;
      backend.remoteList = async (siteId: string, path: string) =>
        (await list(siteId, path)).map((e: { mode: number | null }) => ({ ...e, mode: null, permissions: null }));
    });
    await run(page, 'remote.refresh');
    await page.click(`${row(`${HOME}/readme.txt`)}`);
    await run(page, 'remote.permissions');
    await page.waitForSelector('.vl-remote-permissions');
    const boxes = () =>
      page.$$eval('.vl-remote-permissions input[type=checkbox]', (inputs) =>
        inputs.map((i) => ((i as HTMLInputElement).checked ? 1 : 0)).join(''),
      );
    expect(await page.inputValue('.vl-remote-permissions-octal')).toBe('644');
    expect(await boxes()).toBe('110100100');
    await page.fill('.vl-remote-permissions-octal', '755');
    const of755 = await boxes();
    await page.fill('.vl-remote-permissions-octal', '75x');
    expect(await page.isDisabled('.vl-remote-permissions button[data-primary]')).toBe(true);
    await page.fill('.vl-remote-permissions-octal', '4755');
    expect(await boxes()).toBe(of755);
    // A box updates the number, keeping the fourth digit.
    await page.click('.vl-remote-permissions input[data-bit="4"]');
    expect(await page.inputValue('.vl-remote-permissions-octal')).toBe('4751');
    await page.click('.vl-remote-permissions input[data-bit="4"]');
    await page.click('.vl-remote-permissions button[data-primary]');
    await expect
      .poll(() =>
        page.evaluate(() =>
          (globalThis as any).__vlTest.calls
            .filter((c: { method: string }) => c.method === 'remoteChmod')
            .map((c: { args: unknown[] }) => c.args.slice(1)),
        ),
      )
      .toEqual([[`${HOME}/readme.txt`, 0o4755]]);

    // Go to Folder: a relative answer counts from the root; a file is refused.
    await run(page, 'remote.goTo');
    await page.waitForSelector('.vl-dialog-title:text("Go to Folder")');
    await page.fill('.vl-dialog input', 'readme.txt');
    await page.keyboard.press('Enter');
    await expect
      .poll(() => notifications(page))
      .toContain(`error: "${HOME}/readme.txt" is not a folder on the server.`);
    await run(page, 'remote.goTo');
    await page.waitForSelector('.vl-dialog-title:text("Go to Folder")');
    await page.fill('.vl-dialog input', 'www/js');
    await page.keyboard.press('Enter');
    await page.waitForSelector(`.vl-remote-row.root[data-path="${HOME}/www/js"]`);
    await page.waitForSelector(row(`${HOME}/www/js/app.js`));
    expect(await page.textContent('.vl-remote-row.root .vl-remote-name')).toBe('Sim');
    expect(errors).toEqual([]);
  });
  it("shows a file's menu and downloads the file to the folder chosen in the save dialog", async () => {
    const { page, errors } = await connected();
    await page.click(row(`${HOME}/readme.txt`), { button: 'right' });
    await page.waitForSelector('.vl-context-menu');
    const menu = () =>
      page.$$eval('.vl-context-menu .vl-menu-item', (items) => items.map((i) => i.getAttribute('data-command')));
    expect(await menu()).toEqual([
      'remote.open',
      'remote.download',
      'remote.rename',
      'remote.delete',
      'remote.permissions',
      'remote.copyPath',
      'remote.copyUrl',
    ]);
    await page.evaluate(() => (globalThis as any).__vlTest.queueSaveDialog('/home/user/Downloads/notes.txt'));
    await page.click('.vl-context-menu .vl-menu-item[data-command="remote.download"]');
    await expect.poll(() => notifications(page)).toContain('success: Downloaded "readme.txt".');
    const asked = await page.evaluate(() =>
      (globalThis as any).__vlTest.calls
        .filter((c: { method: string }) => c.method === 'showSaveDialog')
        .map((c: { args: unknown[] }) => c.args[0]),
    );
    expect(asked).toEqual([{ title: 'Download', defaultPath: '/home/user/readme.txt' }]);
    expect(
      await page.evaluate(() =>
        new TextDecoder().decode((globalThis as any).__vlTest.fs.files.get('/home/user/Downloads/notes.txt').bytes),
      ),
    ).toBe('Welcome to the simulated server of the browser preview.\n');

    // A folder's menu on the site's root has no file actions.
    await page.click('.vl-remote-row.root', { button: 'right' });
    await page.waitForSelector('.vl-context-menu .vl-menu-item[data-command="remote.goTo"]');
    expect(await menu()).not.toContain('remote.download');
    expect(errors).toEqual([]);
  });
});
