// The project panels in the preview: a project built through the panel, saved, and back after a
// reload (the preview keeps its files and configuration in local storage).
import { describe, expect, it } from 'vitest';
import type { Page } from 'playwright-core';
import { openPreviewPage, useBrowserSuite } from './harness';

const suite = useBrowserSuite();

const rows = (page: Page) =>
  page.$$eval('.vl-proj-panel[data-panel="1"] .vl-proj-row', (list) =>
    list
      .sort((a, b) => parseFloat((a as HTMLElement).style.top) - parseFloat((b as HTMLElement).style.top))
      .map(
        (r) =>
          `${(r as HTMLElement).style.paddingInlineStart}:${r.getAttribute('data-name')}${r.classList.contains('missing') ? ' (missing)' : ''}`,
      ),
  );
const run = (page: Page, id: string, args?: unknown) =>
  page.evaluate(([i, a]) => globalThis.__vl!.commands.execute(i as string, a).then(() => undefined), [
    id,
    args,
  ] as const);

describe('project panels in the preview', () => {
  it('builds a project, saves it, and restores it after a reload', async () => {
    const { page, errors } = await openPreviewPage(suite);
    await page.evaluate(() =>
      globalThis.__vlTest!.writeFiles({ '/home/user/proj/src/main.c': 'int main;', '/home/user/proj/README.md': '#' }),
    );
    await run(page, 'project.togglePanel1');
    await page.waitForSelector('.vl-proj-row.kind-root');
    expect(await page.textContent('.vl-proj-empty')).toBe(
      'Right-click the workspace or use Workspace → Add New Project.',
    );

    // Add New Project from the root's context menu; the name is checked as typed.
    await page.click('.vl-proj-row.kind-root', { button: 'right' });
    await page.click('.vl-context-menu [data-command="project.addProject"]');
    await page.waitForSelector('.vl-prompt-input');
    expect(await page.inputValue('.vl-prompt-input')).toBe('Project Name');
    await page.fill('.vl-prompt-input', '');
    expect(await page.textContent('.vl-prompt-error')).toBe('Enter a name.');
    await page.fill('.vl-prompt-input', 'Demo');
    await page.keyboard.press('Enter');
    await page.waitForSelector('.vl-proj-row.kind-project.selected[data-name="Demo"]');

    // Files: one that exists, one that does not, and the same one again.
    await run(page, 'project.addFiles', {
      paths: ['/home/user/proj/src/main.c', '/home/user/proj/gone.c', '/home/user/proj/src/main.c'],
    });
    await page.waitForSelector('.vl-proj-row.missing[data-name="gone.c"]');
    expect(await rows(page)).toEqual(['4px:Workspace', '18px:Demo', '32px:main.c', '32px:gone.c (missing)']);
    expect(await page.getAttribute('.vl-proj-row[data-name="gone.c"]', 'title')).toBe(
      'File not found: /home/user/proj/gone.c',
    );
    expect(await page.textContent('.vl-proj-row.kind-root .vl-proj-dirty')).toBe('*');

    // Keys on the focused tree: move the missing file up, open main.c with Enter.
    await page.click('.vl-proj-row[data-name="gone.c"]');
    await page.keyboard.press('Control+ArrowUp');
    await page.waitForFunction(
      () => document.querySelectorAll('.vl-proj-row')[2]?.getAttribute('data-name') === 'gone.c',
    );
    await page.keyboard.press('ArrowDown');
    await page.keyboard.press('Enter');
    await page.waitForFunction(() => globalThis.__vl!.docs.active()?.path === '/home/user/proj/src/main.c');

    // Add Files from Directory, through its dialog: README.md only, main.c is there already.
    await page.click('.vl-proj-row[data-name="Demo"]', { button: 'right' });
    await page.click('.vl-context-menu [data-command="project.addFilesFromDirectory"]');
    await page.waitForSelector('.vl-proj-fromdir');
    expect(await page.inputValue('.vl-proj-fromdir input[placeholder="*.*"]')).toBe('*.*');
    await page.fill('.vl-proj-fromdir input.vl-prompt-input >> nth=0', '/home/user/proj');
    await page.fill('.vl-proj-fromdir input[placeholder="*.*"]', '*.md');
    await page.click('.vl-proj-fromdir button[data-primary]');
    await page.waitForSelector('.vl-proj-row[data-name="README.md"]');
    expect(await page.evaluate(() => globalThis.__vl!.notifications.items.get().map((n) => n.message))).toContain(
      'Added 1 file.',
    );

    // Drag and drop: a file dropped on the lower half of another goes after it; a project never
    // lands inside a file's parent project.
    await page.dragAndDrop('.vl-proj-row[data-name="README.md"]', '.vl-proj-row[data-name="gone.c"]', {
      targetPosition: { x: 20, y: 18 },
    });
    await page.waitForFunction(
      () => document.querySelectorAll('.vl-proj-row')[3]?.getAttribute('data-name') === 'README.md',
    );
    await page.dragAndDrop('.vl-proj-row[data-name="Demo"]', '.vl-proj-row[data-name="main.c"]', {
      targetPosition: { x: 20, y: 18 },
    });
    expect(await rows(page)).toEqual([
      '4px:Workspace',
      '18px:Demo',
      '32px:gone.c (missing)',
      '32px:README.md',
      '32px:main.c',
    ]);
    await page.dragAndDrop('.vl-proj-row[data-name="README.md"]', '.vl-proj-row[data-name="main.c"]', {
      targetPosition: { x: 20, y: 18 },
    });
    await page.waitForFunction(
      () => document.querySelectorAll('.vl-proj-row')[4]?.getAttribute('data-name') === 'README.md',
    );

    await page.evaluate(() => globalThis.__vlTest!.queueSaveDialog('/home/user/proj/demo.workspace'));
    await run(page, 'project.saveWorkspaceAs');
    await page.waitForSelector('.vl-proj-row.kind-root[data-name="demo.workspace"]');
    expect(await page.$('.vl-proj-dirty')).toBeNull();
    expect(await page.evaluate(() => globalThis.__vlTest!.readFileText('/home/user/proj/demo.workspace'))).toBe(
      '<?xml version="1.0" encoding="UTF-8" ?>\n<NotepadPlus>\n    <Project name="Demo">\n' +
        '        <File name="gone.c" />\n        <File name="src/main.c" />\n        <File name="README.md" />\n    </Project>\n</NotepadPlus>\n',
    );
    expect(await page.textContent('.vl-panel-tab-label')).toContain('Project Panel 1 - demo.workspace');
    // The state file follows a moment later.
    await page.waitForFunction(async () =>
      ((await globalThis.__vl!.backend.configRead('projectPanels.json')) ?? '').includes('demo.workspace'),
    );

    await page.reload();
    await page.waitForSelector('body[data-ready="true"]', { state: 'attached' });
    await page.waitForSelector('.vl-proj-row.missing[data-name="gone.c"]');
    expect(await rows(page)).toEqual([
      '4px:demo.workspace',
      '18px:Demo',
      '32px:gone.c (missing)',
      '32px:main.c',
      '32px:README.md',
    ]);
    expect(errors).toEqual([]);
    await page.context().close();
  });
});
