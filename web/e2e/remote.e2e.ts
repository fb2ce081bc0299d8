import { describe, expect, it } from 'vitest';
import type { BrowserContext, Page } from 'playwright-core';
import { DEADLINE, useBrowserSuite } from './harness';

const suite = useBrowserSuite();
const HOST = 'sim.example';

/** Sites written into "remote/sites.json" before the page starts. */
async function openWithSites(sites: object[]): Promise<{ context: BrowserContext; page: Page; errors: string[] }> {
  const context = await suite.browser.newContext({ viewport: { width: 1200, height: 800 } });
  await context.addInitScript(
    (text: string) => {
      if (!localStorage.getItem('vl-config:remote/sites.json'))
        localStorage.setItem('vl-config:remote/sites.json', text);
    },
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

/** Starts a connect in the page; the handle settles with the command's result. */
const startConnect = (page: Page, siteId: string) =>
  page.evaluateHandle((id) => {
    const result = (globalThis as any).__vl.commands.execute('remote.connect', { siteId: id });
    return { result };
  }, siteId);

const settled = (handle: Awaited<ReturnType<typeof startConnect>>) =>
  handle.evaluate((h: { result: Promise<unknown> }) => h.result);

const callsOf = (p: Page, method: string) =>
  p.evaluate(
    (m) => (globalThis as any).__vlTest.calls.filter((c: { method: string }) => c.method === m).map((c: any) => c.args),
    method,
  );

const dialogTitles = (p: Page) =>
  p.evaluate(() => [...document.querySelectorAll('.vl-dialog-title')].map((e) => e.textContent));

const storedSites = (p: Page) =>
  p.evaluate(() => JSON.parse(localStorage.getItem('vl-config:remote/sites.json') ?? 'null').sites);

const site = (fields: object) => ({
  id: 'site1',
  name: 'Sim',
  protocol: 'sftp',
  host: HOST,
  port: 22,
  user: 'dev',
  ...fields,
});

describe('connecting remote sites in the browser preview', () => {
  it('trusts an unknown server and connects in the same flow; a second connect meanwhile shares it', async () => {
    const { context, page: p, errors } = await openWithSites([site({ auth: 'agent' })]);
    const first = await startConnect(p, 'site1');
    await p.waitForSelector('.vl-dialog-title:text("Unknown Server")');
    const second = await startConnect(p, 'site1');
    const dialog = p.locator('.vl-dialog');
    await expect(dialog.locator('.vl-message-text').textContent()).resolves.toContain(
      'This is the first connection to sim.example.',
    );
    await expect(dialog.locator('.vl-message-detail').textContent()).resolves.toMatch(
      /^Server: sim\.example:22\nKey type: ssh-ed25519\nFingerprint: SHA256:[A-Za-z0-9+/]{43}$/,
    );
    await p.click('.vl-dialog button:text("Trust and Connect")');
    expect(await settled(first)).toBe(true);
    expect(await settled(second)).toBe(true);
    expect(await dialogTitles(p)).toEqual([]);
    expect(await callsOf(p, 'remoteConnect')).toHaveLength(2);
    expect(await callsOf(p, 'remoteTrustHost')).toHaveLength(1);
    expect(
      await p.evaluate(() => {
        const app = (globalThis as any).__vl;
        return {
          connected: app.context.lookup('remoteConnected'),
          panel: app.panels.isOpen('remote'),
          sites: app.backend.remoteConnectedSites(),
        };
      }),
    ).toEqual({ connected: true, panel: true, sites: ['site1'] });

    // Trusted now: the next connect asks nothing.
    await p.evaluate(() => (globalThis as any).__vl.commands.execute('remote.disconnectAll'));
    expect(await p.evaluate(() => (globalThis as any).__vl.context.lookup('remoteConnected'))).toBe(false);
    expect(await settled(await startConnect(p, 'site1'))).toBe(true);
    expect(await callsOf(p, 'remoteTrustHost')).toHaveLength(1);
    expect(errors).toEqual([]);
    await context.close();
  });

  it('stops asking for a password that the server always refuses after eight attempts', async () => {
    const { context, page: p, errors } = await openWithSites([site({ auth: 'password' })]);
    await p.evaluate((host) => {
      const backend = (globalThis as any).__vlTest;
      backend.configureRemoteServer(host, { refuseSecrets: true });
    }, HOST);
    const connect = await startConnect(p, 'site1');
    await p.click('.vl-dialog button:text("Trust and Connect")');
    let prompts = 0;
    for (;;) {
      const next = await Promise.race([
        p.waitForSelector('.vl-remote-secret input[type="password"]').then(() => 'prompt'),
        settled(connect).then(() => 'done'),
      ]);
      if (next === 'done') break;
      prompts++;
      if (prompts > 1)
        expect(await p.textContent('.vl-remote-secret [role="alert"]')).toBe(
          'The server refused the password. Try again.',
        );
      await p.fill('.vl-remote-secret input[type="password"]', `guess ${prompts}`);
      await p.press('.vl-remote-secret input[type="password"]', 'Enter');
      // The answer is tried before anything more is asked.
      await p.waitForFunction(
        (n) =>
          (globalThis as any).__vlTest.calls.filter((c: { method: string }) => c.method === 'remoteConnect').length ===
          n,
        prompts + 2,
      );
    }
    expect(await settled(connect)).toBe(false);
    // Eight attempts in all: the key, the missing password, then six typed ones, each tried; the last
    // refusal asks nothing more, since no attempt would be left to try the answer.
    expect(await callsOf(p, 'remoteConnect')).toHaveLength(8);
    expect(prompts).toBe(6);
    expect(await dialogTitles(p)).toEqual([]);
    expect(await p.evaluate(() => (globalThis as any).__vl.context.lookup('remoteConnected'))).toBe(false);
    expect(errors).toEqual([]);
    await context.close();
  });

  it('keeps the keychain choice of the password prompt with the site', async () => {
    const {
      context,
      page: p,
      errors,
    } = await openWithSites([
      site({ auth: 'password' }),
      site({ id: 'site2', name: 'Saved', auth: 'password', savePassword: true, port: 2222 }),
    ]);
    // Ticking the box saves the choice and keeps the password in the keychain, only as a digest.
    let connect = await startConnect(p, 'site1');
    await p.click('.vl-dialog button:text("Trust and Connect")');
    await p.waitForSelector('.vl-remote-secret');
    expect(await p.textContent('.vl-remote-secret .vl-remote-secret-for')).toBe('Password of dev on Sim:');
    expect(await p.textContent('.vl-remote-secret .vl-remote-secret-address')).toBe('sftp://dev@sim.example/');
    expect(await p.isChecked('.vl-remote-secret input[type="checkbox"]')).toBe(false);
    await p.check('.vl-remote-secret input[type="checkbox"]');
    await p.fill('.vl-remote-secret input[type="password"]', 'open sesame');
    await p.click('.vl-remote-secret button:text("Connect")');
    expect(await settled(connect)).toBe(true);
    expect((await storedSites(p))[0].savePassword).toBe(true);
    const stored = await p.evaluate(() => localStorage.getItem('vl-remote') ?? '');
    expect(stored).not.toContain('open sesame');
    expect(await p.evaluate(() => (globalThis as any).__vlTest.remoteState().keychain.site1)).toMatch(/^[0-9a-f]{64}$/);

    // Unticking it on a site that saves its password forgets the stored secret.
    connect = await startConnect(p, 'site2');
    await p.click('.vl-dialog button:text("Trust and Connect")');
    await p.waitForSelector('.vl-remote-secret');
    expect(await p.isChecked('.vl-remote-secret input[type="checkbox"]')).toBe(true);
    await p.uncheck('.vl-remote-secret input[type="checkbox"]');
    await p.fill('.vl-remote-secret input[type="password"]', 'x');
    await p.press('.vl-remote-secret input[type="password"]', 'Enter');
    expect(await settled(connect)).toBe(true);
    expect(await callsOf(p, 'remoteForgetSecret')).toEqual([['site2']]);
    expect((await storedSites(p)).map((s: { savePassword: boolean }) => s.savePassword)).toEqual([true, false]);

    // Without a keychain the connection stands and the user is told the password was not kept.
    await p.evaluate(() => {
      const app = (globalThis as any).__vl;
      app.backend.setRemoteKeychainAvailable(false);
      return app.commands.execute('remote.disconnect', { siteId: 'site2' });
    });
    connect = await startConnect(p, 'site2');
    await p.check('.vl-remote-secret input[type="checkbox"]');
    await p.fill('.vl-remote-secret input[type="password"]', 'y');
    await p.press('.vl-remote-secret input[type="password"]', 'Enter');
    expect(await settled(connect)).toBe(true);
    await p.waitForSelector(
      '.vl-toast.warning .vl-toast-message:text("No system keychain is available, so the password was not saved. It will be asked for next time.")',
    );
    // The warning stays until dismissed, and the site no longer claims to save its password.
    expect(
      await p.evaluate(() =>
        (globalThis as any).__vl.notifications.items
          .get()
          .map((n: { kind: string; timeout: number }) => [n.kind, n.timeout]),
      ),
    ).toContainEqual(['warning', 0]);
    expect((await storedSites(p)).map((s: { savePassword: boolean }) => s.savePassword)).toEqual([true, false]);
    await p.evaluate(() => (globalThis as any).__vl.commands.execute('remote.disconnect', { siteId: 'site2' }));
    connect = await startConnect(p, 'site2');
    await p.waitForSelector('.vl-remote-secret');
    expect(await p.isChecked('.vl-remote-secret input[type="checkbox"]')).toBe(false);
    await p.press('.vl-remote-secret input[type="password"]', 'Escape');
    expect(await settled(connect)).toBe(false);
    expect(errors).toEqual([]);
    await context.close();
  });

  it('shows a changed server key as a refusal and a failure as a plain sentence', async () => {
    const { context, page: p, errors } = await openWithSites([site({ auth: 'agent' })]);
    const first = await startConnect(p, 'site1');
    await p.click('.vl-dialog button:text("Trust and Connect")');
    expect(await settled(first)).toBe(true);
    await p.evaluate(() => (globalThis as any).__vl.commands.execute('remote.disconnect', { siteId: 'site1' }));
    await p.evaluate((host) => (globalThis as any).__vlTest.configureRemoteServer(host, { keyVersion: 2 }), HOST);
    const again = await startConnect(p, 'site1');
    await p.waitForSelector('.vl-dialog-title:text("Server Identity Changed")');
    expect(await p.textContent('.vl-message-detail')).toMatch(
      /^Server: sim\.example:22\nKey type: ssh-ed25519\nPresented: SHA256:\S+\nTrusted: SHA256:\S+$/,
    );
    await p.click('.vl-dialog button:text("Close")');
    expect(await settled(again)).toBe(false);
    expect(await p.evaluate(() => (globalThis as any).__vl.context.lookup('remoteConnected'))).toBe(false);

    // A failing connect reads as a sentence with the server's words below it, and the site is
    // left not connected.
    await p.evaluate(() => {
      const backend = (globalThis as any).__vlTest;
      backend.remoteConnect = async () => {
        throw { code: 'io', message: 'unreachable: connection refused by 127.0.0.1:22' };
      };
    });
    expect(await settled(await startConnect(p, 'site1'))).toBe(false);
    await p.waitForSelector('.vl-toast.error .vl-toast-message:text-is("The server cannot be reached.")');
    expect(await p.textContent('.vl-toast.error .vl-toast-detail')).toBe('connection refused by 127.0.0.1:22');
    expect(await p.evaluate(() => (globalThis as any).__vl.context.lookup('remoteConnected'))).toBe(false);
    expect(errors).toEqual([]);
    await context.close();
  });
});

/** Opens the Site Manager; the handle settles once it is closed and applied. */
const openSiteManager = (p: Page) =>
  p.evaluateHandle(() => ({ result: (globalThis as any).__vl.commands.execute('remote.siteManager') }));

const sitesWrites = async (p: Page) =>
  (await callsOf(p, 'configWrite')).filter((args: unknown[]) => args[0] === 'remote/sites.json');

const listedNames = (p: Page) =>
  p.$$eval('.vl-remote-sites-list [role="option"] .vl-remote-sites-name', (rows) => rows.map((r) => r.textContent));

const field = (p: Page, label: string) =>
  p.locator(
    `.vl-remote-field:has(> label:text-is("${label}")) input, .vl-remote-field:has(> label:text-is("${label}")) select`,
  );

describe('the Site Manager in the browser preview', () => {
  it('names new sites, keeps digits in the port and saves nothing while a site is invalid', async () => {
    const { context, page: p, errors } = await openWithSites([]);
    const closed = await openSiteManager(p);
    await p.waitForSelector('.vl-remote-sites .vl-remote-sites-none:text("No sites yet.")');
    for (let i = 0; i < 3; i++) await p.click('.vl-remote-sites button:text-is("New Site")');
    expect(await listedNames(p)).toEqual(['New site', 'New site (2)', 'New site (3)']);
    // The last one added is selected: the port field takes digits only, and empty stores 0.
    await field(p, 'Port').fill('2a2b2');
    expect(await field(p, 'Port').inputValue()).toBe('222');
    await field(p, 'Host').fill('third.example');
    await field(p, 'Port').fill('');

    await p.click('.vl-remote-sites button:text-is("OK")');
    await p.waitForSelector('.vl-remote-site-problem');
    // The first invalid site is shown with its problem; the dialog stays and nothing is written.
    expect(await p.textContent('.vl-remote-sites-list [aria-selected="true"] .vl-remote-sites-name')).toBe('New site');
    expect(await p.textContent('.vl-remote-site-problem')).toBe("Enter the server's host name or address.");
    expect(await sitesWrites(p)).toEqual([]);

    for (const [name, host] of [
      ['New site', 'first.example'],
      ['New site (2)', 'second.example'],
    ]) {
      await p.click(`.vl-remote-sites-list [role="option"]:has-text("${name}")`);
      expect(await p.$('.vl-remote-site-problem')).toBeNull();
      await field(p, 'Host').fill(host);
    }
    await p.click('.vl-remote-sites button:text-is("OK")');
    await p.waitForSelector('.vl-remote-site-problem li:text("The port must be a number from 1 to 65535.")');
    expect(await p.textContent('.vl-remote-sites-list [aria-selected="true"] .vl-remote-sites-name')).toBe(
      'New site (3)',
    );
    expect(await sitesWrites(p)).toEqual([]);

    // Switching to implicit FTPS: the empty port stays as it is, the logon type becomes a password.
    await field(p, 'Port').fill('2222');
    await field(p, 'Protocol').selectOption('ftpsImplicit');
    expect(await field(p, 'Port').inputValue()).toBe('2222');
    await p.click('.vl-remote-sites button:text-is("OK")');
    await p.waitForFunction(() => !document.querySelector('.vl-remote-sites'));
    await settled(closed);
    expect((await storedSites(p)).map((s: any) => [s.name, s.host, s.protocol, s.port])).toEqual([
      ['New site', 'first.example', 'sftp', 22],
      ['New site (2)', 'second.example', 'sftp', 22],
      ['New site (3)', 'third.example', 'ftpsImplicit', 2222],
    ]);
    expect(errors).toEqual([]);
    await context.close();
  });

  it('forgets the saved password of an unticked site after the save', async () => {
    const {
      context,
      page: p,
      errors,
    } = await openWithSites([
      site({ auth: 'password', savePassword: true }),
      site({ id: 'other', name: 'Other', auth: 'password', savePassword: true }),
    ]);
    const closed = await openSiteManager(p);
    await p.waitForSelector('.vl-remote-sites');
    expect(await p.textContent('.vl-remote-sites-list [aria-selected="true"] .vl-remote-sites-name')).toBe('Sim');
    await p.uncheck('.vl-remote-save-password input');
    await p.click('.vl-remote-sites button:text-is("OK")');
    await settled(closed);
    const calls = await p.evaluate(() =>
      (globalThis as any).__vlTest.calls
        .map((c: { method: string; args: unknown[] }) => [c.method, c.args[0]])
        .filter(
          ([method, first]: [string, unknown]) =>
            (method === 'configWrite' && first === 'remote/sites.json') || method === 'remoteForgetSecret',
        ),
    );
    expect(calls).toEqual([
      ['configWrite', 'remote/sites.json'],
      ['remoteForgetSecret', 'site1'],
    ]);
    expect((await storedSites(p)).map((s: { savePassword: boolean }) => s.savePassword)).toEqual([false, true]);

    // A key file is chosen from the SSH folder of the home folder; a list that cannot be written
    // stops the rest: the unticked site's secret is kept.
    await p.evaluate(() => {
      const backend = (globalThis as any).__vlTest;
      backend.queueOpenDialog(['/home/user/.ssh/id_work']);
      const write = backend.configWrite;
      backend.configWrite = (name: string, data: string) =>
        name === 'remote/sites.json' ? Promise.reject(new Error('disk full')) : write(name, data);
    });
    const again = await openSiteManager(p);
    await p.click('.vl-remote-sites-list [role="option"]:has-text("Other")');
    await field(p, 'Logon type').selectOption('keyFile');
    await p.click('.vl-remote-sites button:text-is("Browse…")');
    await p.waitForFunction(() => document.querySelector<HTMLInputElement>('.vl-remote-key input')?.value !== '');
    expect(await field(p, 'Private key file').inputValue()).toBe('/home/user/.ssh/id_work');
    expect(await p.evaluate(() => (globalThis as any).__vlTest.dialogLog.at(-1))).toEqual({
      kind: 'open',
      options: { title: 'Choose Private Key File', defaultPath: '/home/user/.ssh' },
    });
    await p.uncheck('.vl-remote-save-password input');
    await p.click('.vl-remote-sites button:text-is("OK")');
    await settled(again);
    await p.waitForSelector(
      '.vl-toast.error:has(.vl-toast-message:text("The sites could not be saved.")):has-text("disk full")',
    );
    expect(await callsOf(p, 'remoteForgetSecret')).toEqual([['site1']]);
    expect(errors).toEqual([]);
    await context.close();
  });

  it('forgets a trusted server key, so that the next connect asks again', async () => {
    const { context, page: p, errors } = await openWithSites([site({ auth: 'agent' })]);
    const first = await startConnect(p, 'site1');
    await p.click('.vl-dialog button:text("Trust and Connect")');
    expect(await settled(first)).toBe(true);
    await p.evaluate(() => (globalThis as any).__vl.commands.execute('remote.disconnectAll'));

    const closed = await openSiteManager(p);
    await p.click('.vl-remote-sites button:text-is("Forget Server Key")');
    await p.waitForSelector(
      '.vl-toast .vl-toast-message:text("The trusted key of sim.example was forgotten. It will be shown for checking at the next connection.")',
    );
    await p.click('.vl-remote-sites button:text-is("Forget Server Key")');
    await p.waitForSelector('.vl-toast .vl-toast-message:text("No key of sim.example was trusted yet.")');
    // Connect saves and connects the selected site: the server is unknown again.
    await p.click('.vl-remote-sites button:text-is("Connect")');
    await p.waitForSelector('.vl-dialog-title:text("Unknown Server")');
    await p.click('.vl-dialog button:text("Trust and Connect")');
    await settled(closed);
    expect(await p.evaluate(() => (globalThis as any).__vlTest.remoteConnectedSites())).toEqual(['site1']);
    // Deleting the connected site disconnects it once the list is saved.
    const deleting = await openSiteManager(p);
    await p.click('.vl-remote-sites button:text-is("Delete")');
    await p.waitForSelector('.vl-remote-sites-empty:text("Select a site, or add one with New Site.")');
    await p.click('.vl-remote-sites button:text-is("OK")');
    await settled(deleting);
    expect(await storedSites(p)).toEqual([]);
    expect(await p.evaluate(() => (globalThis as any).__vlTest.remoteConnectedSites())).toEqual([]);
    expect(await p.evaluate(() => (globalThis as any).__vl.context.lookup('remoteConnected'))).toBe(false);
    expect(await callsOf(p, 'remoteForgetHost')).toEqual([
      ['sim.example', 22],
      ['sim.example', 22],
    ]);
    expect(errors).toEqual([]);
    await context.close();
  });
});
