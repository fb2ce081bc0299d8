// Find All result sets of documents that have closed: their rows stay, a hit of a saved file opens
// it again, and the sets keep none of the closed document's text, whether the panel drew them (the
// preview) or not (the test page without the frame).
import { describe, expect, it } from 'vitest';
import type { BrowserContext, Page } from 'playwright-core';
import { DEADLINE, openPreviewPage, useBrowserSuite, type BrowserSuite } from './harness';

const preview = useBrowserSuite();
const bare = useBrowserSuite('docs-harness');
const SIZE = 8e6;
const NEEDLE_EVERY = 5000;
const LINE = 'The quick brown fox jumps over the lazy dog 0123456789 {}[]();\n';

type Globals = {
  __vl: import('../src/services/app').App;
  __vlTest: import('../src/backend/memory/memory-backend').MemoryBackend;
  needleText(size: number): string;
};

type Source = { path: string | null; replace: boolean };

async function pageOn(suite: BrowserSuite): Promise<{ context: BrowserContext; page: Page; errors: string[] }> {
  const opened = await openPreviewPage(suite, DEADLINE);
  // A line with `needle` every few thousand lines, so the hits are few and spread over the text.
  await opened.page.evaluate(
    ({ line, every }) => {
      const needleText = (size: number) => {
        const lines: string[] = [];
        for (let i = 0; i * line.length < size; i++) lines.push(i % every === 7 ? `needle ${line}` : line);
        return lines.join('');
      };
      Object.assign(globalThis, { needleText });
    },
    { line: LINE, every: NEEDLE_EVERY },
  );
  return opened;
}

const writeSource = (page: Page, { path }: Source, size: number) =>
  page.evaluate(
    ({ path, size }) => {
      const g = globalThis as unknown as Globals;
      if (path) g.__vlTest.writeFiles({ [path]: g.needleText(size) });
    },
    { path, size },
  );

/** Opens the source (a saved file, or a new document made from one string), finds `needle` in it, closes it. */
const findAllAndClose = (page: Page, { path, replace }: Source, size: number) =>
  page.evaluate(
    async ({ path, size, replace }) => {
      const g = globalThis as unknown as Globals;
      const { docs, commands } = g.__vl;
      const doc = path ? (await docs.open(path))! : docs.newDocument('main', g.needleText(size));
      docs.activate(doc);
      if (replace)
        await commands.execute('search.execute', { action: 'replaceAll', query: { search: 'fox', replace: 'cat' } });
      await commands.execute('search.execute', { action: 'findAllInCurrent', query: { search: 'needle' } });
      await docs.close(doc, true);
    },
    { path, size, replace },
  );

const needlesIn = (size: number) => Math.floor((Math.ceil(size / LINE.length) - 8) / NEEDLE_EVERY) + 1;

describe('Find All results of closed documents', () => {
  it.each<{ name: string; suite: BrowserSuite } & Source>([
    // Replace All rebuilds the text: its lines are then made of pieces of larger strings, which a
    // hit that keeps a line, or a piece of one, would keep whole.
    { name: 'a saved file after Replace All, in the panel', suite: preview, path: '/w/big.txt', replace: true },
    { name: 'a saved file after Replace All, not drawn', suite: bare, path: '/w/big.txt', replace: true },
  ])('keep none of its text: $name', async ({ suite, ...source }) => {
    const { context, page, errors } = await pageOn(suite);
    const cdp = await context.newCDPSession(page);
    const heapMB = async () => {
      // A task boundary first: what the last task made stays reachable to its end.
      await page.evaluate(() => new Promise((ok) => setTimeout(ok, 0)));
      await cdp.send('HeapProfiler.collectGarbage');
      return (await cdp.send('Runtime.getHeapUsage')).usedSize / 1e6;
    };
    // A small round first loads the code the large one runs.
    await writeSource(page, source, 1e5);
    await findAllAndClose(page, source, 1e5);
    await writeSource(page, source, SIZE);
    const before = await heapMB();
    await findAllAndClose(page, source, SIZE);
    // Kept whole, the text alone is SIZE bytes; the hits are a few kilobytes. Work the closing left
    // queued (a slice waiting for an idle moment, a timer) may hold the text until it runs, which on
    // a busy machine can be after the first look.
    await expect
      .poll(async () => (await heapMB()) - before, { timeout: DEADLINE, interval: 250 })
      .toBeLessThan(SIZE / 2 / 1e6);
    expect(errors).toEqual([]);
    await context.close();
  });

  it('keep their rows; a hit of a saved file opens it again, one of a new document stays disabled', async () => {
    const { context, page, errors } = await pageOn(preview);
    const size = 4 * NEEDLE_EVERY * LINE.length;
    const saved = { path: '/w/saved.txt', replace: true };
    await writeSource(page, saved, size);
    await findAllAndClose(page, saved, size);
    await findAllAndClose(page, { path: null, replace: false }, size);

    const [untitledSet, savedSet] = [page.locator('.vl-sr-set').nth(0), page.locator('.vl-sr-set').nth(1)];
    await expect
      .poll(() => untitledSet.locator('.vl-sr-header').innerText(), { timeout: DEADLINE })
      .toContain(`Search "needle" (${needlesIn(size)} hits in 1 file)`);
    const untitledHit = untitledSet.locator('.vl-sr-hit').nth(1);
    expect(await untitledHit.locator('.vl-sr-text').innerText()).toBe(`needle ${LINE.trim()}`);
    expect(await untitledHit.getAttribute('aria-disabled')).toBe('true');

    // The older set is folded; opening it shows the hits found after the replacement.
    await savedSet.locator('.vl-sr-header').click();
    const savedHit = savedSet.locator('.vl-sr-hit').nth(1);
    expect(await savedHit.locator('.vl-sr-text').innerText()).toBe(`needle ${LINE.trim().replace('fox', 'cat')}`);
    expect(await savedHit.getAttribute('data-line')).toBe(String(NEEDLE_EVERY + 8));
    await savedHit.click();
    await page.waitForFunction(
      (path) => (globalThis as unknown as Globals).__vl.docs.active()?.path === path,
      saved.path,
      { timeout: DEADLINE },
    );
    const selected = await page.evaluate(() => {
      const state = (globalThis as unknown as Globals).__vl.docs.activeView()!.state;
      const { from, to } = state.selection.main;
      return [state.doc.lineAt(from).number, state.sliceDoc(from, to)];
    });
    expect(selected).toEqual([NEEDLE_EVERY + 8, 'needle']);
    expect(errors).toEqual([]);
    await context.close();
  });
});
