// Many tabs opened as one batch: tabs that were never shown behave like the others once shown,
// closed, saved into the session or scrolled to in the tab bar.
import { describe, expect, it } from 'vitest';
import type { BrowserContext, Page } from 'playwright-core';
import { useBrowserSuite } from './harness';

const suite = useBrowserSuite();
const COUNT = 150;

type Globals = {
  __vl: import('../src/services/app').App;
  __vlTest: import('../src/backend/memory/memory-backend').MemoryBackend;
};

/** COUNT files in /home/user/many (file0.txt ..), a Python file among them at index 40. */
function manyFiles(): Record<string, string> {
  const files: Record<string, string> = {};
  for (let n = 0; n < COUNT; n++) files[`/home/user/many/file${n}.txt`] = `line one of ${n}\nline two\nline three\n`;
  files['/home/user/many/file40.txt'] = '';
  files['/home/user/many/code.py'] = 'def f():\n    return 1\n';
  files['/home/user/many/.editorconfig'] = 'root = true\n[*.py]\nindent_style = space\nindent_size = 3\n';
  return files;
}
const PATHS = Array.from({ length: COUNT }, (_, n) =>
  n === 40 ? '/home/user/many/code.py' : `/home/user/many/file${n}.txt`,
);

async function openPage(context?: BrowserContext): Promise<{ page: Page; errors: string[] }> {
  const page = await (context ?? suite.browser).newPage();
  const errors: string[] = [];
  page.on('pageerror', (e) => errors.push(e.message));
  page.on('console', (m) => {
    if (m.type() === 'error') errors.push(m.text());
  });
  await page.goto(suite.url);
  await page.waitForSelector('body[data-ready="true"]', { state: 'attached' });
  await page.evaluate((files) => (globalThis as unknown as Globals).__vlTest.writeFiles(files), manyFiles());
  return { page, errors };
}

const openAll = (page: Page) =>
  page.evaluate(async (paths) => {
    const { docs } = (globalThis as unknown as Globals).__vl;
    const opened = await docs.openMany(paths);
    return opened.filter((d) => d?.primary.view).length;
  }, PATHS);

const tabCount = (page: Page) =>
  page.evaluate(() => (globalThis as unknown as Globals).__vl.docs.state.get().panes.main.tabs.length);

/** Waits until the tab's box lies within the bar's visible part. */
const tabInView = (page: Page, title: string) =>
  page.waitForFunction((title) => {
    const bar = document.querySelector('.vl-tabbar[data-pane="main"]')!.getBoundingClientRect();
    const tab = [...document.querySelectorAll<HTMLElement>('.vl-tab')].find(
      (t) => t.querySelector('.vl-tab-title')?.textContent === title,
    );
    if (!tab) return false;
    const box = tab.getBoundingClientRect();
    return box.width > 20 && box.left >= bar.left - 0.5 && box.right <= bar.right + 0.5;
  }, title);

// Each test opens 150 documents (one restarts the page and restores them all): on a busy machine
// each has taken two minutes.
describe('many tabs opened at once', { timeout: 300_000 }, () => {
  it('gives a tab shown later its language, its .editorconfig rules and its place', async () => {
    const { page, errors } = await openPage();
    // Only the active (last) file gets a view; the others are states until shown.
    expect(await openAll(page)).toBe(1);
    expect(await tabCount(page)).toBe(COUNT);
    await page.waitForFunction(
      (title) => document.querySelector('.vl-tab.active .vl-tab-title')?.textContent === title,
      `file${COUNT - 1}.txt`,
    );
    await page.waitForFunction(() => {
      const bar = document.querySelector('.vl-tabbar[data-pane="main"]')!;
      const tab = document.querySelector('.vl-tab.active')!.getBoundingClientRect();
      return tab.right <= bar.getBoundingClientRect().right + 0.5 && bar.scrollLeft > 0;
    });
    await tabInView(page, `file${COUNT - 1}.txt`);
    // Only the tabs near the view are elements; they still tell their place among all of them.
    const bar = await page.evaluate(() => {
      const el = document.querySelector<HTMLElement>('.vl-tabbar[data-pane="main"]')!;
      const active = el.querySelector('.vl-tab.active')!;
      return {
        created: el.querySelectorAll('.vl-tab').length,
        position: active.getAttribute('aria-posinset'),
        size: active.getAttribute('aria-setsize'),
        room: el.scrollWidth / el.clientWidth,
      };
    });
    expect(bar.created).toBeLessThan(COUNT / 2);
    expect(bar).toMatchObject({ position: String(COUNT), size: String(COUNT) });
    expect(bar.room).toBeGreaterThan(5);

    // Line 2 asked for while the Python file had no view.
    await page.evaluate(() => {
      const { docs } = (globalThis as unknown as Globals).__vl;
      docs.goTo(docs.findByPath('/home/user/many/code.py')!, 2, 5);
    });
    await page.evaluate(() => {
      const { docs } = (globalThis as unknown as Globals).__vl;
      docs.activate(docs.findByPath('/home/user/many/code.py')!);
    });
    await page.waitForFunction(() => document.querySelector('.vl-tab.active .vl-tab-title')?.textContent === 'code.py');
    await tabInView(page, 'code.py');
    // Its syntax: "def" is a highlighted token of the first line.
    await page.waitForFunction(() =>
      [...document.querySelectorAll('[data-pane="main"] .cm-line:first-child span')].some(
        (s) => s.textContent === 'def' && s.className !== '',
      ),
    );
    const shown = await page.evaluate(() => {
      const { docs } = (globalThis as unknown as Globals).__vl;
      const view = docs.activeView()!;
      const head = view.state.selection.main.head;
      return {
        language: docs.active()!.meta.languageId,
        line: view.state.doc.lineAt(head).number,
        column: head - view.state.doc.lineAt(head).from + 1,
      };
    });
    expect(shown).toEqual({ language: 'python', line: 2, column: 5 });
    await page.waitForFunction(() => (globalThis as any).__vl.docs.activeView().state.tabSize === 3);
    await page.waitForFunction(
      () => document.querySelector('.vl-editorconfig-chip')?.getAttribute('data-editorconfig') === '3 spaces',
    );

    // The first tab, far to the left, scrolls into view with its own width when activated.
    await page.evaluate(() => {
      const { docs } = (globalThis as unknown as Globals).__vl;
      docs.activate(docs.findByPath('/home/user/many/file0.txt')!);
    });
    await page.waitForFunction(
      () => document.querySelector('.vl-tab.active .vl-tab-title')?.textContent === 'file0.txt',
    );
    await page.waitForFunction(() => document.querySelector('.vl-tabbar[data-pane="main"]')!.scrollLeft === 0);
    await tabInView(page, 'file0.txt');
    expect(errors, errors.join('\n')).toEqual([]);
    await page.close();
  });

  it('closes never-shown tabs by their close button and by a middle click, leaving the active one', async () => {
    const { page, errors } = await openPage();
    await openAll(page);
    const active = `file${COUNT - 1}.txt`;
    await page.waitForFunction(
      (title) => document.querySelector('.vl-tab.active .vl-tab-title')?.textContent === title,
      active,
    );
    const neighbour = `file${COUNT - 2}.txt`;
    const far = `file${COUNT - 3}.txt`;
    await page.click(`.vl-tab:has(.vl-tab-title:text-is("${neighbour}")) .vl-tab-close`, { force: true });
    await page.waitForFunction(
      (n) => (globalThis as any).__vl.docs.state.get().panes.main.tabs.length === n,
      COUNT - 1,
    );
    await page.click(`.vl-tab:has(.vl-tab-title:text-is("${far}"))`, { button: 'middle' });
    await page.waitForFunction(
      (n) => (globalThis as any).__vl.docs.state.get().panes.main.tabs.length === n,
      COUNT - 2,
    );
    const left = await page.evaluate(() => {
      const { docs } = (globalThis as unknown as Globals).__vl;
      return {
        active: docs.title(docs.active()!),
        open: docs.ordered().map((d) => docs.title(d)),
      };
    });
    expect(left.active).toBe(active);
    expect(left.open).not.toContain(neighbour);
    expect(left.open).not.toContain(far);
    expect(left.open).toHaveLength(COUNT - 2);
    expect(await page.textContent('.vl-tab.active .vl-tab-title')).toBe(active);

    // A drag lands at the tab's place among all the tabs, not among the created ones.
    await page.dragAndDrop(
      `.vl-tab:has(.vl-tab-title:text-is("${active}"))`,
      `.vl-tab:has(.vl-tab-title:text-is("file${COUNT - 6}.txt"))`,
    );
    await page.waitForFunction(
      ([title, n]) => {
        const { docs } = (globalThis as any).__vl;
        return docs.title(docs.ordered()[n]) === title;
      },
      [active, COUNT - 6] as const,
    );

    // Closing a tab that has no element (far left of the view) leaves the view on the active tab.
    await page.evaluate(async () => {
      const { docs, commands } = (globalThis as unknown as Globals).__vl;
      const doc = docs.findByPath('/home/user/many/file3.txt')!;
      await commands.execute('file.close', { docId: doc.id, pane: 'main' }, 'menu');
    });
    await page.waitForFunction(
      (n) => document.querySelector('.vl-tab.active')?.getAttribute('aria-setsize') === String(n),
      COUNT - 3,
    );
    await tabInView(page, active);

    // A plain click on a never-shown tab shows it.
    await page.click(`.vl-tab:has(.vl-tab-title:text-is("file${COUNT - 4}.txt"))`);
    await page.waitForFunction(
      (title) => document.querySelector('.vl-tab.active .vl-tab-title')?.textContent === title,
      `file${COUNT - 4}.txt`,
    );
    expect(await page.evaluate(() => (globalThis as any).__vl.docs.activeView().state.doc.line(1).text)).toBe(
      `line one of ${COUNT - 4}`,
    );
    expect(errors, errors.join('\n')).toEqual([]);
    await page.close();
  });

  it('keeps the state of tabs never shown through a session save and restart', async () => {
    const context = await suite.browser.newContext({ viewport: { width: 1280, height: 820 } });
    const { page, errors } = await openPage(context);
    await openAll(page);
    const before = await page.evaluate(() => {
      const { docs } = (globalThis as unknown as Globals).__vl;
      const doc = docs.findByPath('/home/user/many/file7.txt')!;
      doc.dispatch({ changes: { from: 0, insert: 'EDITED ' } });
      docs.goTo(doc, 3, 4);
      docs.setLanguage(doc, 'python');
      docs.setReadOnly(doc, true);
      return { order: docs.ordered().map((d) => d.path), shown: doc.primary.view !== null };
    });
    expect(before.shown).toBe(false);

    // Leaving the page writes the session.
    await page.reload();
    await page.waitForSelector('body[data-ready="true"]', { state: 'attached' });
    await page.waitForFunction((n) => (globalThis as any).__vl.docs.ordered().length === n, COUNT);
    const after = await page.evaluate(() => {
      const { docs } = (globalThis as unknown as Globals).__vl;
      const doc = docs.findByPath('/home/user/many/file7.txt')!;
      const state = doc.primary.view ? doc.primary.view.state : doc.primary.state;
      const head = state.selection.main.head;
      return {
        order: docs.ordered().map((d) => d.path),
        text: state.doc.line(1).text,
        dirty: doc.isDirty(),
        line: state.doc.lineAt(head).number,
        column: head - state.doc.lineAt(head).from + 1,
        language: doc.meta.languageId,
        readOnly: doc.isReadOnly(),
      };
    });
    expect(after).toEqual({
      order: before.order,
      text: 'EDITED line one of 7',
      dirty: true,
      line: 3,
      column: 4,
      language: 'python',
      readOnly: true,
    });
    // The tab is far to the left of the restored active one: the wheel scrolls the bar there.
    expect(await page.$('.vl-tab:has(.vl-tab-title:text-is("file7.txt"))')).toBeNull();
    await page.hover('.vl-tabbar[data-pane="main"] .vl-tab.active');
    for (let turn = 0; turn < 40 && !(await page.$('.vl-tab:has(.vl-tab-title:text-is("file7.txt"))')); turn++)
      await page.mouse.wheel(0, -2000);
    await page.click('.vl-tab:has(.vl-tab-title:text-is("file7.txt"))');
    await page.waitForFunction(
      () => document.querySelector('.vl-tab.active .vl-tab-title')?.textContent === 'file7.txt',
    );
    expect(
      await page.evaluate(() => {
        const view = (globalThis as any).__vl.docs.activeView();
        return { readOnly: view.state.readOnly, line: view.state.doc.lineAt(view.state.selection.main.head).number };
      }),
    ).toEqual({ readOnly: true, line: 3 });
    expect(errors, errors.join('\n')).toEqual([]);
    await context.close();
  });

  it('builds only the tabs around the active one after a batch of wider tabs, and holds a scrolled view', async () => {
    const { page, errors } = await openPage();
    // The one tab measured before the batch is narrower than the new ones: the bar's estimate
    // changes with its first measure, and its spacers with it.
    const first = await page.evaluate(async () => {
      const { docs } = (globalThis as unknown as Globals).__vl;
      const bar = document.querySelector<HTMLElement>('.vl-tabbar[data-pane="main"]')!;
      const added: string[] = [];
      new MutationObserver((records) => {
        for (const record of records)
          for (const node of record.addedNodes)
            if (node instanceof HTMLElement && node.matches('.vl-tab')) added.push(node.getAttribute('aria-posinset')!);
      }).observe(bar, { childList: true });
      docs.batch(() => {
        for (let n = 0; n < 300; n++)
          docs.add(docs.createDocument({ untitledName: `a much longer title ${n}` }), 'main');
      });
      await new Promise((ok) => requestAnimationFrame(ok));
      const active = bar.querySelector('.vl-tab.active')!.getBoundingClientRect();
      const view = bar.getBoundingClientRect();
      return {
        added: added.map(Number),
        inView: active.left >= view.left - 0.5 && active.right <= view.right + 0.5,
      };
    });
    // In the first frame the active (last) tab is in view, and no tab far from it was built.
    expect(first.inView).toBe(true);
    expect(first.added.length).toBeGreaterThan(3);
    expect(Math.min(...first.added)).toBeGreaterThan(301 - 40);

    // A scroll to the middle, after the bar stopped following the active tab (60 frames at most):
    // once its tabs are measured, the first tab in view stays put.
    await page.evaluate(async () => {
      for (let n = 0; n < 61; n++) await new Promise((ok) => requestAnimationFrame(ok));
      const bar = document.querySelector<HTMLElement>('.vl-tabbar[data-pane="main"]')!;
      bar.scrollLeft = bar.scrollWidth / 2;
      bar.dispatchEvent(new Event('scroll'));
    });
    const firstInView = () =>
      page.evaluate(async () => {
        await new Promise((ok) => requestAnimationFrame(() => requestAnimationFrame(ok)));
        const bar = document.querySelector<HTMLElement>('.vl-tabbar[data-pane="main"]')!;
        const view = bar.getBoundingClientRect();
        const tabs = [...bar.querySelectorAll<HTMLElement>('.vl-tab')].map((t) => ({
          title: t.querySelector('.vl-tab-title')!.textContent,
          box: t.getBoundingClientRect(),
        }));
        const shown = tabs.filter(({ box }) => box.right > view.left && box.left < view.right);
        // The view is covered by tabs, not by a spacer standing for them.
        const covered =
          shown.length > 0 && shown[0]!.box.left <= view.left + 0.5 && shown.at(-1)!.box.right >= view.right - 0.5;
        return { title: shown[0]?.title, left: Math.round(shown[0]?.box.left ?? -1), covered };
      });
    await page.waitForFunction(() => {
      const bar = document.querySelector<HTMLElement>('.vl-tabbar[data-pane="main"]')!;
      const view = bar.getBoundingClientRect();
      return [...bar.querySelectorAll('.vl-tab')].some((t) => {
        const box = t.getBoundingClientRect();
        return box.left <= view.left + 1 && box.right > view.left;
      });
    });
    const settled = await firstInView();
    expect(settled.covered).toBe(true);
    expect(settled.title).toMatch(/^a much longer title 1\d\d$/);
    expect(await firstInView()).toEqual(settled);
    expect(errors, errors.join('\n')).toEqual([]);
    await page.close();
  });

  it('keeps the tab widths and the view of a bar that was hidden while its active tab changed', async () => {
    const { page, errors } = await openPage();
    await openAll(page);
    await tabInView(page, `file${COUNT - 1}.txt`);
    const widthOf = (title: string) =>
      page.evaluate((title) => {
        const tab = [...document.querySelectorAll<HTMLElement>('.vl-tab')].find(
          (t) => t.querySelector('.vl-tab-title')?.textContent === title,
        );
        return tab?.getBoundingClientRect().width ?? null;
      }, title);
    const shownWidth = await widthOf(`file${COUNT - 1}.txt`);
    expect(shownWidth).toBeGreaterThan(20);

    // Hidden, the bar follows a far tab becoming active; the most tabs it ever holds is counted.
    await page.evaluate(() => {
      const bar = document.querySelector<HTMLElement>('.vl-tabbar[data-pane="main"]')!;
      const count = () => bar.querySelectorAll('.vl-tab').length;
      const probe = globalThis as unknown as { __mostTabs: number };
      probe.__mostTabs = count();
      new MutationObserver(() => (probe.__mostTabs = Math.max(probe.__mostTabs, count()))).observe(bar, {
        childList: true,
      });
      bar.style.display = 'none';
      const { docs } = (globalThis as unknown as Globals).__vl;
      docs.activate(docs.findByPath('/home/user/many/file110.txt')!);
    });
    // Rendered while hidden: the bar's tabs are laid out again only once it shows.
    await page.evaluate(() => new Promise((ok) => requestAnimationFrame(() => requestAnimationFrame(ok))));
    await page.evaluate(() => {
      document.querySelector<HTMLElement>('.vl-tabbar[data-pane="main"]')!.style.display = '';
    });
    await tabInView(page, 'file110.txt');
    await page.evaluate(() => new Promise((ok) => requestAnimationFrame(() => requestAnimationFrame(ok))));
    expect(await page.evaluate(() => (globalThis as unknown as { __mostTabs: number }).__mostTabs)).toBeLessThan(
      COUNT / 2,
    );
    // The tabs around it have their real widths: the same titles' length as the one shown before.
    expect(Math.abs((await widthOf('file111.txt'))! - shownWidth!)).toBeLessThan(2);
    await tabInView(page, 'file110.txt');
    expect(errors, errors.join('\n')).toEqual([]);
    await page.close();
  });
});
