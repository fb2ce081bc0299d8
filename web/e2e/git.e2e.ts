import { describe, expect, it } from 'vitest';
import { DEADLINE, openPreviewPage, useBrowserSuite } from './harness';

const suite = useBrowserSuite();

type Globals = {
  __vl: import('../src/services/app').App;
  __vlTest: import('../src/backend/memory/memory-backend').MemoryBackend;
};

const HEAD = 'one\ntwo\nthree\nfour\nfive\n';

describe('git in the browser preview', () => {
  it('marks changed lines in the gutter and shows the branch chip with the counts', async () => {
    const { context, page, errors } = await openPreviewPage(suite, DEADLINE, '?nosession');
    await page.evaluate((head) => {
      const test = (globalThis as unknown as Globals).__vlTest;
      test.writeFiles({ '/w/a.txt': head, '/w/plain.txt': 'x\n' });
      test.setGitFile('/w/a.txt', {
        info: { repoRoot: '/w', branch: 'feature/x', relativePath: 'a.txt', tracked: true, headText: head },
      });
    }, HEAD);
    await page.evaluate(() => (globalThis as unknown as Globals).__vl.docs.open('/w/a.txt'));
    const chip = await page.waitForSelector('.vl-git-branch-chip[data-git-branch="feature/x"]');
    expect(await chip.textContent()).toBe('feature/x');
    expect(await chip.getAttribute('title')).toBe('Git branch: feature/x (clean vs HEAD)');
    expect(await page.$$('.vl-git-gutter .vl-git-mark')).toHaveLength(0);

    // "two" changed, "four" deleted, "six" added.
    await page.evaluate(() => {
      const doc = (globalThis as unknown as Globals).__vl.docs.active()!;
      doc.dispatch({
        changes: { from: 0, to: doc.state.doc.length, insert: 'one\nTWO\nthree\nfive\nsix\n' },
        userEvent: 'input',
      });
    });
    await page.waitForSelector('.vl-git-delta');
    expect(await page.$eval('.vl-git-delta', (e) => e.textContent)).toBe('+1 ~1 -1');
    // Each mark by the line it is drawn beside.
    const marks = await page.evaluate(() => {
      const view = (globalThis as unknown as Globals).__vl.docs.activeView()!;
      const left = view.contentDOM.getBoundingClientRect().left + 2;
      return [...document.querySelectorAll('.vl-git-gutter .vl-git-mark')].map((mark) => {
        const box = mark.closest('.cm-gutterElement')!.getBoundingClientRect();
        const pos = view.posAtCoords({ x: left, y: box.top + box.height / 2 })!;
        return `${view.state.doc.lineAt(pos).number} ${mark.className}`;
      });
    });
    expect(marks).toEqual([
      '2 vl-git-mark vl-git-modified',
      '3 vl-git-mark vl-git-deleted',
      '5 vl-git-mark vl-git-added',
    ]);
    expect(await page.$eval('.vl-git-branch-chip', (e) => e.getAttribute('title'))).toBe(
      'Git branch: feature/x (+1 ~1 -1) — click to compare with HEAD',
    );

    // A file without git information hides the chip; going back shows it again.
    await page.evaluate(() => (globalThis as unknown as Globals).__vl.docs.open('/w/plain.txt'));
    await page.waitForSelector('.vl-git-branch-chip', { state: 'detached' });
    await page.evaluate(() => {
      const app = (globalThis as unknown as Globals).__vl;
      app.docs.activate(app.docs.findByPath('/w/a.txt')!);
    });
    await page.waitForSelector('.vl-git-branch-chip[data-git-branch="feature/x"]');
    expect(errors).toEqual([]);
    await context.close();
  });
});
