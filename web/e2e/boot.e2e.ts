import { readFileSync } from 'node:fs';
import { resolve } from 'node:path';
import { describe, expect, it } from 'vitest';
import type { Page } from 'playwright-core';
import { DEADLINE, useBrowserSuite } from './harness';

const suite = useBrowserSuite();

async function openPage(query = '', init?: string): Promise<{ page: Page; errors: string[] }> {
  const page = await suite.browser.newPage();
  const errors: string[] = [];
  page.on('pageerror', (e) => errors.push(e.message));
  if (init) await page.addInitScript(init);
  await page.goto(suite.url + query);
  return { page, errors };
}

const ready = (page: Page) => page.waitForSelector('body[data-ready="true"]', { state: 'attached', timeout: DEADLINE });

// A fake desktop host: answers the shell's commands the way the back end does.
const FAKE_HOST = (bootstrapFails: boolean) => `
  window.__vlCalls = [];
  window.__vlHost = {
    invoke(command, args) {
      window.__vlCalls.push(command === 'config_read' || command === 'config_write' || command === 'config_delete' ? command + ' ' + args.name
        : command === 'config_list' ? command + ' ' + args.dir : command);
      if (command === 'bootstrap') {
        if (${bootstrapFails}) return Promise.reject({ code: 'io', message: 'host is down' });
        return Promise.resolve({ platform: 'linux', version: '1.2.8', homeDir: '/root', pendingOpens: [],
          flags: { noSession: false, multiInstance: false }, encodings: [], appDir: '/', exePath: '/x', buildCommit: '' });
      }
      if (command === 'config_read') return Promise.resolve(null);
      return Promise.reject('unknown command ' + command);
    },
    invokeRaw() { return Promise.reject('no raw'); },
    channel(cb) { return { __vlChannel: 1, close() {} }; },
    listen() { return () => {}; },
    window: { onCloseRequested() { return () => {}; }, setTitle: async () => {}, setFullscreen: async () => {},
      isFullscreen: async () => false, setAlwaysOnTop: async () => {} },
    onFileDrop() { return () => {}; },
    dialog: { open: async () => null, save: async () => null },
    opener: { openUrl: async () => {}, reveal: async () => {} },
  };`;

describe('preview build', () => {
  it('reaches data-ready on the in-memory backend with the welcome file', async () => {
    const { page, errors } = await openPage('?open=/home/user/welcome.txt&open=/home/user/b.txt');
    await ready(page);
    // The welcome file is open; "b.txt" is missing, so its question waits after start-up.
    expect(await page.title()).toBe('/home/user/welcome.txt - Fennimar+');
    expect(await page.textContent('.vl-dialog-title')).toBe('Create new file?');
    const state = await page.evaluate(() => ({
      kind: globalThis.__vl?.backend.kind,
      pending: globalThis.__vl?.info.pendingOpens.map((r) => r.path),
      welcome: globalThis.__vlTest?.readFileText('/home/user/welcome.txt'),
      frame: document.querySelectorAll('#root .vl-app').length,
      fatal: document.querySelectorAll('.vl-fatal').length,
    }));
    expect(state).toEqual({
      kind: 'memory',
      pending: ['/home/user/welcome.txt', '/home/user/b.txt'],
      welcome:
        'Fennimar+\n\nA fast, cross-platform text and source code editor by Calderwyn.\n' +
        'This browser preview stores files in memory (localStorage).\n',
      frame: 1,
      fatal: 0,
    });
    expect(errors).toEqual([]);
    await page.close();
  });

  it("loads without a failed request, serves its icon and shows the project's version in About", async () => {
    const page = await suite.browser.newPage();
    const failed: string[] = [];
    page.on('response', (r) => {
      if (r.status() >= 400) failed.push(`${r.status()} ${r.url()}`);
    });
    page.on('requestfailed', (r) => failed.push(`failed ${r.url()}`));
    await page.goto(suite.url);
    await ready(page);
    const icon = await page.evaluate(async () => {
      const href = document.querySelector<HTMLLinkElement>('link[rel="icon"]')!.href;
      const reply = await fetch(href);
      return { status: reply.status, type: reply.headers.get('content-type') };
    });
    expect(icon).toEqual({ status: 200, type: 'image/svg+xml' });
    await page.evaluate(() => void globalThis.__vl!.commands.execute('help.about'));
    await page.waitForSelector('.vl-wb-about');
    const version = readFileSync(resolve(__dirname, '..', '..', 'VERSION'), 'utf8').trim();
    expect(await page.textContent('.vl-wb-about-version')).toBe(`Version ${version}`);
    await page.waitForFunction(
      () => document.querySelector<HTMLImageElement>('.vl-wb-about-icon')?.naturalWidth === 100 || null,
    );
    expect(failed).toEqual([]);
    await page.close();
  });

  it('keeps settings written through the App across a reload', async () => {
    const { page } = await openPage();
    await ready(page);
    await page.evaluate(async () => {
      globalThis.__vl!.settings.set('editor.wordWrap', true);
      await globalThis.__vl!.flushSettings();
    });
    await page.reload();
    await ready(page);
    expect(await page.evaluate(() => globalThis.__vl!.settings.get('editor.wordWrap'))).toBe(true);
    expect(await page.evaluate(() => localStorage.getItem('vl-config:settings.json'))).toBe(
      '{\n  "editor.wordWrap": true\n}\n',
    );
    await page.close();
  });

  it('boots on the desktop backend when the host bridge is present', async () => {
    const { page, errors } = await openPage('', FAKE_HOST(false));
    await ready(page);
    const state = await page.evaluate(() => ({
      kind: globalThis.__vl?.backend.kind,
      os: globalThis.__vl?.os,
      memory: typeof globalThis.__vlTest,
      calls: (window as unknown as { __vlCalls: string[] }).__vlCalls,
    }));
    // Settings and key bindings come first; after them the features start side by side, so
    // the order of their reads is theirs to choose.
    const afterStart = (calls: string[]) => [...calls.slice(0, 3), ...calls.slice(3).sort()];
    // The session's save waits a moment after the first change, and Remote Files, the project
    // panels and the function list read their files once their code has loaded in the background;
    // each can land before the page is ready or after, so none is one of the boot's own calls.
    const background = new Set([
      'config_write session.json',
      'config_read remote/sites.json',
      'config_read projectPanels.json',
      'config_read functionList/associations.json',
      'config_list functionList',
      // the default Run commands, written by the run code on a fresh configuration
      'config_write runCommands.json',
      // the clipboard history's code, arriving with its setting off, makes sure no saved history is left
      'config_delete clipboardHistory.json',
    ]);
    // The saved macros and Run commands are read at boot for their keys and menus, and again by
    // their own code when it arrives in the background: the second read is not the boot's.
    const readAgain = new Set(['config_read macros.json', 'config_read runCommands.json']);
    const ownCalls = state.calls.filter(
      (call, at) => !background.has(call) && !(readAgain.has(call) && state.calls.indexOf(call) < at),
    );
    expect({ ...state, calls: afterStart(ownCalls) }).toEqual({
      kind: 'desktop',
      os: 'linux',
      memory: 'undefined',
      calls: afterStart([
        'bootstrap',
        'config_read settings.json',
        'config_read keybindings.json',
        'config_list themes',
        'config_list userDefineLangs',
        // the installed plugins
        'config_read plugins.json',
        'plugins_list',
        'config_read recent.json',
        'config_read macros.json',
        'config_read runCommands.json',
        'config_read session.json',
        // the session's unsaved-text backups
        'config_list backup',
        'config_read workspace.json',
      ]),
    });
    expect(errors).toEqual([]);
    await page.close();
  });

  it('shows the fatal page when start-up fails', async () => {
    const { page } = await openPage('', FAKE_HOST(true));
    const fatal = await page.waitForSelector('pre.vl-fatal', { state: 'attached', timeout: DEADLINE });
    expect(await fatal.textContent()).toMatch(/^Fennimar\+ failed to start:\nBackendError: host is down/);
    expect(await page.evaluate(() => document.body.dataset.ready)).toBeUndefined();
    await page.close();
  });
});
