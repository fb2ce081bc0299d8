// Importing a Notepad++ style file in the preview: chosen through the open dialog, converted, saved
// as a user theme, made active, and announced with what had no counterpart.
import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import { describe, expect, it } from 'vitest';
import { DEADLINE, openPreviewPage, useBrowserSuite } from './harness';

const suite = useBrowserSuite();
const STYLE_FILE = readFileSync(join(__dirname, '../tests/styler/npp/fixtures/monokai-like.xml'), 'utf8');

describe('Notepad++ themes in the preview', () => {
  it('imports a style file chosen in the open dialog and makes it the active theme', async () => {
    const { context, page, errors } = await openPreviewPage(suite, DEADLINE, '?nosession');
    const warnings: string[] = [];
    page.on('console', (m) => {
      if (m.type() === 'warning') warnings.push(m.text());
    });
    await page.evaluate(async (text) => {
      const app = globalThis.__vl!;
      await app.backend.saveFile('/home/user/Monokai.xml', text, { encoding: 'utf-8', bom: false, eol: 'lf' });
      globalThis.__vlTest!.queueOpenDialog(['/home/user/Monokai.xml']);
    }, STYLE_FILE);
    const title = await page.evaluate(() => globalThis.__vl!.commands.get('settings.importNppTheme')?.title);
    expect(title).toBe('styler:cmd.importNppTheme');
    expect(await page.evaluate(() => globalThis.__vl!.t('styler:cmd.importNppTheme'))).toBe('Import Notepad++ Theme…');
    await page.evaluate(() => globalThis.__vl!.commands.execute('settings.importNppTheme', undefined, 'menu'));

    // The built-in "Monokai" keeps its name and id: the import gets the next free ones.
    await page.waitForFunction(() => document.documentElement.dataset.theme === 'monokai-2', undefined, {
      timeout: DEADLINE,
    });
    const look = await page.evaluate(() => ({
      kind: document.documentElement.dataset.themeKind,
      editorBg: document.documentElement.style.getPropertyValue('--vl-editor-bg'),
      keyword: document.documentElement.style.getPropertyValue('--vl-tok-keyword'),
      findMark: document.documentElement.style.getPropertyValue('--vl-find-mark'),
    }));
    expect(look).toEqual({
      kind: 'dark',
      editorBg: '#272822',
      keyword: '#f92672',
      findMark: 'rgba(255, 0, 0, 0.4)',
    });

    const toast = page.locator('.vl-toast', { hasText: 'imported' }).first();
    await toast.waitFor({ timeout: DEADLINE });
    expect(await toast.locator('.vl-toast-message').textContent()).toBe(
      'Theme “Monokai (2)” imported (4 global styles, 6 language styles).',
    );
    const detail = (await toast.locator('.vl-toast-detail').textContent()) ?? '';
    expect(detail).toContain('Global styles not mapped: Wavy Thing.');
    expect(detail).toContain('The theme font (Consolas 13px) was not applied');
    expect(warnings.some((w) => w.startsWith('[vantorel] theme styles not mapped:'))).toBe(true);

    expect(errors).toEqual([]);
    await context.close();
  });

  it.each([
    ['broken.xml', '<NotepadPlus><GlobalStyles></NotepadPlus>', 'The file is not valid XML.'],
    [
      'other.xml',
      '<NotepadPlus><Colours/></NotepadPlus>',
      'The file is not a Notepad++ theme (no GlobalStyles or LexerStyles).',
    ],
  ])('refuses %s and keeps the theme', async (name, text, detail) => {
    const { context, page, errors } = await openPreviewPage(suite, DEADLINE, '?nosession');
    const before = await page.evaluate(() => document.documentElement.dataset.theme);
    const path = `/home/user/${name}`;
    const imported = await page.evaluate(
      async ([path, text]) => {
        const app = globalThis.__vl!;
        await app.backend.saveFile(path!, text!, { encoding: 'utf-8', bom: false, eol: 'lf' });
        return app.commands.execute('settings.importNppTheme', { path }, 'menu');
      },
      [path, text],
    );
    expect(imported).toBe(false);
    const toast = page.locator('.vl-toast.error', { hasText: `Could not import ${path}` }).first();
    await toast.waitFor({ timeout: DEADLINE });
    expect(await toast.locator('.vl-toast-detail').textContent()).toBe(detail);
    expect(await page.evaluate(() => document.documentElement.dataset.theme)).toBe(before);
    expect(errors).toEqual([]);
    await context.close();
  });
});
