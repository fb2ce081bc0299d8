// The Extensions panel and Plugins Admin in the browser preview: switching built-in extensions
// off and on, the dialog's tabs, a plugin in error, uninstalling, and plugin icons kept inert.
import { mkdirSync } from 'node:fs';
import { join } from 'node:path';
import { describe, expect, it } from 'vitest';
import type { Page } from 'playwright-core';
import { DEADLINE, useSharedPreviewPage, runInPreview, useBrowserSuite } from './harness';

const suite = useBrowserSuite();
// Each test starts from the booted page again: the harness puts documents, settings, panels and
// files back between tests.
const sharedPage = useSharedPreviewPage(suite, '?nosession', { reset: true });
const SHOTS = join(__dirname, '..', 'test-results', 'extensions');

type Globals = { __vl: import('../src/services/app').App; [key: string]: unknown };

const manifest = (id: string, name: string, extra: Record<string, unknown> = {}) => ({
  id,
  name,
  version: '1.2.3',
  publisher: 'acme',
  description: `${name} for tests`,
  engines: { vantorel: '>=0.0.0' },
  apiVersion: 1,
  ...extra,
});

/** Writes plugin folders into the simulated plugins folder and has the host read them again. */
async function installPlugins(page: Page, files: Record<string, string>): Promise<void> {
  await page.evaluate(async (files) => {
    const g = globalThis as unknown as Globals;
    for (const [path, text] of Object.entries(files)) await g.__vl.backend.configWrite(`plugins/${path}`, text);
  }, files);
  await runInPreview(page, 'plugins.reload');
}

/** What the Terminal extension leaves in the app: its panel, a command and its key. */
const terminalTraces = (page: Page) =>
  page.evaluate(() => {
    const app = (globalThis as unknown as Globals).__vl;
    return {
      panel: app.panels.get('terminal') !== undefined,
      command: app.commands.get('terminal.toggle') !== undefined,
      key: app.keybindings.all().some((binding) => binding.command === 'terminal.toggle'),
    };
  });

/** Opens Plugins Admin without waiting for the dialog to close. */
const openAdmin = (page: Page, args?: unknown) =>
  page.evaluate((args) => void (globalThis as unknown as Globals).__vl.commands.execute('plugins.admin', args), args);

const extensionSwitch = (page: Page, name: string) => page.getByRole('switch', { name: `Turn ${name} on or off` });

async function shoot(page: Page, name: string): Promise<void> {
  mkdirSync(SHOTS, { recursive: true });
  for (const [width, height] of [
    [1280, 820],
    [480, 320],
  ] as const) {
    await page.setViewportSize({ width, height });
    await page.screenshot({ path: join(SHOTS, `${name}-${width}x${height}.png`) });
  }
  await page.setViewportSize({ width: 1200, height: 800 });
}

describe('Extensions panel', () => {
  it('turns Terminal off and on at once and stores the other ids sorted', async () => {
    const { page, errors } = await sharedPage();
    await runInPreview(page, 'extensions.togglePanel');
    await page.waitForSelector('.vl-ext-row[data-extension="vl.terminal"][data-status="on"]', { timeout: DEADLINE });
    expect(await terminalTraces(page)).toEqual({ panel: true, command: true, key: true });

    await extensionSwitch(page, 'Web Search').click();
    await extensionSwitch(page, 'Terminal').click();
    await page.waitForSelector('.vl-ext-row[data-extension="vl.terminal"][data-status="off"]', { timeout: DEADLINE });
    expect(await terminalTraces(page)).toEqual({ panel: false, command: false, key: false });
    expect(await extensionSwitch(page, 'Terminal').isChecked()).toBe(false);

    await extensionSwitch(page, 'Terminal').click();
    await page.waitForSelector('.vl-ext-row[data-extension="vl.terminal"][data-status="on"]', { timeout: DEADLINE });
    expect(await terminalTraces(page)).toEqual({ panel: true, command: true, key: true });
    await extensionSwitch(page, 'Beautify').click();

    const file = await page.evaluate(async () => {
      const app = (globalThis as unknown as Globals).__vl;
      await app.flushSettings();
      return JSON.parse((await app.backend.configRead('settings.json')) ?? '{}');
    });
    expect(file['extensions.disabled']).toEqual(['vl.beautify', 'vl.websearch']);

    // The toggle closes the panel only while it is the active one of its region.
    await runInPreview(page, 'extensions.togglePanel');
    expect(await page.evaluate(() => (globalThis as unknown as Globals).__vl.panels.isOpen('extensions'))).toBe(false);
    expect(errors, errors.join('\n')).toEqual([]);
  });

  it('turns an extension off when the settings file lists it, without a reload', async () => {
    const { page, errors } = await sharedPage();
    await runInPreview(page, 'extensions.togglePanel');
    await page.waitForSelector('.vl-ext-row[data-extension="vl.http"][data-status="on"]', { timeout: DEADLINE });
    await page.evaluate(async () => {
      const app = (globalThis as unknown as Globals).__vl;
      (globalThis as unknown as Globals).__sameApp = true;
      await app.backend.configWrite('settings.json', '{ "extensions.disabled": ["vl.http"] }\n');
      app.settings.load(await app.backend.configRead('settings.json'));
    });
    await page.waitForSelector('.vl-ext-row[data-extension="vl.http"][data-status="off"]', { timeout: DEADLINE });
    expect(
      await page.evaluate(() => {
        const g = globalThis as unknown as Globals;
        return [g.__sameApp, g.__vl.commands.get('http.newRequest') !== undefined];
      }),
    ).toEqual([true, false]);
    expect(errors, errors.join('\n')).toEqual([]);
  });
});

describe('Plugins Admin', () => {
  it('falls back to Installed for an unknown tab and reopens on the tab chosen last', async () => {
    const { page, errors } = await sharedPage();
    await openAdmin(page, { tab: 'nope' });
    const selected = '.vl-padmin [role="tab"][aria-selected="true"]';
    await page.waitForSelector(`${selected}:has-text("Installed")`, { timeout: DEADLINE });
    // The store's tabs stand around them by order: Right from the last tab wraps round to the
    // first, Left from the first to the last, and the focus follows.
    await page.focus(selected);
    await page.keyboard.press('ArrowRight');
    await page.waitForSelector(`${selected}:has-text("Built-in")`, { timeout: DEADLINE });
    expect(await page.evaluate(() => document.activeElement?.getAttribute('data-tab'))).toBe('builtin');
    await page.keyboard.press('ArrowRight');
    await page.waitForSelector(`${selected}:has-text("Incompatible")`, { timeout: DEADLINE });
    await page.keyboard.press('ArrowRight');
    await page.waitForSelector(`${selected}:has-text("Available")`, { timeout: DEADLINE });
    await page.keyboard.press('ArrowLeft');
    await page.waitForSelector(`${selected}:has-text("Incompatible")`, { timeout: DEADLINE });
    await page.keyboard.press('ArrowLeft');
    await page.waitForSelector(`${selected}:has-text("Built-in")`, { timeout: DEADLINE });
    await page.fill('.vl-padmin-search', 'VL.TERM');
    await page.waitForFunction(
      () => [...document.querySelectorAll('.vl-padmin .vl-ext-name')].map((e) => e.textContent).join() === 'Terminal',
      null,
      { timeout: DEADLINE },
    );
    await page.click('.vl-padmin button:has-text("Close")');
    await page.waitForSelector('.vl-padmin', { state: 'detached', timeout: DEADLINE });

    await openAdmin(page);
    await page.waitForSelector(`${selected}:has-text("Built-in")`, { timeout: DEADLINE });
    expect(errors, errors.join('\n')).toEqual([]);
  });

  it('shows a plugin in error, keeps a scripted SVG icon inert and uninstalls after asking', async () => {
    const { page, errors } = await sharedPage();
    const icon =
      '<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 32 32" onload="globalThis.__iconRan = 1">' +
      '<script>globalThis.__iconRan = 2</script><rect width="32" height="32" fill="#2a7"/></svg>';
    await installPlugins(page, {
      'acme.hello/plugin.json': JSON.stringify(
        manifest('acme.hello', 'Hello Plugin', {
          icon: 'icon.svg',
          permissions: { notifications: true },
          contributes: { settings: [{ key: 'acme.hello.who', type: 'string', default: 'you', title: 'Whom' }] },
        }),
      ),
      'acme.hello/icon.svg': icon,
      // Its folder is named unlike its id, so the plugin cannot be loaded.
      'acme.broken/plugin.json': JSON.stringify(manifest('acme.other', 'Broken Plugin')),
    });
    // The panel lists the readable plugins and leads to Plugins Admin.
    await runInPreview(page, 'extensions.togglePanel');
    const listed = page.locator('.vl-ext-row[data-plugin^="acme."]');
    await expect
      .poll(() => listed.allTextContents(), { timeout: DEADLINE })
      .toEqual(['Broken Plugin1.2.3Cannot be loaded', 'Hello Plugin1.2.3Ready (no code)']);
    await page.locator('.vl-ext-admin').scrollIntoViewIfNeeded();
    await shoot(page, 'panel');
    await page.click('.vl-ext-panel button:has-text("Plugins Admin…")');
    const hello = '.vl-padmin-row[data-plugin="acme.hello"]';
    await page.waitForSelector(`${hello} img.vl-padmin-icon`, { timeout: DEADLINE });
    await shoot(page, 'admin');

    const broken = page.locator('.vl-padmin-row[data-status="error"]');
    await expect.poll(() => broken.count(), { timeout: DEADLINE }).toBe(1);
    expect(await broken.locator('.vl-padmin-problem').allTextContents()).toEqual([
      'The folder “acme.broken” must be named like the plugin id “acme.other”.',
    ]);
    expect(await broken.getByRole('checkbox', { name: 'Enabled' }).isDisabled()).toBe(true);
    expect(await broken.getByRole('checkbox', { name: 'Enabled' }).isChecked()).toBe(false);
    expect(await broken.locator('button:has-text("Restart")').count()).toBe(0);

    const shown = await page.evaluate((hello) => {
      const img = document.querySelector<HTMLImageElement>(`${hello} img.vl-padmin-icon`)!;
      return {
        src: img.src.slice(0, 'data:image/svg+xml;base64,'.length),
        size: [img.width, img.height],
        inlined: document.querySelectorAll('.vl-padmin svg script, .vl-padmin svg rect').length,
        ran: (globalThis as unknown as Globals).__iconRan ?? null,
      };
    }, hello);
    expect(shown).toEqual({ src: 'data:image/svg+xml;base64,', size: [32, 32], inlined: 0, ran: null });
    expect(await page.locator(`${hello} .vl-padmin-chip`).getAttribute('title')).toBe('show messages');

    // Settings closes the dialog and opens the plugin's own preferences.
    await page.click(`${hello} button:has-text("Settings")`);
    await page.waitForSelector('.vl-padmin', { state: 'detached', timeout: DEADLINE });
    await page.waitForSelector('.vl-prefs [data-setting="acme.hello.who"]', { timeout: DEADLINE });
    await page.keyboard.press('Escape');
    await page.waitForSelector('.vl-prefs', { state: 'detached', timeout: DEADLINE });
    await openAdmin(page);
    await page.click(`${hello} button:has-text("Uninstall")`);
    const question = page.locator('.vl-message');
    await question.waitFor({ timeout: DEADLINE });
    expect(await question.locator('.vl-dialog-title').textContent()).toBe('Uninstall Plugin');
    expect(await question.locator('.vl-message-text').textContent()).toBe(
      'Uninstall “Hello Plugin”? Its folder is deleted from the plugins folder.',
    );
    await question.locator('button[data-danger="true"]:has-text("Uninstall")').click();
    await page.waitForSelector(hello, { state: 'detached', timeout: DEADLINE });
    const left = await page.evaluate(async () => {
      const app = (globalThis as unknown as Globals).__vl;
      const plugins = app.points.service<{ pluginsList(): Promise<string[]> }>({ id: 'backend.plugins' })!;
      return [await plugins.pluginsList(), await app.backend.configRead('plugins/acme.hello/plugin.json')];
    });
    expect(left).toEqual([['acme.broken'], null]);
    expect(errors, errors.join('\n')).toEqual([]);
  });

  it("shows a plugin's network hosts and read scope inside their own chips", async () => {
    const { page, errors } = await sharedPage();
    await installPlugins(page, {
      'acme.fetcher/plugin.json': JSON.stringify(
        manifest('acme.fetcher', 'Fetcher', {
          permissions: {
            'fs.read': { scope: 'workspace' },
            network: ['api.example.com', '*.example.org'],
            'clipboard.write': true,
            notifications: true,
          },
        }),
      ),
    });
    await openAdmin(page);
    const chips = page.locator('.vl-padmin-row[data-plugin="acme.fetcher"] .vl-padmin-permissions > *');
    await chips.first().waitFor({ timeout: DEADLINE });
    expect(await chips.allTextContents()).toEqual([
      'fs.read: workspace',
      'network: api.example.com, *.example.org',
      'clipboard.write',
      'notifications',
    ]);
    expect(await chips.nth(1).getAttribute('title')).toBe('use the network');
    expect(errors, errors.join('\n')).toEqual([]);
  });
});
