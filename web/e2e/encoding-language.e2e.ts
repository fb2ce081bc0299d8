// The Encoding and Language features and the Beautify extension in the preview.
import { describe, expect, it } from 'vitest';
import type { Page } from 'playwright-core';
import { DEADLINE, openPreviewPage, useSharedPreviewPage, useBrowserSuite, waitForFeatureCode } from './harness';

const suite = useBrowserSuite();

// Each test starts from the booted page again: the harness puts documents, settings, panels and
// files back between tests.
const sharedPage = useSharedPreviewPage(suite, '', { reset: true });
// Beautify's tests load its code on first use: they start from a page of their own.
const freshPage = () => openPreviewPage(suite, DEADLINE);

const newDocument = (page: Page, text: string) =>
  page.evaluate((text) => {
    const { docs } = globalThis.__vl!;
    docs.activate(docs.newDocument('main', text));
  }, text);

describe('Encoding menu in the preview', () => {
  it('warns before converting "ğ" to windows-1252 and converts on "Convert Anyway"', async () => {
    const { page, errors } = await sharedPage();
    await newDocument(page, 'plain line\nabc ğ and ğ');
    await page.evaluate(
      () => void globalThis.__vl!.commands.execute('encoding.convertTo', { encoding: 'windows-1252' }, 'menu'),
    );
    const dialog = page.locator('.vl-message');
    await dialog.waitFor({ timeout: DEADLINE });
    expect(await dialog.locator('.vl-message-text').textContent()).toBe(
      'ANSI (Windows-1252) cannot represent 2 characters of this document; the first is "ğ" (U+011F) at line 2, column 5.',
    );
    await dialog.getByRole('button', { name: 'Convert Anyway' }).click();
    await page.waitForFunction(() => globalThis.__vl!.docs.active()!.meta.encoding === 'windows-1252', null, {
      timeout: DEADLINE,
    });
    expect(errors).toEqual([]);
  });

  it('names the legacy encoding in the status bar by the rule the file was opened with', async () => {
    const { page, errors } = await sharedPage();
    // Hand-written values of the setting: a code-page alias and names the catalogue lacks.
    const cases = [
      { setting: 'cp1250', opened: 'windows-1250', tooltip: 'ANSI (Windows-1250)' },
      { setting: 'cp1252', opened: 'windows-1252', tooltip: 'ANSI (Windows-1252)' },
      { setting: 'klingon', opened: 'windows-1252', tooltip: 'ANSI (Windows-1252)' },
    ];
    for (const [i, c] of cases.entries()) {
      const path = `/home/user/legacy-${i}.txt`;
      const opened = await page.evaluate(
        async ({ setting, path }) => {
          const app = globalThis.__vl!;
          app.settings.set('files.ansiEncoding', setting);
          await app.backend.saveFile(path, 'caf\u00e9 \u00e0 la carte\n', {
            encoding: 'iso-8859-1',
            bom: false,
            eol: 'lf',
          });
          const doc = await app.docs.open(path);
          return doc?.meta.encoding;
        },
        { setting: c.setting, path },
      );
      expect(opened).toBe(c.opened);
      const cell = page.locator('.vl-status-item[data-status="encoding"] button');
      await page.waitForFunction(
        (tooltip) =>
          document.querySelector('.vl-status-item[data-status="encoding"] button')?.getAttribute('data-tooltip') ===
          tooltip,
        c.tooltip,
        { timeout: DEADLINE },
      );
      expect(await cell.textContent()).toBe('ANSI');
    }
    expect(errors).toEqual([]);
  });

  it('reinterprets a file in another encoding and keeps the cursor and the first visible line', async () => {
    const { page } = await sharedPage();
    const lines = Array.from({ length: 300 }, (_, i) => `line ${i + 1} café`).join('\n');
    await page.evaluate(async (text) => {
      const app = globalThis.__vl!;
      await app.backend.saveFile('/home/user/latin.txt', text, { encoding: 'utf-8', bom: false, eol: 'lf' });
      await app.docs.open('/home/user/latin.txt');
    }, lines);
    await page.waitForFunction(() => globalThis.__vl!.docs.activeView() !== null, null, { timeout: DEADLINE });
    const before = await page.evaluate(async () => {
      const view = globalThis.__vl!.docs.activeView()!;
      const line = view.state.doc.line(150);
      view.dispatch({ selection: { anchor: line.from + 7 } });
      view.scrollDOM.scrollTop = view.lineBlockAt(view.state.doc.line(120).from).top + 5;
      await new Promise((ok) => requestAnimationFrame(() => requestAnimationFrame(ok)));
      return {
        top: view.state.doc.lineAt(view.lineBlockAtHeight(view.scrollDOM.scrollTop - view.documentPadding.top).from)
          .number,
      };
    });
    expect(before.top).toBe(120);
    await page.evaluate(() => globalThis.__vl!.commands.execute('encoding.encodeIn', { encoding: 'windows-1252' }));
    await page.waitForFunction(() => globalThis.__vl!.docs.active()!.meta.encoding === 'windows-1252', null, {
      timeout: DEADLINE,
    });
    await page.waitForFunction(
      (top: number) => {
        const view = globalThis.__vl!.docs.activeView()!;
        return (
          view.state.doc.lineAt(view.lineBlockAtHeight(view.scrollDOM.scrollTop - view.documentPadding.top).from)
            .number === top
        );
      },
      before.top,
      { timeout: DEADLINE },
    );
    const after = await page.evaluate(() => {
      const view = globalThis.__vl!.docs.activeView()!;
      const head = view.state.selection.main.head;
      const line = view.state.doc.lineAt(head);
      return { line: line.number, column: head - line.from, text: line.text };
    });
    // The two bytes of "é" now read as two characters.
    expect(after).toEqual({ line: 150, column: 7, text: 'line 150 cafÃ©' });
  });
});

describe('pickers and the Language menu in the preview', () => {
  it('ranks Python first for ".py" and sets the picked language', async () => {
    const { page, errors } = await sharedPage();
    await newDocument(page, 'print(1)');
    await page.evaluate(() => void globalThis.__vl!.commands.execute('language.choose'));
    const picker = page.locator('.vl-language-picker');
    await picker.waitFor({ timeout: DEADLINE });
    await picker.locator('input').fill('.py');
    await page.waitForFunction(
      () => document.querySelector('#vl-language-list [role="option"]')?.id === 'vl-language-python',
      null,
      { timeout: DEADLINE },
    );
    await page.keyboard.press('Enter');
    await page.waitForFunction(() => globalThis.__vl!.docs.active()!.meta.languageId === 'python', null, {
      timeout: DEADLINE,
    });
    expect(errors).toEqual([]);
  });

  it('filters the encoding picker and reinterprets with the picked row', async () => {
    const { page } = await sharedPage();
    await newDocument(page, 'text');
    await page.evaluate(() => void globalThis.__vl!.commands.execute('encoding.encodeInPick'));
    const picker = page.locator('.vl-encoding-picker');
    await picker.waitFor({ timeout: DEADLINE });
    expect(await picker.locator('.vl-picker-row-active .vl-picker-mark svg').count()).toBe(1);
    await picker.locator('input').fill('cyrillic');
    await page.waitForFunction(
      () => document.querySelectorAll('.vl-encoding-list [role="option"]').length === 2,
      null,
      { timeout: DEADLINE },
    );
    await page.keyboard.press('ArrowDown');
    await page.keyboard.press('Enter');
    await page.waitForFunction(() => globalThis.__vl!.docs.active()!.meta.encoding === 'windows-1251', null, {
      timeout: DEADLINE,
    });
    await page.evaluate(() => void globalThis.__vl!.commands.execute('encoding.encodeInPick'));
    await picker.locator('input').fill('zzz');
    expect(await picker.locator('.vl-picker-empty').textContent()).toBe('No matching encoding');
  });

  it('shows the languages by initial and as one list when the compact menu is off', async () => {
    const { page } = await sharedPage();
    const languageMenu = () =>
      page.evaluate(() => {
        const app = globalThis.__vl!;
        const context = {
          when: () => true,
          label: (k: string) => app.t(k),
          commandTitle: () => undefined,
          isEnabled: () => true,
          isChecked: () => false,
          keyLabel: () => undefined,
        };
        return app.menus.resolve('language', context).map((e) => (e.type === 'separator' ? '-' : e.label));
      });
    const compact = await languageMenu();
    expect(compact.slice(0, 3)).toEqual(['Normal Text', '-', 'A']);
    expect(compact).toContain('Z');
    await page.evaluate(() => globalThis.__vl!.commands.execute('language.toggleCompactMenu'));
    const flat = await languageMenu();
    expect(flat).toContain('Batch');
    expect(flat).not.toContain('B');
  });
});

describe('the plain-text language', () => {
  it('is "Normal Text" in the picker, the menu, the function list and messages', async () => {
    const { page, errors } = await sharedPage();
    await newDocument(page, 'plain words');
    await page.evaluate(() => void globalThis.__vl!.commands.execute('language.choose'));
    const row = page.locator('.vl-language-picker #vl-language-text');
    await row.waitFor({ timeout: DEADLINE });
    expect(await row.textContent()).toContain('Normal Text');
    await page.keyboard.press('Escape');
    await row.waitFor({ state: 'detached', timeout: DEADLINE });

    const menu = await page.evaluate(() => {
      const app = globalThis.__vl!;
      const context = {
        when: () => true,
        label: (k: string) => app.t(k),
        commandTitle: () => undefined,
        isEnabled: () => true,
        isChecked: () => false,
        keyLabel: () => undefined,
      };
      return app.menus.resolve('language', context).map((e) => (e.type === 'separator' ? '-' : e.label));
    });
    expect(menu[0]).toBe('Normal Text');

    await page.evaluate(() => void globalThis.__vl!.commands.execute('functionList.toggle'));
    await page.waitForSelector('.vl-fl-empty:has-text("Not supported for Normal Text")', { timeout: DEADLINE });

    await page.evaluate(() => void globalThis.__vl!.commands.execute('beautify.formatDocument'));
    await page.waitForSelector('.vl-toast-message:has-text("Format Document does not know Normal Text:")', {
      timeout: DEADLINE,
    });
    expect(errors, errors.join('\n')).toEqual([]);
  });
});

describe('Beautify extension in the preview', () => {
  it('turning "vl.beautify" off removes its commands and menu, turning it on brings them back', async () => {
    const { context, page } = await freshPage();
    const state = () =>
      page.evaluate(() => {
        const app = globalThis.__vl!;
        return {
          command: app.commands.has('beautify.formatDocument'),
          disabled: app.settings.get('extensions.disabled'),
        };
      });
    await waitForFeatureCode(page, 'beautify');
    await page.evaluate(() => globalThis.__vl!.settings.set('extensions.disabled', ['vl.beautify']));
    await page.waitForFunction(() => !globalThis.__vl!.commands.has('beautify.minifyCss'), null, { timeout: DEADLINE });
    expect(await state()).toEqual({ command: false, disabled: ['vl.beautify'] });
    await page.evaluate(() => globalThis.__vl!.settings.set('extensions.disabled', []));
    await page.waitForFunction(() => globalThis.__vl!.commands.has('beautify.minifyCss'), null, { timeout: DEADLINE });
    await context.close();
  });

  it('formats a JSON document through the lazily loaded formatter', async () => {
    const { context, page } = await freshPage();
    await page.evaluate(() => {
      const { docs } = globalThis.__vl!;
      const doc = docs.newDocument('main', '{"a":1,"b":[1,2]}');
      docs.activate(doc);
      docs.setLanguage(doc, 'json');
    });
    // Beautify is a switchable extension whose code loads once start-up is done.
    await waitForFeatureCode(page, 'beautify');
    await page.evaluate(() => globalThis.__vl!.commands.execute('beautify.formatDocument'));
    await page.waitForFunction(() => globalThis.__vl!.docs.active()!.text.includes('\n'), null, { timeout: DEADLINE });
    expect(await page.evaluate(() => globalThis.__vl!.docs.active()!.text)).toBe('{\n\t"a": 1,\n\t"b": [1, 2]\n}');
    await context.close();
  });
});
