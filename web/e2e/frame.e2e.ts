import { describe, expect, it } from 'vitest';
import type { Page } from 'playwright-core';
import { DEADLINE, useBrowserSuite, useSharedPreviewPage } from './harness';

const suite = useBrowserSuite();

const FILES = {
  '/home/user/a.txt': 'alpha\n',
  '/home/user/b.txt': 'beta\n',
  '/home/user/c.txt': 'gamma\n',
};

/** A fresh page of the preview build with a few files, opened with the given address query. */
async function openPage(query = ''): Promise<{ page: Page; errors: string[] }> {
  const page = await suite.browser.newPage({ viewport: { width: 1280, height: 820 } });
  await page.goto(suite.url);
  await page.waitForSelector('body[data-ready="true"]');
  await page.evaluate((files) => (globalThis as any).__vlTest.writeFiles(files), FILES);
  const errors: string[] = [];
  page.on('pageerror', (e) => errors.push(e.message));
  page.on('console', (m) => {
    if (m.type() === 'error') errors.push(m.text());
  });
  await page.goto(`${suite.url}${query}`);
  await page.waitForSelector('body[data-ready="true"]');
  return { page, errors };
}

// The tests that need no page address share one page, put back as it booted between tests.
const sharedPage = useSharedPreviewPage(suite, '', { reset: true, consoleErrors: true });

/** The shared page, the size of `openPage`'s, with the same files. */
async function openSharedPage(): Promise<{ page: Page; errors: string[] }> {
  const { page, errors } = await sharedPage();
  await page.setViewportSize({ width: 1280, height: 820 });
  await page.evaluate((files) => (globalThis as any).__vlTest.writeFiles(files), FILES);
  return { page, errors };
}

const statusText = (page: Page, id: string) => page.textContent(`.vl-status-item[data-status="${id}"]`);
const tabTitles = (page: Page, pane: string) =>
  page.$$eval(`.vl-tabbar[data-pane="${pane}"] .vl-tab-title`, (els) => els.map((e) => e.textContent));
const activeTab = (page: Page) => page.textContent('.vl-tab.active.focused .vl-tab-title');

describe('window frame in the browser preview', () => {
  it('shows the status bar texts of a new document', async () => {
    const { page, errors } = await openSharedPage();
    await page.waitForSelector('.vl-tab.active');
    expect(await tabTitles(page, 'main')).toEqual(['new 1']);
    expect(await statusText(page, 'position')).toBe('Ln: 1    Col: 1    Pos: 1 Sel: 0 | 0');
    expect(await statusText(page, 'length')).toBe('length: 0    lines: 1');
    expect(await statusText(page, 'language')).toBe('Normal text file');
    expect(await statusText(page, 'eol')).toBe('Unix (LF)');
    expect(await statusText(page, 'encoding')).toBe('UTF-8');
    expect(await statusText(page, 'mode')).toBe('INS');
    await page.click('.vl-editor-host .cm-content');
    await page.keyboard.type('ab\tc');
    await page.waitForFunction(() =>
      document.querySelector('[data-status="position"]')?.textContent?.startsWith('Ln: 1    Col: 6'),
    );
    expect(await statusText(page, 'position')).toBe('Ln: 1    Col: 6    Pos: 5 Sel: 0 | 0');
    expect(errors, errors.join('\n')).toEqual([]);
  });

  it('asks "Create new file?" for a missing path in the page address; No creates nothing', async () => {
    const { page, errors } = await openPage('?open=/home/user/missing.txt&open=/home/user/a.txt');
    await page.waitForSelector('.vl-dialog');
    expect(await page.textContent('.vl-dialog-title')).toBe('Create new file?');
    expect(await page.textContent('.vl-message-text')).toBe('"/home/user/missing.txt" does not exist. Create it?');
    await page.click('.vl-dialog button:has-text("No")');
    await page.waitForFunction(() =>
      [...document.querySelectorAll('.vl-tab-title')].some((e) => e.textContent === 'a.txt'),
    );
    const stat = await page.evaluate(() => (globalThis as any).__vlTest.stat('/home/user/missing.txt'));
    expect(stat).toBeNull();
    expect(errors).toEqual([]);
  });

  it('switches documents with Ctrl-Tab in most-recently-used order', async () => {
    const { page } = await openPage('?open=/home/user/a.txt&open=/home/user/b.txt&open=/home/user/c.txt');
    await page.waitForFunction(() => document.querySelectorAll('.vl-tab').length === 3);
    await page.click('.vl-tab[data-doc-id] >> text=a.txt');
    await page.click('.vl-tab[data-doc-id] >> text=c.txt');
    await page.click('.vl-editor-host .cm-content');
    await page.keyboard.down('Control');
    await page.keyboard.press('Tab');
    const list = page.locator('.vl-wb-switcher');
    expect(await list.getAttribute('role')).toBe('listbox');
    expect(await list.getAttribute('title')).toBe('Open documents');
    expect(await page.textContent('.vl-wb-switcher-item.selected .vl-wb-switcher-title')).toBe('a.txt');
    await page.keyboard.press('Tab');
    expect(await page.textContent('.vl-wb-switcher-item.selected .vl-wb-switcher-title')).toBe('b.txt');
    await page.keyboard.up('Control');
    await page.waitForSelector('.vl-wb-switcher', { state: 'detached' });
    expect(await activeTab(page)).toBe('b.txt');
  });

  it.each([
    {
      name: 'after two files are opened',
      steps: async (page: Page) => {
        for (const path of ['/home/user/b.txt', '/home/user/c.txt']) {
          await page.evaluate((p) => (globalThis as any).__vl.commands.execute('file.openPath', { path: p }), path);
        }
      },
      expected: 'b.txt',
    },
    {
      name: 'after two new documents',
      steps: async (page: Page) => {
        await page.click('.vl-editor-host .cm-content');
        await page.keyboard.press('Control+n');
        await page.waitForFunction(() => document.querySelectorAll('.vl-tab').length === 2);
        await page.keyboard.press('Control+n');
      },
      expected: 'new 1',
    },
  ])('lands Ctrl-Tab on the document before the active one $name', async ({ steps, expected }) => {
    const { page, errors } = await openPage('?open=/home/user/a.txt');
    await page.waitForFunction(() => document.querySelectorAll('.vl-tab').length === 1);
    await steps(page);
    await page.waitForFunction(() => document.querySelectorAll('.vl-tab').length === 3);
    await page.click('.vl-editor-host .cm-content');
    await page.keyboard.down('Control');
    await page.keyboard.press('Tab');
    await page.keyboard.up('Control');
    await page.waitForSelector('.vl-wb-switcher', { state: 'detached' });
    await page.waitForFunction(
      (title) => document.querySelector('.vl-tab.active.focused .vl-tab-title')?.textContent === title,
      expected,
    );
    expect(errors).toEqual([]);
    await page.close();
  });

  it('builds the editor view of a batch-opened file only when it is shown, with its line and scroll', async () => {
    const { page, errors } = await openSharedPage();
    const lines = Array.from({ length: 400 }, (_, i) => `row ${i + 1}`).join('\n');
    await page.evaluate((text) => (globalThis as any).__vlTest.writeFiles({ '/home/user/long.txt': text }), lines);
    const shown = await page.evaluate(async () => {
      const docs = (globalThis as any).__vl.docs;
      const opened = await docs.openMany([
        '/home/user/a.txt',
        { request: { path: '/home/user/long.txt', line: 300 } },
        '/home/user/c.txt',
      ]);
      return opened.map((d: any) => d.primary.view !== null);
    });
    expect(shown).toEqual([false, false, true]);
    expect(await tabTitles(page, 'main')).toEqual(['a.txt', 'long.txt', 'c.txt']);
    await page.click('.vl-tab[data-doc-id] >> text=long.txt');
    await page.waitForFunction(
      () => document.querySelector('.vl-tab.active .vl-tab-title')?.textContent === 'long.txt',
    );
    expect(await statusText(page, 'position')).toMatch(/^Ln: 300 {4}Col: 1 /);
    // The requested line is on screen in the view built now.
    await page.waitForFunction(() => {
      const scroller = document.querySelector('[data-pane="main"] .cm-scroller')!.getBoundingClientRect();
      const line = [...document.querySelectorAll('[data-pane="main"] .cm-line')].find(
        (l) => l.textContent === 'row 300',
      );
      if (!line) return false;
      const box = line.getBoundingClientRect();
      return box.top >= scroller.top && box.bottom <= scroller.bottom;
    });
    expect(errors).toEqual([]);
  });

  it('builds the view of the other pane for a moved document, where it was scrolled to', async () => {
    const { page, errors } = await openSharedPage();
    const lineInView = (pane: string) =>
      page.waitForFunction((pane) => {
        const scroller = document.querySelector(`[data-pane="${pane}"] .cm-scroller`)?.getBoundingClientRect();
        const line = [...document.querySelectorAll(`[data-pane="${pane}"] .cm-line`)].find(
          (l) => l.textContent === 'row 350',
        );
        if (!scroller || !line) return false;
        const box = line.getBoundingClientRect();
        return box.top >= scroller.top && box.bottom <= scroller.bottom;
      }, pane);
    await page.evaluate(() => {
      const { docs } = (globalThis as any).__vl;
      const text = Array.from({ length: 400 }, (_, i) => `row ${i + 1}`).join('\n');
      const doc = docs.newDocument('main', text);
      doc.dispatch({ selection: { anchor: doc.primary.state.doc.line(350).from }, scrollIntoView: true });
    });
    await lineInView('main');
    // The other pane has no view yet: it is built for this document.
    await page.evaluate(() => {
      const { docs } = (globalThis as any).__vl;
      docs.moveToOtherView(docs.active());
    });
    await lineInView('sub');
    expect(errors).toEqual([]);
  });

  it('moves a tab to the other pane and drags it back', async () => {
    const { page } = await openPage('?open=/home/user/a.txt&open=/home/user/b.txt');
    await page.waitForFunction(() => document.querySelectorAll('.vl-tab').length === 2);
    await page.click('.vl-tab >> text=a.txt', { button: 'right' });
    await page.click('.vl-context-menu .vl-menu-item:has-text("Move to Other View")');
    await page.waitForSelector('.vl-tabbar[data-pane="sub"] .vl-tab');
    expect(await tabTitles(page, 'main')).toEqual(['b.txt']);
    expect(await tabTitles(page, 'sub')).toEqual(['a.txt']);
    expect(await page.isVisible('.vl-splitter')).toBe(true);
    await page.dragAndDrop('.vl-tabbar[data-pane="sub"] .vl-tab', '.vl-tabbar[data-pane="main"] .vl-tab');
    await page.waitForFunction(() => document.querySelectorAll('.vl-tabbar[data-pane="main"] .vl-tab').length === 2);
    expect(await tabTitles(page, 'main')).toEqual(['a.txt', 'b.txt']);
    expect(await page.isVisible('.vl-pane-slot[data-slot="sub"]')).toBe(false);
  });

  it('opens the menu bar with Alt and walks it with the arrow keys', async () => {
    const { page } = await openSharedPage();
    const menus = await page.$$eval('.vl-menubar-item', (els) => els.map((e) => (e as HTMLElement).dataset.menu));
    expect(menus).toEqual([
      'file',
      'edit',
      'search',
      'view',
      'encoding',
      'language',
      'settings',
      'tools',
      'macro',
      'run',
      'plugins',
      'window',
      'help',
    ]);
    await page.click('.vl-editor-host .cm-content');
    await page.keyboard.press('Alt');
    await page.waitForSelector('.vl-menubar-item.open[data-menu="file"] .vl-menu-list');
    expect(await page.$$eval('.vl-menubar-item.open .vl-menu-item.active', (els) => els.length)).toBe(0);
    expect(await page.textContent('.vl-menubar-item[data-menu="edit"] .vl-mnemonic')).toBe('E');
    await page.keyboard.press('ArrowDown');
    expect(await page.textContent('.vl-menubar-item.open .vl-menu-item.active .vl-menu-label')).toBe('New');
    await page.keyboard.press('ArrowUp');
    expect(await page.textContent('.vl-menubar-item.open .vl-menu-item.active .vl-menu-label')).toBe('Exit');
    await page.keyboard.press('ArrowRight');
    await page.waitForSelector('.vl-menubar-item.open[data-menu="edit"]');
    expect(await page.textContent('.vl-menubar-item.open .vl-menu-item.active .vl-menu-label')).toBe('Undo');
    await page.keyboard.press('ArrowLeft');
    await page.waitForSelector('.vl-menubar-item.open[data-menu="file"]');
    await page.keyboard.press('Escape');
    await page.waitForSelector('.vl-menubar-item.open', { state: 'detached' });
    // Alt with a mnemonic opens that menu; Enter runs the highlighted item.
    await page.keyboard.press('Alt+w');
    await page.waitForSelector('.vl-menubar-item.open[data-menu="window"]');
    await page.keyboard.press('Escape');
    await page.keyboard.press('Alt+f');
    await page.keyboard.press('Enter');
    await page.waitForFunction(() => document.querySelectorAll('.vl-tab').length === 2);
  });

  it('lets Escape and the arrow keys leave a menu that has no items yet', async () => {
    const { page } = await openPage();
    const openMenu = () =>
      page.evaluate(
        () => (document.querySelector('.vl-menubar-item.open') as HTMLElement | null)?.dataset.menu ?? null,
      );
    // Every top menu has items once the features are built in, so the test shows the Plugins menu
    // empty, whatever features loaded after start-up add to it; the loop below still finds
    // whichever menu is empty.
    await page.evaluate(() => {
      const menus = (globalThis as any).__vl.menus;
      const resolve = menus.resolve.bind(menus);
      menus.resolve = (id: string, ...rest: unknown[]) => (id === 'plugins' ? [] : resolve(id, ...rest));
      menus.invalidate();
    });
    const order = await page.$$eval('.vl-menubar-item', (els) => els.map((el) => (el as HTMLElement).dataset.menu!));
    let empty: string | null = null;
    for (const name of order.slice(1, -1)) {
      await page.click(`.vl-menubar-item[data-menu="${name}"]`);
      await page.waitForSelector(`.vl-menubar-item.open[data-menu="${name}"]`);
      const items = await page.$$eval('.vl-menubar-item.open .vl-menu-list', (els) => els.length);
      await page.keyboard.press('Escape');
      await page.waitForSelector('.vl-menubar-item.open', { state: 'detached' });
      if (items === 0) {
        empty = name;
        break;
      }
    }
    expect(empty, 'a top menu without items').not.toBeNull();
    const at = order.indexOf(empty!);
    const [before, after] = [order[at - 1]!, order[at + 1]!];
    const cases: Array<{ key: string; then: string | null }> = [
      { key: 'Escape', then: null },
      { key: 'ArrowRight', then: after },
      { key: 'ArrowLeft', then: before },
    ];
    for (const { key, then } of cases) {
      await page.click(`.vl-menubar-item[data-menu="${empty}"]`);
      await page.waitForSelector(`.vl-menubar-item.open[data-menu="${empty}"]`);
      expect(await page.$$eval('.vl-menubar-item.open .vl-menu-list', (els) => els.length), empty!).toBe(0);
      await page.keyboard.press(key);
      await page.waitForFunction(
        (want) =>
          ((document.querySelector('.vl-menubar-item.open') as HTMLElement | null)?.dataset.menu ?? null) === want,
        then,
      );
      expect(await openMenu(), `${empty} ${key}`).toBe(then);
      if (then) await page.keyboard.press('Escape');
      await page.waitForSelector('.vl-menubar-item.open', { state: 'detached' });
    }
    // Reached by keyboard from its neighbour, an empty menu lets the keys through the same way.
    await page.click(`.vl-menubar-item[data-menu="${after}"]`);
    await page.keyboard.press('ArrowLeft');
    await page.waitForSelector(`.vl-menubar-item.open[data-menu="${empty}"]`);
    await page.keyboard.press('ArrowLeft');
    await page.waitForSelector(`.vl-menubar-item.open[data-menu="${before}"]`);
    await page.keyboard.press('Escape');
    await page.waitForSelector('.vl-menubar-item.open', { state: 'detached' });
  });

  it('disables Word Wrap for a document opened in the restricted large-file mode', async () => {
    const { page, errors } = await openPage('?open=/home/user/a.txt');
    await page.waitForFunction(() => document.querySelectorAll('.vl-tab').length === 1);
    const mode = await page.evaluate(async () => {
      const g = globalThis as any;
      g.__vl.settings.set('largeFile.restrictedThresholdMB', 1);
      g.__vlTest.writeFiles({ '/home/user/big.log': 'a line of a large log file\n'.repeat(60_000) });
      const doc = await g.__vl.docs.open('/home/user/big.log');
      return doc.largeFile?.mode ?? null;
    });
    expect(mode).toBe('restricted');
    const wrapItem = '.vl-menubar-item.open .vl-menu-item[data-command="view.toggleWordWrap"]';
    const wrapItemDisabled = async () => {
      await page.click('.vl-menubar-item[data-menu="view"]');
      const disabled = (await page.getAttribute(wrapItem, 'class'))!.split(' ').includes('disabled');
      await page.keyboard.press('Escape');
      await page.waitForSelector('.vl-menubar-item.open', { state: 'detached' });
      return disabled;
    };
    expect(await wrapItemDisabled()).toBe(true);
    await page.click('.vl-tab[data-doc-id] >> text=a.txt');
    expect(await wrapItemDisabled()).toBe(false);
    await page.click('.vl-menubar-item[data-menu="view"]');
    await page.click(wrapItem);
    // The view toggles' code may still be on its way: the click runs the command once it arrives.
    await expect
      .poll(() => page.evaluate(() => (globalThis as any).__vl.settings.get('editor.wordWrap')), { timeout: DEADLINE })
      .toBe(true);
    await page.click('.vl-tab[data-doc-id] >> text=big.log');
    expect(await page.evaluate(() => (globalThis as any).__vl.context.get('largeFile'))).toBe(true);
    expect(await page.$$eval('.vl-editor-host .cm-lineWrapping', (els) => els.length)).toBe(0);
    expect(errors).toEqual([]);
  });

  it('reveals a hidden menu bar with a tap of Alt and hides it with Escape', async () => {
    const { page } = await openSharedPage();
    await page.evaluate(() => (globalThis as any).__vl.settings.set('view.menuBar', false));
    await page.waitForSelector('.vl-menubar', { state: 'detached' });
    await page.click('.vl-editor-host .cm-content');
    await page.keyboard.press('Alt');
    await page.waitForSelector('.vl-menubar-item.open[data-menu="file"]');
    await page.keyboard.press('Escape');
    await page.waitForSelector('.vl-menubar', { state: 'detached' });
  });

  it('lists, sorts and activates documents in the Windows dialog', async () => {
    const { page } = await openPage('?open=/home/user/b.txt&open=/home/user/c.txt&open=/home/user/a.txt');
    await page.waitForFunction(() => document.querySelectorAll('.vl-tab').length === 3);
    await page.click('.vl-menubar-item[data-menu="window"]');
    await page.click('.vl-menu-item:has-text("Windows…")');
    await page.waitForSelector('.vl-wb-windows');
    expect(await page.textContent('.vl-wb-windows-count')).toBe('3 documents');
    const names = () => page.$$eval('.vl-wb-windows-row span:first-child', (els) => els.map((e) => e.textContent));
    expect(await names()).toEqual(['b.txt', 'c.txt', 'a.txt']);
    await page.click('.vl-wb-windows-col[data-column="name"]');
    expect(await names()).toEqual(['a.txt', 'b.txt', 'c.txt']);
    await page.click('.vl-wb-windows-col[data-column="name"]');
    expect(await page.textContent('.vl-wb-windows-col[data-column="name"]')).toBe('Name ▼');
    await page.click('.vl-wb-windows-row >> text=b.txt', { modifiers: ['Control'] });
    expect(await page.textContent('.vl-wb-windows-count')).toBe('3 documents · 2 selected');
    // A toast shown meanwhile sits in the dialog's backdrop, above the modal layer.
    await page.evaluate(() => (globalThis as any).__vl.notifications.info('Saved.'));
    await page.waitForSelector('.vl-dialog-backdrop .vl-toasts .vl-toast');
    await page.click('.vl-dialog button:has-text("Sort Tabs")');
    expect(await tabTitles(page, 'main')).toEqual(['c.txt', 'b.txt', 'a.txt']);
    await page.dblclick('.vl-wb-windows-row >> text=c.txt');
    await page.waitForSelector('.vl-wb-windows', { state: 'detached' });
    expect(await activeTab(page)).toBe('c.txt');
  });

  it('shows the document list panel with its columns and sorts it', async () => {
    const { page } = await openPage('?open=/home/user/b.txt&open=/home/user/a.txt');
    await page.waitForFunction(() => document.querySelectorAll('.vl-tab').length === 2);
    await page.click('.vl-menubar-item[data-menu="view"]');
    await page.click('.vl-menu-item:has-text("Document List")');
    await page.waitForSelector('.vl-panel-region.left .vl-doclist');
    const cells = () =>
      page.$$eval('.vl-doclist-row', (rows) => rows.map((r) => [...r.children].map((c) => c.textContent)));
    expect(await cells()).toEqual([
      ['b', 'txt', '/home/user/b.txt'],
      ['a', 'txt', '/home/user/a.txt'],
    ]);
    await page.click('.vl-doclist-col[data-column="name"]');
    expect((await cells()).map((r) => r[0])).toEqual(['a', 'b']);
    expect(await page.textContent('.vl-doclist-col[data-column="name"]')).toBe('Name ▲');
    expect(await page.evaluate(() => (globalThis as any).__vl.settings.get('view.documentList'))).toBe(true);
    await page.click('.vl-doclist-row >> text=b', { button: 'middle' });
    await page.waitForFunction(() => document.querySelectorAll('.vl-doclist-row').length === 1);
  });

  it('offers the document list menu for a row and for the empty space below the rows', async () => {
    const { page } = await openPage('?open=/home/user/a.txt');
    await page.waitForFunction(() => document.querySelectorAll('.vl-tab').length === 1);
    await page.evaluate(() => (globalThis as any).__vl.settings.set('view.documentList', true));
    await page.waitForSelector('.vl-doclist-row');
    const body = (await page.locator('.vl-panel-body[data-panel="documentList"]').boundingBox())!;
    const row = (await page.locator('.vl-doclist-row').boundingBox())!;
    const menuCommands = () =>
      page.$$eval('.vl-context-menu .vl-menu-item', (els) => els.map((e) => (e as HTMLElement).dataset.command));
    const cases = [
      {
        where: 'row',
        x: row.x + 10,
        y: row.y + row.height / 2,
        commands: ['file.close', 'file.save', 'view.documentList.toggleExtColumn'],
      },
      {
        where: 'below the rows',
        x: body.x + body.width / 2,
        y: body.y + body.height - 10,
        commands: ['view.documentList.toggleExtColumn'],
      },
    ];
    expect(cases[1]!.y).toBeGreaterThan(row.y + row.height + 20);
    for (const { where, x, y, commands } of cases) {
      await page.mouse.click(x, y, { button: 'right' });
      await page.waitForSelector('.vl-context-menu .vl-menu-item');
      expect(await menuCommands(), where).toEqual(commands);
      await page.keyboard.press('Escape');
      await page.waitForSelector('.vl-context-menu', { state: 'detached' });
    }
  });

  it('keeps the two panes in step with vertical sync scrolling', async () => {
    const { page } = await openSharedPage();
    // Top lines and scrolling by line, in the editor's own coordinates (its padding included).
    await page.evaluate(async () => {
      const g = globalThis as any;
      const { docs } = g.__vl;
      const text = Array.from({ length: 300 }, (_, i) => `line ${i + 1}`).join('\n');
      const main = docs.newDocument('main', text);
      docs.moveToOtherView(docs.newDocument('main', text));
      docs.activate(main, 'main');
      const view = (pane: string) => g.__vl.views.view(pane);
      const padding = (v: any) => v.documentTop - v.scrollDOM.getBoundingClientRect().top + v.scrollDOM.scrollTop;
      g.__topLine = (pane: string) => {
        const v = view(pane);
        return v.state.doc.lineAt(v.lineBlockAtHeight(v.scrollDOM.scrollTop - padding(v)).from).number;
      };
      g.__scrollTo = (pane: string, line: number) => {
        const v = view(pane);
        // A pixel into the line: the browser rounds fractional scroll positions down.
        v.scrollDOM.scrollTop = Math.ceil(v.lineBlockAt(v.state.doc.line(line).from).top + padding(v)) + 1;
      };
      await new Promise((ok) => setTimeout(ok, 100));
    });
    const topLine = (pane: string) => page.evaluate((p) => (globalThis as any).__topLine(p), pane);
    const scrollTo = (pane: string, line: number) =>
      page.evaluate(([p, l]) => (globalThis as any).__scrollTo(p, l), [pane, line] as const);
    await scrollTo('main', 10);
    await scrollTo('sub', 40);
    await page.waitForTimeout(100);
    expect([await topLine('main'), await topLine('sub')]).toEqual([10, 40]);
    await page.evaluate(() => (globalThis as any).__vl.commands.execute('view.syncVerticalScrolling'));
    await scrollTo('main', 20);
    await page.waitForFunction(() => (globalThis as any).__topLine('sub') === 50);
    // Past the echo guard: scrolling sub to line 30 puts main at the first line.
    await page.waitForTimeout(500);
    await scrollTo('sub', 30);
    await page.waitForFunction(() => (globalThis as any).__topLine('main') === 1);
    // Closing the last tab of sub switches the sync off.
    await page.evaluate(async () => {
      const { docs } = (globalThis as any).__vl;
      await docs.close(docs.activeIn('sub'), false, 'sub');
    });
    expect(await page.evaluate(() => (globalThis as any).__vl.commands.isChecked('view.syncVerticalScrolling'))).toBe(
      false,
    );
  });
});
