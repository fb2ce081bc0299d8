// A declarative plugin in the preview: written into the plugins folder, it appears after Reload
// Plugins, its commands run without any worker, and switching it off removes its menu at once.
import { describe, expect, it } from 'vitest';
import type { Page } from 'playwright-core';
import { DEADLINE, activeText, openPreviewPage, runInPreview, useBrowserSuite } from './harness';

const suite = useBrowserSuite();

const MANIFEST = {
  id: 'acme.hello',
  name: 'Hello Plugin',
  version: '1.0.0',
  publisher: 'acme',
  description: 'Says hello',
  engines: { vantorel: '>=0.0.0' },
  apiVersion: 1,
  permissions: { notifications: true, 'editor.write': true },
  contributes: {
    commands: [
      { id: 'acme.hello.say', title: 'Say Hello', action: { type: 'showMessage', message: '%greeting%' } },
      {
        id: 'acme.hello.insert',
        title: 'Insert Greeting',
        action: { type: 'insertText', text: 'Hi ${setting:acme.hello.who}!' },
      },
    ],
    settings: [{ key: 'acme.hello.who', type: 'string', default: 'there', title: 'Whom to greet' }],
    locales: { en: 'locales/en.json' },
  },
};

async function openMenu(page: Page) {
  await page.click('.vl-menubar-item[data-menu="plugins"]');
  await page.waitForSelector('.vl-menu-item:has-text("Reload Plugins")');
}

describe('plugins in the browser preview', () => {
  it('loads a declarative plugin on reload, runs its commands without a worker and switches it off', async () => {
    const { page, errors } = await openPreviewPage(suite, DEADLINE, '?nosession');
    await page.waitForSelector('.vl-tab.active');
    await page.evaluate(async (manifest) => {
      const g = globalThis as any;
      // Count the workers made from now on: a declarative plugin needs none.
      const Real = g.Worker;
      g.__workersMade = 0;
      g.Worker = class extends Real {
        constructor(...args: unknown[]) {
          super(...args);
          g.__workersMade++;
        }
      };
      await g.__vl.backend.configWrite('plugins/acme.hello/plugin.json', JSON.stringify(manifest));
      await g.__vl.backend.configWrite('plugins/acme.hello/locales/en.json', '{"greeting": "Hello from the plugin"}');
    }, MANIFEST);

    await openMenu(page);
    expect(await page.$('.vl-menu-item:has-text("Hello Plugin")')).toBeNull();
    await page.keyboard.press('Escape');
    await runInPreview(page, 'plugins.reload');
    await page.waitForSelector('.vl-toast:has-text("Plugins reloaded (6)")');

    await openMenu(page);
    await page.hover('.vl-menu-item:has-text("Hello Plugin")');
    await page.click('.vl-menu-item:has-text("Say Hello")');
    await page.waitForSelector('.vl-toast:has-text("Hello from the plugin")');

    await page.evaluate(() => (globalThis as any).__vl.settings.set('acme.hello.who', 'Ada'));
    await openMenu(page);
    await page.hover('.vl-menu-item:has-text("Hello Plugin")');
    await page.click('.vl-menu-item:has-text("Insert Greeting")');
    await page.waitForFunction(() => (globalThis as any).__vl.docs.activeView()?.state.doc.toString() === 'Hi Ada!');
    expect(await activeText(page)).toBe('Hi Ada!');
    expect(await page.evaluate(() => (globalThis as any).__workersMade)).toBe(0);

    await page.evaluate(() =>
      (globalThis as any).__vl.points.service({ id: 'plugins.host' }).setEnabled('acme.hello', false),
    );
    await openMenu(page);
    expect(await page.$('.vl-menu-item:has-text("Hello Plugin")')).toBeNull();
    expect(await page.evaluate(() => (globalThis as any).__vl.commands.has('acme.hello.say'))).toBe(false);
    expect(await page.evaluate(() => (globalThis as any).__vl.backend.configRead('plugins.json'))).toBe(
      '{\n  "version": 1,\n  "disabled": [\n    "acme.hello"\n  ]\n}\n',
    );
    expect(errors, errors.join('\n')).toEqual([]);
  });
});
