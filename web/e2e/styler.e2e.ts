// The Style Configurator in the preview: the copy of a built-in theme, a per-language keyword
// colour, importing a theme file under a taken name, and the Preferences font winning.
import { describe, expect, it } from 'vitest';
import type { Page } from 'playwright-core';
import { DEADLINE, useBrowserSuite } from './harness';

const suite = useBrowserSuite();

async function open(config: Record<string, string> = {}) {
  const context = await suite.browser.newContext({ viewport: { width: 1280, height: 820 }, colorScheme: 'light' });
  await context.addInitScript((config: Record<string, string>) => {
    if (sessionStorage.getItem('seeded')) return;
    sessionStorage.setItem('seeded', '1');
    for (const [name, text] of Object.entries(config)) localStorage.setItem(`vl-config:${name}`, text);
  }, config);
  const page = await context.newPage();
  const errors: string[] = [];
  page.on('pageerror', (e) => errors.push(e.message));
  await page.goto(`${suite.url}?nosession`);
  await page.waitForSelector('body[data-ready="true"]', { state: 'attached', timeout: DEADLINE });
  return { context, page, errors };
}

const userTheme = (id: string, name: string, extra: Record<string, unknown> = {}) =>
  JSON.stringify({ id, name, kind: 'light', base: 'classic', vars: { '--vl-editor-bg': '#ffffff' }, ...extra });

const configure = (page: Page, args: Record<string, string>) =>
  page.evaluate((args) => globalThis.__vl!.commands.execute('settings.styleConfigurator', args), args);

const rootVar = (page: Page, name: string) =>
  page.evaluate((name) => document.documentElement.style.getPropertyValue(name), name);

const configFile = (page: Page, name: string) =>
  page.evaluate((name) => globalThis.__vl!.backend.configRead(name), name);

const myThemes = (page: Page) => page.locator('.vl-styler optgroup[label="My themes"] option').allTextContents();

describe('the Style Configurator', () => {
  it('asks for a copy of a built-in theme on the first edit and drops it on Cancel', async () => {
    const { context, page, errors } = await open({ 'settings.json': JSON.stringify({ 'theme.id': 'classic' }) });
    await configure(page, { theme: 'classic', language: 'global', style: 'caret' });
    await page.waitForSelector('.vl-styler', { timeout: DEADLINE });
    const before = await rootVar(page, '--vl-editor-caret');
    await page.fill('.vl-styler input[aria-label="Foreground colour (hexadecimal)"]', '#ff0000');
    const prompt = page.locator('.vl-prompt');
    await prompt.waitFor({ timeout: DEADLINE });
    expect(await prompt.locator('.vl-prompt-input').inputValue()).toBe('Classic (custom)');
    expect(await prompt.textContent()).toContain('Built-in themes cannot be changed: name your copy');
    await prompt.locator('button:has-text("Create")').click();
    await page.waitForFunction(
      () => document.documentElement.style.getPropertyValue('--vl-editor-caret') === '#ff0000',
      undefined,
      { timeout: DEADLINE },
    );
    expect(await myThemes(page)).toEqual(['Classic (custom)']);
    expect(await page.locator('.vl-styler-unsaved').textContent()).toBe('Unsaved changes');
    await page.click('.vl-styler .vl-dialog-footer button:has-text("Cancel")');
    await page.waitForSelector('.vl-styler', { state: 'detached', timeout: DEADLINE });
    await page.waitForFunction(
      (before) => document.documentElement.style.getPropertyValue('--vl-editor-caret') === before,
      before,
      { timeout: DEADLINE },
    );
    await configure(page, { theme: 'classic' });
    await page.waitForSelector('.vl-styler', { timeout: DEADLINE });
    expect(await myThemes(page)).toEqual([]);
    expect(await configFile(page, 'themes/classic-custom.json')).toBeNull();
    expect(errors).toEqual([]);
    await context.close();
  });

  it('colours Python keywords only in Python editors', async () => {
    const { context, page, errors } = await open({
      'settings.json': JSON.stringify({ 'theme.id': 'mine' }),
      'themes/mine.json': userTheme('mine', 'Mine'),
    });
    await page.waitForFunction(() => document.documentElement.dataset.theme === 'mine', undefined, {
      timeout: DEADLINE,
    });
    await configure(page, { language: 'python', style: 'keyword' });
    await page.waitForSelector('.vl-styler', { timeout: DEADLINE });
    await page.fill('.vl-styler input[aria-label="Foreground colour (hexadecimal)"]', '#ff0000');
    await page.click('.vl-styler .vl-dialog-footer button:has-text("Save & Close")');
    await page.waitForSelector('.vl-styler', { state: 'detached', timeout: DEADLINE });
    const saved = JSON.parse((await configFile(page, 'themes/mine.json'))!) as { languages?: unknown };
    expect(saved.languages).toEqual({ python: { keyword: { fg: '#ff0000' } } });

    // Waits for the keyword's span to settle: styled per language where expected, else just highlighted.
    const keywordColour = (path: string, text: string, keyword: string, styled: boolean) =>
      page.evaluate(
        async ({ path, text, keyword, styled }) => {
          const app = globalThis.__vl!;
          await app.backend.saveFile(path, text, { encoding: 'utf-8', bom: false, eol: 'lf' });
          await app.docs.open(path);
          const deadline = Date.now() + 10000;
          for (;;) {
            const editor = app.docs.activeView()?.dom;
            const word = [...(editor?.querySelectorAll('.cm-line span') ?? [])].find(
              (s) => s.textContent === keyword && s.childElementCount === 0,
            );
            const settled = styled ? word?.className.includes('vl-st-keyword') : /ͼ/.test(word?.className ?? '');
            if (editor && word && settled) {
              return {
                lang: editor.getAttribute('data-vl-lang'),
                classed: word.className.includes('vl-st-keyword'),
                colour: getComputedStyle(word).color,
              };
            }
            if (Date.now() > deadline) return null;
            await new Promise((r) => setTimeout(r, 50));
          }
        },
        { path, text, keyword, styled },
      );
    expect(await keywordColour('/home/user/a.py', 'def f():\n    return 1\n', 'def', true)).toEqual({
      lang: 'python',
      classed: true,
      colour: 'rgb(255, 0, 0)',
    });
    const js = await keywordColour('/home/user/b.js', 'const x = 1;\n', 'const', false);
    expect(js).toMatchObject({ lang: 'javascript', classed: false });
    expect(js!.colour).not.toBe('rgb(255, 0, 0)');
    expect(errors).toEqual([]);
    await context.close();
  });

  it('imports a theme file named like an existing theme as "Name (2)"', async () => {
    const { context, page, errors } = await open();
    const result = await page.evaluate(
      async (text) => {
        const app = globalThis.__vl!;
        await app.backend.saveFile('/home/user/mono.json', text, { encoding: 'utf-8', bom: false, eol: 'lf' });
        const ok = await app.commands.execute('settings.importTheme', { path: '/home/user/mono.json' });
        return {
          ok,
          messages: app.notifications.items.get().map((n) => n.message),
          id: document.documentElement.dataset.theme,
        };
      },
      userTheme('monokai', 'Monokai'),
    );
    expect(result).toEqual({ ok: true, messages: ['Theme “Monokai (2)” imported.'], id: 'monokai-2' });
    const file = JSON.parse((await configFile(page, 'themes/monokai-2.json'))!) as { name: string };
    expect(file.name).toBe('Monokai (2)');
    expect(errors).toEqual([]);
    await context.close();
  });

  it('drops the active user theme’s font size when the Preferences font size changes', async () => {
    const { context, page, errors } = await open({
      'settings.json': JSON.stringify({ 'theme.id': 'mine' }),
      'themes/mine.json': userTheme('mine', 'Mine', { font: { family: 'Fira Code', size: 18 } }),
    });
    await page.waitForFunction(() => document.documentElement.dataset.theme === 'mine', undefined, {
      timeout: DEADLINE,
    });
    await page.evaluate(() => globalThis.__vl!.settings.set('editor.fontSize', 16));
    await page.waitForFunction(
      async () => {
        const text = await globalThis.__vl!.backend.configRead('themes/mine.json');
        return text !== null && !text.includes('"size"');
      },
      undefined,
      { timeout: DEADLINE },
    );
    const file = JSON.parse((await configFile(page, 'themes/mine.json'))!) as { font?: unknown };
    expect(file.font).toEqual({ family: 'Fira Code' });
    expect(errors).toEqual([]);
    await context.close();
  });
});
