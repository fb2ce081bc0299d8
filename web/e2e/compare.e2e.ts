// The compare view in the browser preview: starting compares, their errors, identical
// documents, recomputing while typing and after an option changes, ending, export, and the
// local history panel's Compare button.
import type { Page } from 'playwright-core';
import { describe, expect, it } from 'vitest';
import { openFilesInPreview as openFiles, useSharedPreviewPage, runInPreview as run, useBrowserSuite } from './harness';

const suite = useBrowserSuite();
// Each test starts from the booted page again: the harness puts documents, settings, panels and
// files back between tests.
const sharedPage = useSharedPreviewPage(suite, '?nosession', { reset: true });

type Globals = {
  __vl: import('../src/services/app').App;
  __vlTest: import('../src/backend/memory/memory-backend').MemoryBackend;
};

const messages = (page: Page) =>
  page.evaluate(() => (globalThis as unknown as Globals).__vl.notifications.items.get().map((n) => n.message));

async function waitForMessage(page: Page, text: string, count = 1) {
  await page.waitForFunction(
    ([text, count]) =>
      (globalThis as unknown as Globals).__vl.notifications.items.get().filter((n) => n.message === text).length >=
      (count as number),
    [text, count] as const,
  );
}

/** Title of the active document of each pane. */
const panes = (page: Page) =>
  page.evaluate(() => {
    const { docs } = (globalThis as unknown as Globals).__vl;
    const title = (pane: 'main' | 'sub') => {
      const doc = docs.activeIn(pane);
      return doc ? docs.title(doc) : null;
    };
    return { main: title('main'), sub: title('sub') };
  });

const SUMMARY = '1 added, 0 removed, 1 changed, 0 moved lines';

describe('compare view', () => {
  it('needs a second document, then compares two documents of the main pane side by side', async () => {
    const { page, errors } = await sharedPage();
    await openFiles(page, { '/w/x.txt': 'one\ntwo\nthree\n' });
    await run(page, 'compare.compare');
    await waitForMessage(page, 'Open a second document to compare with.');

    await openFiles(page, { '/w/y.txt': 'one\nTWO\nthree\nfour\n' });
    await run(page, 'compare.compare');
    await waitForMessage(page, SUMMARY);
    expect(await panes(page)).toEqual({ main: 'x.txt', sub: 'y.txt' });
    await page.waitForSelector('.vl-compare-a');
    await page.waitForSelector('.vl-compare-b');
    // Side b: the changed line with its changed word, the added line; side a: a spacer.
    const sideB = await page.$$eval('.vl-compare-b .cm-line', (lines) =>
      lines.map((line) => [...line.classList].filter((c) => /^vl-diff-(added|changed)$/.test(c)).join(' ')),
    );
    expect(sideB).toEqual(['', 'vl-diff-changed', '', 'vl-diff-added', '']);
    expect(await page.$eval('.vl-compare-b .vl-diff-inline', (e) => e.textContent)).toBe('TWO');
    expect(await page.$$('.vl-compare-a .vl-diff-spacer')).toHaveLength(1);
    expect(await page.$eval('.vl-compare-status', (e) => e.textContent)).toBe('Compare: +1 −0 ~1');
    expect(errors).toEqual([]);
  });

  it('reports identical documents and leaves no compare behind', async () => {
    const { page } = await sharedPage();
    await openFiles(page, { '/w/p.txt': 'same\ntext\n', '/w/q.txt': 'SAME\ntext\n' });
    await run(page, 'compare.ignoreCase', { on: true });
    await run(page, 'compare.compare');
    await waitForMessage(page, 'Files are identical.');
    expect(await page.evaluate(() => (globalThis as unknown as Globals).__vl.context.get('compareAny'))).toBe(false);
    expect(await page.$$('.vl-compare')).toHaveLength(0);
  });

  it('redraws silently after typing, and recomputes with the summary when Ignore Case changes', async () => {
    const { page } = await sharedPage();
    await openFiles(page, { '/w/x.txt': 'one\ntwo\nthree\n', '/w/y.txt': 'one\nTWO\nthree\nfour\n' });
    await run(page, 'compare.compare');
    await waitForMessage(page, SUMMARY);
    // An edit of side b takes the added line away again.
    await page.evaluate(() => {
      const { docs } = (globalThis as unknown as Globals).__vl;
      const doc = docs.activeIn('sub')!;
      const text = doc.state.doc.toString();
      doc.dispatch({ changes: { from: text.indexOf('four'), to: text.length }, userEvent: 'input' });
    });
    await page.waitForFunction(() => document.querySelectorAll('.vl-compare-b .vl-diff-added').length === 0);
    expect(await page.$$('.vl-compare-b .vl-diff-changed')).toHaveLength(1);
    expect((await messages(page)).filter((m) => m.endsWith('moved lines'))).toEqual([SUMMARY]);

    await run(page, 'compare.ignoreCase', { on: true });
    // Only case differed: the compare stays, with nothing marked, and says so.
    await waitForMessage(page, 'Files are identical.');
    expect((await messages(page)).filter((m) => m.startsWith('0 added'))).toEqual([]);
    await page.waitForFunction(() => document.querySelectorAll('.vl-diff-line').length === 0);
    expect(await page.$eval('.vl-compare-status', (e) => e.textContent)).toBe('Compare: identical');
  });

  it('ends the compare with its document and closes the temporary side', async () => {
    const { page } = await sharedPage();
    await openFiles(page, { '/w/x.txt': 'one\ntwo\n' });
    const before = Date.now();
    await run(page, 'compare.compareToText', { title: 'x.txt (HEAD)', text: 'one\r\nöld\r\n' });
    await waitForMessage(page, '0 added, 0 removed, 1 changed, 0 moved lines');
    expect(await panes(page)).toEqual({ main: 'x.txt', sub: 'x.txt (HEAD)' });
    // The temporary side has the size of its text in bytes and the time it was made.
    const stat = await page.evaluate(() => (globalThis as unknown as Globals).__vl.docs.activeIn('sub')!.diskStat);
    expect(stat?.size).toBe('one\nöld\n'.length + 1);
    expect(stat?.mtimeMs).toBeGreaterThanOrEqual(before - 60_000);
    await page.evaluate(async () => {
      const { docs } = (globalThis as unknown as Globals).__vl;
      await docs.close(docs.activeIn('main')!, true);
    });
    await page.waitForFunction(() => {
      const { docs } = (globalThis as unknown as Globals).__vl;
      return !docs.all().some((doc) => docs.title(doc) === 'x.txt (HEAD)');
    });
    expect(await page.evaluate(() => (globalThis as unknown as Globals).__vl.context.get('compareAny'))).toBe(false);
  });

  it("gives the last save's side the saved file's size and time", async () => {
    const { page } = await sharedPage();
    await openFiles(page, { '/w/x.txt': 'one\ntwo\n' });
    await page.evaluate(() => {
      const doc = (globalThis as unknown as Globals).__vl.docs.active()!;
      doc.dispatch({ changes: { from: 0, insert: 'zero\n' }, userEvent: 'input' });
    });
    await run(page, 'compare.lastSave');
    await waitForMessage(page, '1 added, 0 removed, 0 changed, 0 moved lines');
    const { temp, file } = await page.evaluate(async () => {
      const { __vl, __vlTest } = globalThis as unknown as Globals;
      return { temp: __vl.docs.activeIn('sub')!.diskStat, file: await __vlTest.stat('/w/x.txt') };
    });
    expect(temp?.size).toBe(8);
    expect(temp?.mtimeMs).toBe(file!.mtimeMs);
    expect(file!.mtimeMs).toBeGreaterThan(0);
  });

  it('exports the compare as a diff document', async () => {
    const { page } = await sharedPage();
    await openFiles(page, { '/w/x.txt': 'one\ntwo\n', '/w/y.txt': 'one\n2\n' });
    await run(page, 'compare.compare');
    await waitForMessage(page, '0 added, 0 removed, 1 changed, 0 moved lines');
    await run(page, 'compare.exportPatch');
    const exported = await page.evaluate(() => {
      const doc = (globalThis as unknown as Globals).__vl.docs.active()!;
      return { text: doc.state.doc.toString(), language: doc.meta.languageId };
    });
    expect(exported.language).toBe('diff');
    expect(exported.text.split('\n').slice(0, 2)).toEqual(['--- a/x.txt', '+++ b/y.txt']);
  });

  it('turns on the local history Compare button, which compares with the snapshot', async () => {
    const { page } = await sharedPage();
    await openFiles(page, { '/w/h.txt': 'first\nsecond\n' });
    await run(page, 'tools.takeSnapshot');
    await page.evaluate(() => {
      const doc = (globalThis as unknown as Globals).__vl.docs.active()!;
      doc.dispatch({ changes: { from: 0, to: 5, insert: 'FIRST' }, userEvent: 'input' });
    });
    await run(page, 'tools.localHistory');
    const button = await page.waitForSelector('.vl-lh-compare');
    expect(await button.isDisabled()).toBe(false);
    await button.click();
    await waitForMessage(page, '0 added, 0 removed, 1 changed, 0 moved lines');
    await page.waitForSelector('.vl-compare-b .vl-diff-changed');
  });

  it("compares with git's HEAD text through the same view", async () => {
    const { page } = await sharedPage();
    await page.evaluate(() => {
      const test = (globalThis as unknown as Globals).__vlTest;
      test.writeFiles({ '/w/g.txt': 'one\nnew two\n' });
      test.setGitFile('/w/g.txt', {
        info: { repoRoot: '/w', branch: 'main', relativePath: 'g.txt', tracked: true, headText: 'one\ntwo\n' },
      });
    });
    await page.evaluate(() => (globalThis as unknown as Globals).__vl.docs.open('/w/g.txt'));
    await page.waitForSelector('.vl-git-branch-chip');
    await run(page, 'tools.gitCompareHead');
    await waitForMessage(page, '0 added, 0 removed, 1 changed, 0 moved lines');
    expect(await panes(page)).toEqual({ main: 'g.txt', sub: 'g.txt (HEAD · main)' });
  });
});
