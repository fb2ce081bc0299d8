import { describe, expect, it } from 'vitest';
import type { Page } from 'playwright-core';
import { useBrowserSuite } from './harness';

const suite = useBrowserSuite('folderworkspace-harness');

type Files = Record<string, string>;

async function openPage(files: Files): Promise<{ page: Page; errors: string[] }> {
  const context = await suite.browser.newContext();
  const page = await context.newPage();
  const errors: string[] = [];
  page.on('pageerror', (e) => errors.push(e.message));
  await page.goto(suite.url);
  await page.waitForSelector('body[data-ready="true"]');
  await page.evaluate((f) => globalThis.__vlTest!.writeFiles(f), files);
  return { page, errors };
}

const rowNames = (page: Page) =>
  page.$$eval('.vl-ws-row', (rows) =>
    rows
      .sort((a, b) => parseFloat((a as HTMLElement).style.top) - parseFloat((b as HTMLElement).style.top))
      .map((r) => `${(r as HTMLElement).style.paddingInlineStart}:${r.getAttribute('data-name')}`),
  );
const selectedPath = (page: Page) => page.getAttribute('.vl-ws-row.selected', 'data-path');
const run = (page: Page, id: string, args?: unknown) =>
  page.evaluate(([i, a]) => void globalThis.__vl!.commands.execute(i as string, a), [id, args] as const);
const docLog = (page: Page) =>
  page.evaluate(() => (globalThis as unknown as { __docs: { log: unknown[] } }).__docs.log);

describe('folder as workspace in the browser preview', () => {
  it('adds a folder, expands it, creates, renames and trashes files, and follows outside changes', async () => {
    const { page, errors } = await openPage({
      '/home/user/proj/src/main.ts': 'x',
      '/home/user/proj/README.md': '#',
      '/home/user/proj/.git/HEAD': 'ref',
    });
    await run(page, 'workspace.togglePanel');
    await page.waitForSelector('.vl-ws-empty');
    expect(await page.textContent('.vl-ws-empty p')).toBe('No folder in the workspace yet.');

    // Add Folder… answers through the (queued) folder dialog.
    await page.evaluate(() => globalThis.__vlTest!.queueOpenDialog(['/home/user/proj']));
    await page.click('.vl-ws-empty button');
    await page.waitForSelector('.vl-ws-row[data-kind="root"]');
    expect(await rowNames(page)).toEqual(['4px:proj', '18px:src', '18px:README.md']);
    expect(await page.getAttribute('.vl-ws-row.root', 'title')).toBe('/home/user/proj');
    expect(await page.evaluate(() => document.activeElement?.className)).toBe('vl-ws-tree');

    // Expand with the twisty, move with the keys.
    await page.click('.vl-ws-row[data-name="src"] .vl-ws-twisty');
    await page.waitForSelector('.vl-ws-row[data-name="main.ts"]');
    expect(await rowNames(page)).toEqual(['4px:proj', '18px:src', '32px:main.ts', '18px:README.md']);
    await page.focus('.vl-ws-tree');
    await page.keyboard.press('End');
    expect(await selectedPath(page)).toBe('/home/user/proj/README.md');
    await page.keyboard.press('ArrowUp');
    expect(await selectedPath(page)).toBe('/home/user/proj/src/main.ts');
    await page.keyboard.press('ArrowLeft');
    expect(await selectedPath(page)).toBe('/home/user/proj/src');
    await page.keyboard.type('r');
    expect(await selectedPath(page)).toBe('/home/user/proj/README.md');
    await page.keyboard.press('Home');

    // New file in src: the name is checked as typed.
    await page.click('.vl-ws-row[data-name="src"]');
    await run(page, 'workspace.newFile');
    await page.waitForSelector('.vl-ws-name-dialog');
    expect(await page.textContent('.vl-ws-name-dialog label')).toBe('Name (in src):');
    expect(await page.$('.vl-prompt-error')).toBeNull();
    await page.keyboard.type('a/b');
    expect(await page.textContent('.vl-prompt-error')).toBe('A name cannot contain / or \\.');
    expect(await page.isDisabled('.vl-ws-name-dialog button[data-primary]')).toBe(true);
    await page.fill('.vl-ws-name-dialog input', 'main.ts');
    expect(await page.textContent('.vl-prompt-error')).toBe('"main.ts" already exists here.');
    await page.fill('.vl-ws-name-dialog input', 'util.ts');
    await page.keyboard.press('Enter');
    await page.waitForSelector('.vl-ws-row.selected[data-name="util.ts"]');
    expect(await page.evaluate(() => globalThis.__vlTest!.readFileText('/home/user/proj/src/util.ts'))).toBe('');
    expect(await docLog(page)).toEqual([['open', '/home/user/proj/src/util.ts']]);

    // Rename with F2: the name without its extension is preselected; the open document follows.
    await page.focus('.vl-ws-tree');
    await page.keyboard.press('F2');
    await page.waitForSelector('.vl-ws-name-dialog');
    expect(
      await page.evaluate(() => {
        const input = document.querySelector<HTMLInputElement>('.vl-ws-name-dialog input')!;
        return [input.value, input.selectionStart, input.selectionEnd];
      }),
    ).toEqual(['util.ts', 0, 4]);
    await page.keyboard.type('helper');
    await page.keyboard.press('Enter');
    await page.waitForSelector('.vl-ws-row.selected[data-name="helper.ts"]');
    expect(await page.$('.vl-ws-row[data-name="util.ts"]')).toBeNull();
    expect((await docLog(page)).at(-1)).toEqual([
      'rename',
      '/home/user/proj/src/util.ts',
      '/home/user/proj/src/helper.ts',
    ]);

    // Delete asks before moving to the Trash.
    await page.keyboard.press('Delete');
    await page.waitForSelector('[role="dialog"]');
    expect(await page.textContent('[role="dialog"]')).toContain('Move "helper.ts" to the Trash?');
    await page.click('[role="dialog"] button:has-text("Move to Trash")');
    await page.waitForFunction(() => !document.querySelector('.vl-ws-row[data-name="helper.ts"]'));
    expect(await page.evaluate(() => globalThis.__vlTest!.workspaceLog)).toEqual([
      { op: 'trash', path: '/home/user/proj/src/helper.ts' },
    ]);
    expect((await docLog(page)).at(-1)).toEqual(['meta', '/home/user/proj/src/helper.ts', 'missing']);

    // A change made outside shows up by itself.
    await page.evaluate(() =>
      globalThis.__vlTest!.writeFiles({ '/home/user/proj/src/outside.ts': '', '/home/user/proj/docs/a.md': '' }),
    );
    await page.waitForSelector('.vl-ws-row[data-name="outside.ts"]');
    await page.waitForSelector('.vl-ws-row[data-name="docs"]');
    expect(await rowNames(page)).toEqual([
      '4px:proj',
      '18px:docs',
      '18px:src',
      '32px:main.ts',
      '32px:outside.ts',
      '18px:README.md',
    ]);
    expect(errors).toEqual([]);

    // The workspace comes back after a reload, once its file names the folder and what is open.
    await page.waitForFunction(async () => {
      const file = JSON.parse((await globalThis.__vlTest!.configRead('workspace.json')) ?? '{}');
      return file.roots?.[0] === '/home/user/proj' && file.expanded?.includes('/home/user/proj/src');
    });
    await page.reload();
    await page.waitForSelector('body[data-ready="true"]');
    await page.waitForSelector('.vl-ws-row[data-name="outside.ts"]');
    expect(await rowNames(page)).toEqual([
      '4px:proj',
      '18px:docs',
      '18px:src',
      '32px:main.ts',
      '32px:outside.ts',
      '18px:README.md',
    ]);
    await page.context().close();
  });

  it('refuses to add a missing folder and draws only the rows in view of a large folder', async () => {
    const files: Files = {};
    for (let i = 0; i < 600; i++) files[`/big/f${i}.txt`] = '';
    const { page, errors } = await openPage(files);
    await run(page, 'workspace.addFolder', { paths: ['/missing', '/big'] });
    await page.waitForSelector('.vl-ws-row[data-kind="root"]');
    await page.waitForSelector('.vl-toast, .vl-notification, [role="status"], [role="alert"]');
    expect(await page.textContent('body')).toContain('"missing" was not found.');
    const drawn = await page.$$eval('.vl-ws-row', (rows) => rows.length);
    expect(drawn).toBeGreaterThan(5);
    expect(drawn).toBeLessThan(80);
    await page.focus('.vl-ws-tree');
    await page.keyboard.press('End');
    expect(await selectedPath(page)).toBe('/big/f599.txt');
    expect(await page.$('.vl-ws-row[data-name="f599.txt"]')).not.toBeNull();
    expect(await page.$('.vl-ws-row[data-name="f1.txt"]')).toBeNull();
    expect(errors).toEqual([]);
    await page.context().close();
  });
});
