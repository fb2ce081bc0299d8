// The plugin store in the browser preview: the Plugins Admin tabs over a registry list and zip
// packages that the test makes and the preview's fake HTTP server serves.
import { createHash } from 'node:crypto';
import { zipSync } from 'fflate';
import { describe, expect, it } from 'vitest';
import type { Page } from 'playwright-core';
import { DEADLINE, openPreviewPage, runInPreview, useBrowserSuite } from './harness';

const suite = useBrowserSuite();
const REGISTRY = 'https://registry.example/index.json';
const WAIT = { timeout: DEADLINE };

type Globals = {
  __vl: import('../src/services/app').App;
  __vlTest: import('../src/backend/memory/memory-backend').MemoryBackend;
};

function manifest(version: string, permissions: object = {}) {
  return {
    id: 'acme.hello',
    name: 'Hello Plugin',
    version,
    publisher: 'acme',
    description: 'Says hello',
    engines: { vantorel: '>=0.0.0' },
    apiVersion: 1,
    permissions: { notifications: true, ...permissions },
    contributes: {
      commands: [{ id: 'acme.hello.say', title: 'Say Hello', action: { type: 'showMessage', message: 'Hello!' } }],
    },
  };
}

const zip = (value: object) => zipSync({ 'plugin.json': new TextEncoder().encode(JSON.stringify(value)) });

/**
 * Serves a package of `version` and lists it; `listed` changes what the list says of it.
 * `headers` go with the package (no Content-Length unless given).
 */
async function publish(
  page: Page,
  version: string,
  permissions: object = {},
  listed: { version?: string; permissions?: object; size?: number } = {},
) {
  const bytes = zip(manifest(version, permissions));
  const url = `https://registry.example/acme.hello-${version}.zip`;
  const index = JSON.stringify({
    schema: 1,
    plugins: [
      {
        ...manifest(listed.version ?? version, listed.permissions ?? permissions),
        download: url,
        sha256: createHash('sha256').update(bytes).digest('hex'),
        size: listed.size ?? bytes.length,
      },
    ],
  });
  await page.evaluate(
    ([registry, index, url, bytes]) => {
      const { __vlTest } = globalThis as unknown as Globals;
      __vlTest.pluginstoreServe(registry as string, { body: index as string });
      __vlTest.pluginstoreServe(url as string, { body: Uint8Array.from(bytes as number[]) });
    },
    [REGISTRY, index, url, [...bytes]] as const,
  );
  return url;
}

/** A fresh preview that reads the test's registry list, unsigned. */
async function openStore() {
  const { page, errors } = await openPreviewPage(suite, DEADLINE, '?nosession');
  await recordMessages(page);
  await page.evaluate(
    (registry) =>
      (globalThis as unknown as Globals).__vl.settings.setMany({
        'plugins.registryUrl': registry,
        'plugins.allowUnsignedRegistry': true,
      }),
    REGISTRY,
  );
  return { page, errors };
}

/** Runs a command without waiting for it (it may wait for a dialog). */
const start = (page: Page, command: string, args?: unknown) =>
  page.evaluate(
    ([command, args]) => void (globalThis as unknown as Globals).__vl.commands.execute(command as string, args),
    [command, args] as const,
  );

const pluginFiles = (page: Page) =>
  page.evaluate(() => (globalThis as unknown as Globals).__vl.backend.configList('plugins/acme.hello'));
/** Every message shown since the page opened, toasts that have gone included. */
const messages = (page: Page) => page.evaluate(() => (globalThis as unknown as { __shown?: string[] }).__shown ?? []);
const recordMessages = (page: Page) =>
  page.evaluate(() => {
    const g = globalThis as unknown as Globals & { __shown: string[] };
    const { notifications } = g.__vl;
    const show = notifications.show.bind(notifications);
    g.__shown = [];
    notifications.show = (input) => {
      g.__shown.push([input.message, input.detail].filter(Boolean).join(' | '));
      return show(input);
    };
  });

describe('the plugin store in the browser preview', () => {
  it('asks for the public key on a fresh profile, opens on Available without an id, installs after consent', async () => {
    const { page, errors } = await openPreviewPage(suite, DEADLINE, '?nosession');
    await start(page, 'plugins.install');
    await page.waitForSelector('.vl-padmin-tab[data-tab="available"][aria-selected="true"]', WAIT);
    await page.waitForSelector(
      '.vl-pstore-status [role="alert"]:has-text("The plugin list could not be loaded. The plugin list\'s public key is not set. Enter it under Settings → Preferences → Plugins → Plugin Store.")',
      WAIT,
    );
    await page.keyboard.press('Escape');

    await page.evaluate((registry) => {
      (globalThis as unknown as Globals).__vl.settings.setMany({
        'plugins.registryUrl': registry,
        'plugins.allowUnsignedRegistry': true,
      });
    }, REGISTRY);
    await publish(page, '1.0.0');
    await start(page, 'plugins.admin', { tab: 'available' });
    await page.waitForSelector('.vl-pstore-status:has-text("This plugin list is not signed")', WAIT);
    await page.click('.vl-padmin-row[data-plugin="acme.hello"] button:has-text("Install")');
    await page.waitForSelector('.vl-pstore-consent:has-text("show messages")', WAIT);
    await page.click('.vl-pstore-consent button[data-primary="true"]');
    await page.waitForSelector('.vl-toast:has-text("Hello Plugin 1.0.0 was installed")', WAIT);
    await page.waitForSelector('.vl-padmin-row[data-plugin="acme.hello"]', { ...WAIT, state: 'detached' });
    await page.keyboard.press('Escape');
    await page.waitForFunction(
      () => (globalThis as unknown as Globals).__vl.commands.has('acme.hello.say'),
      undefined,
      WAIT,
    );
    await start(page, 'acme.hello.say');
    await page.waitForSelector('.vl-toast:has-text("Hello!")', WAIT);
    expect(errors).toEqual([]);
  });

  it('refuses packages that differ from the list and shows nothing for a cancelled download', async () => {
    const { page, errors } = await openStore();
    await publish(page, '1.3.0', {}, { version: '1.2.0' });
    await start(page, 'plugins.install', { id: 'acme.hello' });
    await page.click('.vl-pstore-consent button[data-primary="true"]', WAIT);
    await page.waitForSelector('.vl-toast:has-text("Hello Plugin could not be installed")', WAIT);
    await page.waitForSelector(
      '.vl-toast:has-text("The package holds version 1.3.0, but the plugin list gives 1.2.0.")',
    );
    expect(await pluginFiles(page)).toEqual([]);

    await publish(page, '1.2.0', { network: ['evil.example'] }, { permissions: {} });
    await runInPreview(page, 'plugins.refreshRegistry');
    await start(page, 'plugins.install', { id: 'acme.hello' });
    await page.click('.vl-pstore-consent button[data-primary="true"]', WAIT);
    await page.waitForSelector(
      '.vl-toast:has-text("The package asks for more permissions than the plugin list gives, so it was not installed.")',
      WAIT,
    );
    expect(await pluginFiles(page)).toEqual([]);

    // 2,000,000 bytes listed, no length from the server: the share of the listed size.
    const url = await publish(page, '1.4.0', {}, { size: 2_000_000 });
    await runInPreview(page, 'plugins.refreshRegistry');
    await page.evaluate((url) => (globalThis as unknown as Globals).__vlTest.pluginstoreHold(url, true), url);
    const before = (await messages(page)).length;
    await start(page, 'plugins.admin', { tab: 'available' });
    await page.click('.vl-padmin-row[data-plugin="acme.hello"] button:has-text("Install")', WAIT);
    await page.click('.vl-pstore-consent button[data-primary="true"]', WAIT);
    await page.waitForSelector(
      '.vl-padmin-row[data-plugin="acme.hello"] button:disabled:has-text("Downloading… ")',
      WAIT,
    );
    const busy = await page.textContent('.vl-padmin-row[data-plugin="acme.hello"] button:disabled');
    expect(busy).toMatch(/Downloading… \d+%/);
    await page.click('.vl-padmin-row[data-plugin="acme.hello"] button:has-text("Cancel")');
    await page.waitForSelector('.vl-padmin-row[data-plugin="acme.hello"] button:enabled:has-text("Install")', WAIT);
    expect((await messages(page)).slice(before)).toEqual([]);
    expect(await pluginFiles(page)).toEqual([]);
    expect(
      await page.evaluate(() => (globalThis as unknown as Globals).__vl.backend.configList('plugins/.staging')),
    ).toEqual([]);
    expect(errors).toEqual([]);
  });

  it('asks an update only for what it widens, refuses a built-in id from a file, and reloads only hand changes', async () => {
    const { page, errors } = await openStore();
    await page.evaluate(() => (globalThis as unknown as Globals).__vl.settings.set('plugins.devAutoReload', true));
    await publish(page, '1.0.0', { 'fs.read': { scope: 'workspace' } });
    await start(page, 'plugins.install', { id: 'acme.hello' });
    await page.click('.vl-pstore-consent button[data-primary="true"]', WAIT);
    await page.waitForSelector('.vl-toast:has-text("Hello Plugin 1.0.0 was installed")', WAIT);

    await publish(page, '1.1.0', { 'fs.read': { scope: 'any' } });
    await runInPreview(page, 'plugins.refreshRegistry');
    await start(page, 'plugins.update', { id: 'acme.hello' });
    await page.waitForSelector('.vl-pstore-consent', WAIT);
    const asked = await page.$$eval('.vl-pstore-consent-list li', (items) => items.map((li) => li.textContent));
    expect(asked).toEqual([expect.stringMatching(/^fs\.read .*any file/)]);
    await page.click('.vl-pstore-consent button[data-primary="true"]');
    await page.waitForSelector('.vl-toast:has-text("Hello Plugin was updated to 1.1.0 (from 1.0.0)")', WAIT);

    // A hand change after the store's own: once it is reloaded, the store's change was handled too.
    await page.evaluate(
      (other) => (globalThis as unknown as Globals).__vl.backend.configWrite('plugins/acme.other/plugin.json', other),
      JSON.stringify({ ...manifest('1.0.0'), id: 'acme.other', name: 'Other Plugin', contributes: {} }),
    );
    await page.waitForSelector('.vl-toast:has-text("Other Plugin was reloaded")', WAIT);
    expect((await messages(page)).filter((text) => text.includes('Hello Plugin was reloaded'))).toEqual([]);
    // Once the store's change is older than 3000 ms, a hand change in the same folder reloads it.
    await page.waitForFunction(
      () => !(globalThis as any).__vl.points.service({ id: 'plugins.host' }).changedByApp('acme.hello', 3000),
      undefined,
      WAIT,
    );
    await page.evaluate(() =>
      (globalThis as unknown as Globals).__vl.backend.configWrite('plugins/acme.hello/notes.txt', 'changed by hand'),
    );
    await page.waitForSelector('.vl-toast:has-text("Hello Plugin was reloaded")', WAIT);

    await page.evaluate(
      (bytes) => {
        (globalThis as unknown as Globals).__vlTest.writeFiles({ '/home/user/fake.vlp': Uint8Array.from(bytes) });
      },
      [...zip({ ...manifest('1.0.0'), id: 'vl.converter', contributes: {} })],
    );
    await start(page, 'plugins.installFromFile', { path: '/home/user/fake.vlp' });
    await page.waitForSelector('.vl-toast:has-text("fake.vlp could not be installed")', WAIT);
    await page.waitForSelector('.vl-toast:has-text("A built-in plugin already has the id “vl.converter”.")');
    expect(await page.$('.vl-pstore-consent')).toBeNull();
    expect(errors).toEqual([]);
  });
  it('uninstalls from the Installed tab through the store: refused while an update downloads, then said when done', async () => {
    const { page, errors } = await openStore();
    await publish(page, '1.0.0');
    await start(page, 'plugins.install', { id: 'acme.hello' });
    await page.click('.vl-pstore-consent button[data-primary="true"]', WAIT);
    await page.waitForSelector('.vl-toast:has-text("Hello Plugin 1.0.0 was installed")', WAIT);

    const url = await publish(page, '1.1.0');
    await runInPreview(page, 'plugins.refreshRegistry');
    await page.evaluate((url) => (globalThis as unknown as Globals).__vlTest.pluginstoreHold(url, true), url);
    await start(page, 'plugins.update', { id: 'acme.hello' });
    await page.waitForFunction(
      (url) => (globalThis as unknown as Globals).__vlTest.pluginstoreRequests.includes(url),
      url,
      WAIT,
    );
    await start(page, 'plugins.admin', { tab: 'installed' });
    const row = '.vl-padmin-row[data-plugin="acme.hello"]';
    await page.click(`${row} button:has-text("Uninstall")`, WAIT);
    await page.waitForSelector('.vl-toast:has-text("Hello Plugin could not be uninstalled")', WAIT);
    await page.waitForSelector('.vl-toast:has-text("Hello Plugin is being installed or updated right now.")');
    expect(await page.$('[data-danger="true"]')).toBeNull();

    await page.evaluate((url) => (globalThis as unknown as Globals).__vlTest.pluginstoreHold(url, false), url);
    await page.waitForSelector('.vl-toast:has-text("Hello Plugin was updated to 1.1.0 (from 1.0.0)")', WAIT);
    await page.click(`${row} button:has-text("Uninstall")`, WAIT);
    await page.click('[data-danger="true"]:has-text("Uninstall")', WAIT);
    await page.waitForSelector('.vl-toast:has-text("Hello Plugin was uninstalled")', WAIT);
    await page.waitForSelector(row, { state: 'detached', ...WAIT });
    expect(await pluginFiles(page)).toEqual([]);
    expect(errors).toEqual([]);
  });
});
