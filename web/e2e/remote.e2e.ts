import { describe, expect, it } from 'vitest';
import type { BrowserContext, Page } from 'playwright-core';
import { useBrowserSuite } from './harness';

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
  await page.waitForSelector('body[data-ready="true"]', { state: 'attached', timeout: 15000 });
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

    // A failing connect reads as a sentence, and the site is left not connected.
    await p.evaluate(() => {
      const backend = (globalThis as any).__vlTest;
      backend.remoteConnect = async () => {
        throw { code: 'io', message: 'unreachable: connection refused by 127.0.0.1:22' };
      };
    });
    expect(await settled(await startConnect(p, 'site1'))).toBe(false);
    await p.waitForSelector(
      '.vl-toast.error .vl-toast-message:text("The server cannot be reached. connection refused by 127.0.0.1:22")',
    );
    expect(await p.evaluate(() => (globalThis as any).__vl.context.lookup('remoteConnected'))).toBe(false);
    expect(errors).toEqual([]);
    await context.close();
  });
});
