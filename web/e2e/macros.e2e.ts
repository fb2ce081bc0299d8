import { readdirSync, readFileSync } from 'node:fs';
import { join } from 'node:path';
import { describe, expect, it } from 'vitest';
import type { Page } from 'playwright-core';
import { DEADLINE, distDir, openPreviewPage, useBrowserSuite } from './harness';

const suite = useBrowserSuite();

const openPage = () => openPreviewPage(suite, DEADLINE, '?nosession');

const docText = (page: Page) => page.evaluate(() => (globalThis as any).__vl.docs.activeView().state.doc.toString());

describe('macros in the browser preview', () => {
  // 600 runs of two changes outrun the history's depth of 1,000 events and cross the 500-change
  // fold twice: without the folds, one Undo could not reach the text before the playback.
  it('records typing, plays it 600 times, and one Undo removes the whole playback', async () => {
    const { page, errors } = await openPage();
    await page.click('.vl-editor-host .cm-content');
    await page.keyboard.press('Control+Shift+r');
    await page.waitForSelector('.vl-macro-rec');
    expect(await page.getAttribute('.vl-macro-rec', 'title')).toBe('Recording a macro. Click to stop recording.');
    await page.keyboard.type('ab');
    await page.keyboard.press('Enter');
    await page.click('.vl-macro-rec');
    await page.waitForSelector('.vl-macro-rec', { state: 'detached' });
    await page.waitForFunction(() => (globalThis as any).__vl.context.get('macroHasRecording') === true);
    expect(await docText(page)).toBe('ab\n');
    const played = page.evaluate(() => (globalThis as any).__vl.commands.execute('macro.play', { times: 600 }));
    await page.waitForFunction(() => (globalThis as any).__vl.context.get('macroPlaying') === false, undefined, {
      timeout: 240_000,
    });
    expect(await played).toBe(true);
    expect(await docText(page)).toBe('ab\n'.repeat(601));
    await page.click('.vl-editor-host .cm-content');
    await page.keyboard.press('Control+z');
    await page.waitForFunction(() => (globalThis as any).__vl.docs.activeView().state.doc.length === 3);
    expect(await docText(page)).toBe('ab\n');
    expect(errors, errors.join('\n')).toEqual([]);
    // 1,200 edits played through the editor: on a busy machine well over a minute.
  }, 300_000);

  it('records the keys typed after the record key while the macro code is still on its way', async () => {
    const assets = join(distDir, 'assets');
    const chunk = readdirSync(assets).find(
      (name) =>
        name.endsWith('.js') &&
        !name.startsWith('index-') &&
        readFileSync(join(assets, name), 'utf8').includes('vl-macro-rec'),
    );
    expect(chunk).toBeDefined();
    const context = await suite.browser.newContext({ viewport: { width: 1200, height: 800 } });
    const page = await context.newPage();
    const errors: string[] = [];
    page.on('pageerror', (e) => errors.push(e.message));
    let letThrough: () => void = () => undefined;
    const through = new Promise<void>((resolve) => (letThrough = resolve));
    await page.route(`**/assets/${chunk}`, async (route) => {
      await through;
      await route.continue();
    });
    await page.goto(`${suite.url}?nosession`);
    await page.waitForSelector('body[data-ready="true"]', { state: 'attached', timeout: DEADLINE });
    await page.click('.vl-editor-host .cm-content');
    await page.keyboard.press('Control+Shift+r');
    await page.keyboard.type('x');
    await page.keyboard.press('Control+Shift+r');
    expect(await docText(page)).toBe('');
    letThrough();
    await page.waitForFunction(() => (globalThis as any).__vl.context.get('macroHasRecording') === true);
    expect(await docText(page)).toBe('x');
    expect(await page.evaluate(() => (globalThis as any).__vl.commands.execute('macro.play'))).toBe(true);
    expect(await docText(page)).toBe('xx');
    expect(errors, errors.join('\n')).toEqual([]);
  });

  it('Run a Macro Multiple Times refuses 0 and runs the chosen count', async () => {
    const { page, errors } = await openPage();
    await page.click('.vl-editor-host .cm-content');
    await page.keyboard.press('Control+Shift+r');
    await page.keyboard.type('x');
    await page.keyboard.press('Control+Shift+r');
    await page.waitForFunction(() => (globalThis as any).__vl.context.get('macroHasRecording') === true);
    await page.click('.vl-menubar-item[data-menu="macro"]');
    await page.click('.vl-menu-item:has-text("Run a Macro Multiple Times…")');
    await page.waitForSelector('.vl-macro-run');
    await page.fill('.vl-macro-run input[name="times"]', '0');
    expect(await page.textContent('.vl-macro-run .vl-prompt-error')).toBe('Enter a whole number from 1 to 100,000.');
    expect(await page.isDisabled('.vl-macro-run button[type="submit"]')).toBe(true);
    await page.fill('.vl-macro-run input[name="times"]', '3');
    await page.click('.vl-macro-run button[type="submit"]');
    await page.waitForFunction(() => (globalThis as any).__vl.docs.activeView().state.doc.toString() === 'xxxx');
    expect(errors, errors.join('\n')).toEqual([]);
  });

  it('lays out Run a Macro Multiple Times one control per row, the count beside its choice', async () => {
    const { page, errors } = await openPage();
    await page.click('.vl-editor-host .cm-content');
    await page.keyboard.press('Control+Shift+r');
    await page.keyboard.type('x');
    await page.keyboard.press('Control+Shift+r');
    await page.waitForFunction(() => (globalThis as any).__vl.context.get('macroHasRecording') === true);
    await page.evaluate(() => void (globalThis as any).__vl.commands.execute('macro.runMultiple'));
    await page.waitForSelector('.vl-macro-run');
    const rows = await page.$$eval('.vl-macro-run form > *', (els) =>
      els.map((el) => {
        const r = el.getBoundingClientRect();
        return { tag: el.tagName.toLowerCase(), top: r.top, bottom: r.bottom, left: r.left };
      }),
    );
    expect(rows.map((r) => r.tag)).toEqual(['label', 'select', 'label', 'label']);
    // Each control below the one before it, with room between them, and all starting at one left edge.
    for (let i = 1; i < rows.length; i++) expect(rows[i]!.top).toBeGreaterThanOrEqual(rows[i - 1]!.bottom + 4);
    expect(new Set(rows.map((r) => Math.round(r.left))).size).toBe(1);
    const count = await page.$$eval(
      '.vl-macro-run form > label:nth-of-type(2), .vl-macro-run input[name="times"]',
      (els) =>
        els.map((el) => {
          const r = el.getBoundingClientRect();
          return (r.top + r.bottom) / 2;
        }),
    );
    expect(Math.abs(count[0]! - count[1]!)).toBeLessThan(4);
    expect(errors, errors.join('\n')).toEqual([]);
  });

  it('saves the recording under a name with F6, refusing Shift+A, and writes macros.json', async () => {
    const { page, errors } = await openPage();
    await page.click('.vl-editor-host .cm-content');
    await page.keyboard.press('Control+Shift+r');
    await page.keyboard.type('q');
    await page.keyboard.press('Control+Shift+r');
    await page.waitForFunction(() => (globalThis as any).__vl.context.get('macroHasRecording') === true);
    await page.click('.vl-menubar-item[data-menu="macro"]');
    await page.click('.vl-menu-item:has-text("Save Current Recorded Macro…")');
    await page.waitForSelector('.vl-macro-save');
    await page.fill('.vl-macro-save input[name="name"]', 'm1');
    await page.click('.vl-shortcut-capture input');
    await page.keyboard.press('Shift+A');
    expect(await page.textContent('.vl-macro-save .vl-shortcut-capture .vl-prompt-error')).toBe(
      'Use Ctrl, Alt or Cmd with this key, otherwise it could no longer be typed.',
    );
    expect(await page.isDisabled('.vl-macro-save button[type="submit"]')).toBe(true);
    await page.keyboard.press('F6');
    expect(await page.inputValue('.vl-shortcut-capture input')).toBe('F6');
    await page.click('.vl-macro-save button[type="submit"]');
    await page.waitForSelector('.vl-macro-save', { state: 'detached' });
    const file = await page.evaluate(() => (globalThis as any).__vl.backend.configRead('macros.json'));
    expect(JSON.parse(file)).toEqual({
      version: 1,
      macros: [{ name: 'm1', shortcut: 'F6', steps: [{ type: 'text', text: 'q' }] }],
    });
    expect(file.endsWith('}\n')).toBe(true);
    await page.click('.vl-editor-host .cm-content');
    await page.keyboard.press('F6');
    await page.waitForFunction(() => (globalThis as any).__vl.docs.activeView().state.doc.toString() === 'qq');
    expect(errors, errors.join('\n')).toEqual([]);
  });

  it('the Shortcut Mapper refuses Shift+A, gives a command F6, saves it to keybindings.json and resets it', async () => {
    const { page, errors } = await openPage();
    const keybindings = () =>
      page.evaluate(() => (globalThis as any).__vl.backend.configRead('keybindings.json').catch(() => null));
    await page.click('.vl-menubar-item[data-menu="macro"]');
    await page.click('.vl-menu-item:has-text("Modify Shortcut/Delete Macro…")');
    await page.waitForSelector('.vl-shortcut-mapper');
    expect(await page.textContent('.vl-shortcut-mapper .vl-mapper-tab[aria-selected="true"]')).toBe('Macros');
    expect(await page.textContent('.vl-mapper-empty')).toBe(
      'No saved macros yet. Record one, then use Macro → Save Current Recorded Macro…',
    );
    await page.click('.vl-mapper-tab[data-tab="main"]');
    await page.fill('.vl-mapper-filter', 'file.save');
    await page.click('.vl-mapper-row[data-command="file.save"]');
    expect(await page.textContent('.vl-mapper-status')).toBe('Save — file.save');
    await page.click('.vl-shortcut-mapper button:has-text("Modify…")');
    await page.waitForSelector('.vl-shortcut-key');
    expect(await page.textContent('.vl-shortcut-key .vl-dialog-title')).toBe('Shortcut: Save');
    await page.keyboard.press('Shift+A');
    expect(await page.textContent('.vl-shortcut-key .vl-prompt-error')).toBe(
      'Use Ctrl, Alt or Cmd with this key, otherwise it could no longer be typed.',
    );
    expect(await page.isDisabled('.vl-shortcut-key button[data-primary="true"]')).toBe(true);
    await page.keyboard.press('F6');
    expect(await page.inputValue('.vl-shortcut-key .vl-shortcut-capture input')).toBe('F6');
    await page.click('.vl-shortcut-key button[data-primary="true"]');
    await page.waitForFunction(
      () =>
        (globalThis as any).__vl.keybindings
          .keysFor('file.save')
          .map((b: { key: string }) => b.key)
          .join() === 'F6',
    );
    expect(JSON.parse(await keybindings())).toEqual([
      { key: 'Mod-s', command: '-file.save' },
      { key: 'F6', command: 'file.save' },
    ]);
    await page.waitForSelector('.vl-mapper-row[data-command="file.save"] .vl-mapper-changed');
    expect(await page.textContent('.vl-mapper-row[data-command="file.save"] .vl-mapper-keys')).toBe('F6');
    await page.click('.vl-shortcut-mapper button:has-text("Reset")');
    await page.waitForFunction(
      () =>
        (globalThis as any).__vl.keybindings
          .keysFor('file.save')
          .map((b: { key: string }) => b.key)
          .join() === 'Ctrl-s',
    );
    expect(JSON.parse(await keybindings())).toEqual([]);
    // Delete in the list clears the selected row's keys.
    await page.focus('.vl-mapper-list');
    await page.keyboard.press('Delete');
    await page.waitForFunction(() => (globalThis as any).__vl.keybindings.keysFor('file.save').length === 0);
    expect(JSON.parse(await keybindings())).toEqual([{ key: 'Mod-s', command: '-file.save' }]);
    expect(await page.textContent('.vl-mapper-row[data-command="file.save"] .vl-mapper-keys')).toBe('');
    expect(errors, errors.join('\n')).toEqual([]);
  });
});
