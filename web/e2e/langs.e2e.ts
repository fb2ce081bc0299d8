// The languages of our own modes in the preview: each mode is a chunk loaded on first use.
import { describe, expect, it } from 'vitest';
import { openPreviewPage, useBrowserSuite } from './harness';
import { LANGS_LANGUAGES } from '../src/features/langs/languages';

const suite = useBrowserSuite();
const DEADLINE = 15000;
const MODE_IDS = new Set(LANGS_LANGUAGES.map((l) => l.id));

describe('own language modes in the preview', () => {
  it('opening a ".nim" document loads the Nim chunk and no other mode', async () => {
    const { context, page, errors } = await openPreviewPage(suite, DEADLINE, '?nosession');
    const modeChunks = () =>
      page
        .evaluate(() => performance.getEntriesByType('resource').map((e) => e.name))
        .then((names) =>
          names
            .map((name) => /\/assets\/([a-z0-9-]+)-[A-Za-z0-9_-]{8}\.js$/.exec(name)?.[1])
            .filter((name): name is string => name !== undefined && MODE_IDS.has(name)),
        );
    expect(await modeChunks()).toEqual([]);

    const languageId = await page.evaluate(async () => {
      const app = globalThis.__vl!;
      await app.backend.saveFile('/home/user/hello.nim', 'proc greet(name: string) {.inline.} =\n  echo name\n', {
        encoding: 'utf-8',
        bom: false,
        eol: 'lf',
      });
      const doc = await app.docs.open('/home/user/hello.nim');
      return doc?.meta.languageId;
    });
    expect(languageId).toBe('nim');
    // The keyword is coloured once the mode has arrived.
    await page.waitForFunction(
      () => {
        const spans = [...document.querySelectorAll('.cm-content .cm-line span')];
        const keyword = spans.find((s) => s.textContent === 'proc' && s.childElementCount === 0);
        const plain = document.querySelector('.cm-content');
        return keyword && plain && getComputedStyle(keyword).color !== getComputedStyle(plain).color;
      },
      null,
      { timeout: DEADLINE },
    );
    expect(await modeChunks()).toEqual(['nim']);
    expect(errors).toEqual([]);
    await context.close();
  });
});
