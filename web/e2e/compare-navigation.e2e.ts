// Walking a compare in the browser preview: folded equal runs, the difference jumps and their
// end-of-list messages, Alt+PageDown on both panes, and scrolling both panes in step.
import type { Page } from 'playwright-core';
import { describe, expect, it } from 'vitest';
import {
  DEADLINE,
  openFilesInPreview as openFiles,
  openPreviewPage,
  runInPreview as run,
  useBrowserSuite,
} from './harness';

const suite = useBrowserSuite();

type Globals = {
  __vl: import('../src/services/app').App;
  __vlTest: import('../src/backend/memory/memory-backend').MemoryBackend;
};

async function waitForMessage(page: Page, text: string, count = 1) {
  await page.waitForFunction(
    ([text, count]) =>
      (globalThis as unknown as Globals).__vl.notifications.items.get().filter((n) => n.message === text).length >=
      (count as number),
    [text, count] as const,
  );
}

/** 1-based cursor line of the active document in each pane. */
const cursors = (page: Page) =>
  page.evaluate(() => {
    const { docs } = (globalThis as unknown as Globals).__vl;
    const line = (pane: 'main' | 'sub') => {
      const doc = docs.activeIn(pane)!;
      const state = docs.editorIn(doc, pane)!.view!.state;
      return state.doc.lineAt(state.selection.main.head).number;
    };
    return { main: line('main'), sub: line('sub') };
  });

const lines = (count: number, change: Record<number, string> = {}) =>
  Array.from({ length: count }, (_, i) => change[i + 1] ?? `line ${i + 1}`).join('\n');

/** Two 1,000-line documents compared side by side, differing at the given lines. */
async function compareThousand(page: Page, differing: number[]) {
  const changed = Object.fromEntries(differing.map((n) => [n, `changed ${n}`]));
  await openFiles(page, { '/w/x.txt': lines(1000), '/w/y.txt': lines(1000, changed) });
  await run(page, 'compare.compare');
  await page.waitForSelector('.vl-compare-b .vl-diff-changed');
}

describe('compare navigation', () => {
  it('folds the equal runs around a single difference under Show Only Differences', async () => {
    const { context, page, errors } = await openPreviewPage(suite, DEADLINE, '?nosession');
    await compareThousand(page, [500]);
    await run(page, 'compare.showOnlyDiffs', { on: true });
    for (const side of ['a', 'b']) {
      await page.waitForSelector(`.vl-compare-${side} .vl-diff-collapsed`);
      const labels = await page.$$eval(`.vl-compare-${side} .vl-diff-collapsed`, (e) => e.map((x) => x.textContent));
      expect(labels).toEqual(['499 matching lines hidden', '500 matching lines hidden']);
    }
    // Both sides draw the same rows: the difference sits at the same height in both panes.
    const tops = await page.$$eval('.vl-diff-changed', (e) => e.map((x) => x.getBoundingClientRect().top));
    expect(tops).toHaveLength(2);
    expect(Math.abs(tops[0]! - tops[1]!)).toBeLessThan(1);

    await run(page, 'compare.showOnlyDiffs', { on: false });
    await page.waitForFunction(() => document.querySelectorAll('.vl-diff-collapsed').length === 0);
    expect(errors).toEqual([]);
    await context.close();
  });

  it('walks the differences and says when there are no more', async () => {
    const { context, page, errors } = await openPreviewPage(suite, DEADLINE, '?nosession');
    await compareThousand(page, [10, 400]);
    // The first result jumps to the first difference.
    await page.waitForFunction(() => {
      const { docs } = (globalThis as unknown as Globals).__vl;
      const doc = docs.activeIn('sub')!;
      const state = docs.editorIn(doc, 'sub')!.view!.state;
      return state.doc.lineAt(state.selection.main.head).number === 10;
    });
    // Alt+PageDown in the focused editor moves both panes to the next difference.
    await page.focus('.vl-compare-b .cm-content');
    await page.keyboard.press('Alt+PageDown');
    await page.waitForFunction(() => {
      const { docs } = (globalThis as unknown as Globals).__vl;
      const doc = docs.activeIn('main')!;
      const state = docs.editorIn(doc, 'main')!.view!.state;
      return state.doc.lineAt(state.selection.main.head).number === 400;
    });
    expect(await cursors(page)).toEqual({ main: 400, sub: 400 });
    const visible = await page.$$eval('.vl-diff-changed', (e) => e.length);
    expect(visible).toBe(2);

    await run(page, 'compare.next');
    await waitForMessage(page, 'No more differences below.');
    await run(page, 'compare.previous');
    expect(await cursors(page)).toEqual({ main: 10, sub: 10 });
    await run(page, 'compare.previous');
    await waitForMessage(page, 'No more differences above.');
    await run(page, 'compare.last');
    expect(await cursors(page)).toEqual({ main: 400, sub: 400 });
    // The status item runs the next jump too.
    await page.click('.vl-compare-status');
    await waitForMessage(page, 'No more differences below.', 2);
    expect(errors).toEqual([]);
    await context.close();
  });

  it('scrolls the other pane by the same offsets', async () => {
    const { context, page, errors } = await openPreviewPage(suite, DEADLINE, '?nosession');
    await compareThousand(page, [300, 700]);
    const scrollTops = () =>
      page.$$eval('.vl-compare .cm-scroller', (e) => e.map((x) => Math.round((x as HTMLElement).scrollTop)));
    for (const [side, top] of [
      ['a', 5000],
      ['b', 2000],
    ] as const) {
      await page.$eval(
        `.vl-compare-${side} .cm-scroller`,
        (e, top) => {
          (e as HTMLElement).scrollTop = top;
        },
        top,
      );
      await page.waitForFunction(
        (top) =>
          [...document.querySelectorAll('.vl-compare .cm-scroller')].every(
            (e) => Math.abs((e as HTMLElement).scrollTop - top) < 1,
          ),
        top,
      );
      expect(await scrollTops()).toEqual([top, top]);
    }
    // Turned off, the panes scroll on their own.
    await run(page, 'compare.syncScroll', { on: false });
    await page.$eval('.vl-compare-a .cm-scroller', (e) => {
      (e as HTMLElement).scrollTop = 100;
    });
    await page.waitForFunction(
      () => (document.querySelector('.vl-compare-a .cm-scroller') as HTMLElement).scrollTop === 100,
    );
    // A scroll event has had its turn once a frame has passed.
    await page.evaluate(() => new Promise((done) => requestAnimationFrame(() => requestAnimationFrame(done))));
    expect(await scrollTops()).toEqual([100, 2000]);
    expect(errors).toEqual([]);
    await context.close();
  });

  it('shows the navigation bar beside the sub pane and scrolls to the row pressed', async () => {
    const { context, page, errors } = await openPreviewPage(suite, DEADLINE, '?nosession');
    // The editor reports a crashed plugin on the console only.
    const consoleErrors: string[] = [];
    page.on('console', (message) => {
      if (message.type() === 'error') consoleErrors.push(message.text());
    });
    await compareThousand(page, [10, 900]);
    await page.waitForSelector('.vl-compare-b.vl-compare-nav-on .vl-compare-navbar[role=navigation] canvas');
    expect(await page.$$('.vl-compare-a.vl-compare-nav-on')).toHaveLength(0);
    // The mark of line 900 is drawn in the changed colour on both halves.
    const painted = await page.$eval('.vl-compare-navbar canvas', (canvas) => {
      const c = canvas as HTMLCanvasElement;
      const data = c.getContext('2d')!.getImageData(0, Math.floor(c.height * 0.8995), c.width, 1).data;
      return [data[3]! > 0, data[(c.width - 1) * 4 + 3]! > 0];
    });
    expect(painted).toEqual([true, true]);
    const box = (await (await page.$('.vl-compare-navbar'))!.boundingBox())!;
    await page.mouse.click(box.x + box.width / 2, box.y + box.height * 0.9);
    // Line 900 comes to the middle of the sub pane, and the main pane follows it.
    await page.waitForFunction(() => {
      const lines = [...document.querySelectorAll('.vl-compare .vl-diff-changed')];
      return lines.length >= 3;
    });
    const middle = await page.$eval('.vl-compare-b .cm-scroller', (e) => {
      const rect = e.getBoundingClientRect();
      return rect.top + rect.height / 2;
    });
    const changed = await page.$$eval('.vl-compare-b .vl-diff-changed', (e) =>
      e.map((x) => [x.textContent, x.getBoundingClientRect().top]),
    );
    const target = changed.find(([text]) => text === 'changed 900');
    expect(target).toBeDefined();
    expect(Math.abs((target![1] as number) - middle)).toBeLessThan(box.height * 0.05 + 40);
    const frame = await page.$eval('.vl-compare-navbar-view', (e) => e.getBoundingClientRect());
    expect(frame.top).toBeGreaterThan(box.y + box.height * 0.8);

    await run(page, 'compare.navigationBar', { on: false });
    await page.waitForFunction(() => !document.querySelector('.vl-compare-navbar'));
    expect(await page.$$('.vl-compare-nav-on')).toHaveLength(0);
    expect(errors).toEqual([]);
    expect(consoleErrors).toEqual([]);
    await context.close();
  });

  it('brings the partner forward when a compared document is activated', async () => {
    const { context, page, errors } = await openPreviewPage(suite, DEADLINE, '?nosession');
    await compareThousand(page, [10]);
    const shown = await page.evaluate(async () => {
      const g = globalThis as unknown as Globals;
      const { docs } = g.__vl;
      const title = (pane: 'main' | 'sub') => docs.title(docs.activeIn(pane)!);
      // Another document over side b in the sub pane, then the user goes back to side a.
      const other = docs.newDocument('sub', 'other');
      const before = [title('main'), title('sub')];
      docs.activate(other, 'sub');
      docs.activate(docs.activeIn('main')!, 'main');
      return { before, after: [title('main'), title('sub'), docs.activePane()] };
    });
    expect(shown.before[1]).not.toBe('y.txt');
    expect(shown.after).toEqual(['x.txt', 'y.txt', 'main']);
    expect(errors).toEqual([]);
    await context.close();
  });
});
