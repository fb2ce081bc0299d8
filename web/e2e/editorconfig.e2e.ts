import { describe, expect, it } from 'vitest';
import type { Page } from 'playwright-core';
import { openPreviewPage, useBrowserSuite } from './harness';

const suite = useBrowserSuite();

type Globals = {
  __vl: import('../src/services/app').App;
  __vlTest: import('../src/backend/memory/memory-backend').MemoryBackend;
};

async function openPage(files: Record<string, string>): Promise<{ page: Page; errors: string[] }> {
  const { page, errors } = await openPreviewPage(suite);
  await page.evaluate((files) => (globalThis as unknown as Globals).__vlTest.writeFiles(files), files);
  return { page, errors };
}

const chipRules = (page: Page) => page.getAttribute('.vl-editorconfig-chip', 'data-editorconfig');

describe('EditorConfig in the browser preview', () => {
  it('shows the rules in force and cleans the text up on save', async () => {
    const { page, errors } = await openPage({
      '/home/user/.editorconfig': '[*]\nindent_style = tab\n',
      '/home/user/proj/.editorconfig':
        'root = true\n[*.{js,ts}]\nindent_style = space\nindent_size = 2\nend_of_line = crlf\ntrim_trailing_whitespace = true\ninsert_final_newline = true\n',
      '/home/user/proj/src/a.ts': 'let a = 1;\n',
    });
    await page.evaluate(() => (globalThis as unknown as Globals).__vl.docs.open('/home/user/proj/src/a.ts'));
    await page.waitForSelector('.vl-editorconfig-chip');
    expect(await chipRules(page)).toBe('2 spaces · CRLF · trim · final-newline');
    expect(await page.getAttribute('.vl-editorconfig-chip', 'title')).toBe(
      '.editorconfig active: 2 spaces · CRLF · trim · final-newline — click to open',
    );
    expect(await page.evaluate(() => (globalThis as any).__vl.docs.activeView().state.tabSize)).toBe(2);

    await page.evaluate(async () => {
      const app = (globalThis as unknown as Globals).__vl;
      const view = app.docs.activeView()!;
      view.dispatch({ changes: { from: view.state.doc.length, insert: 'let b = 2;   \nlet c = 3;  ' } });
      await app.docs.save(app.docs.active()!);
    });
    const saved = await page.evaluate(() =>
      (globalThis as unknown as Globals).__vlTest.readFileText('/home/user/proj/src/a.ts'),
    );
    expect(saved).toBe('let a = 1;\r\nlet b = 2;\r\nlet c = 3;\r\n');

    // Saving a changed ".editorconfig" re-resolves the open documents.
    await page.evaluate(async () => {
      const app = (globalThis as unknown as Globals).__vl;
      const doc = (await app.docs.open('/home/user/proj/.editorconfig'))!;
      const view = app.docs.activeView()!;
      view.dispatch({
        changes: {
          from: 0,
          to: view.state.doc.length,
          insert: 'root = true\n[*.ts]\nindent_style = tab\ntab_width = 8\n',
        },
      });
      await app.docs.save(doc);
      app.docs.activate(app.docs.findByPath('/home/user/proj/src/a.ts')!);
    });
    await page.waitForFunction(
      () => document.querySelector('.vl-editorconfig-chip')?.getAttribute('data-editorconfig') === 'tab (8)',
    );
    expect(await page.evaluate(() => (globalThis as any).__vl.docs.activeView().state.tabSize)).toBe(8);

    await page.click('.vl-editorconfig-chip');
    await page.waitForFunction(() => (globalThis as any).__vl.docs.active().path === '/home/user/proj/.editorconfig');
    expect(errors, errors.join('\n')).toEqual([]);
    await page.close();
  });

  it('leaves documents without a governing file alone', async () => {
    const { page, errors } = await openPage({ '/home/user/other/b.txt': 'x  ' });
    await page.evaluate(async () => {
      const app = (globalThis as unknown as Globals).__vl;
      const doc = (await app.docs.open('/home/user/other/b.txt'))!;
      app.docs.activeView()!.dispatch({ changes: { from: 0, insert: 'y' } });
      await app.docs.save(doc);
    });
    expect(
      await page.evaluate(() => (globalThis as unknown as Globals).__vlTest.readFileText('/home/user/other/b.txt')),
    ).toBe('yx  ');
    expect(await page.$('.vl-editorconfig-chip')).toBeNull();
    expect(errors, errors.join('\n')).toEqual([]);
    await page.close();
  });
});
