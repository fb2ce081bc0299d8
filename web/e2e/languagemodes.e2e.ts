// The languages of our own modes in the preview: each mode is a chunk loaded on first use.
import type { Page } from 'playwright-core';
import { describe, expect, it } from 'vitest';
import { DEADLINE, useSharedPreviewPage, useBrowserSuite } from './harness';
import { MODE_LANGUAGES } from '../src/features/languagemodes/languages';

const suite = useBrowserSuite();
// Each test starts from the booted page again: the harness puts documents, settings, panels and
// files back between tests.
const sharedPage = useSharedPreviewPage(suite, '?nosession', { reset: true });
const MODE_IDS = new Set(MODE_LANGUAGES.map((l) => l.id));

describe('own language modes in the preview', () => {
  it('opening a ".nim" document loads the Nim chunk and no other mode', async () => {
    const { page, errors } = await sharedPage();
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
  });

  /** Opens a document of the given name and text and waits until its first line is coloured by `token`. */
  async function openColoured(page: Page, path: string, text: string, token: string): Promise<void> {
    await page.evaluate(
      async ([p, t]) => {
        const app = globalThis.__vl!;
        await app.backend.saveFile(p, t, { encoding: 'utf-8', bom: false, eol: 'lf' });
        await app.docs.open(p);
      },
      [path, text] as const,
    );
    await page.waitForSelector(`.cm-content .${token}`, { timeout: DEADLINE });
  }

  /** Moves the pointer onto the middle of the character at `column` of line `line`. */
  async function hoverAt(page: Page, line: number, column: number): Promise<void> {
    const point = await page.evaluate(
      ([l, c]) => {
        const view = (globalThis as any).__vl.docs.activeView();
        const pos = view.state.doc.line(l).from + c;
        const left = view.coordsAtPos(pos, 1);
        const right = view.coordsAtPos(pos + 1, -1);
        return { x: (left.left + right.left) / 2 + 1, y: (left.top + left.bottom) / 2 };
      },
      [line, column] as const,
    );
    await page.mouse.move(0, 0);
    await page.mouse.move(point.x, point.y, { steps: 3 });
  }

  const tipText = (page: Page) =>
    page.evaluate(() => {
      const tip = document.querySelector('.vl-langs-tip');
      if (!tip) return null;
      const detail = tip.querySelector('.vl-langs-tip-detail');
      const title = tip.querySelector('.vl-langs-tip-title')!;
      return {
        looks: `${getComputedStyle(tip).whiteSpace} ${getComputedStyle(title).fontWeight}`,
        title: title.textContent,
        detail: detail?.textContent,
        ok: detail?.getAttribute('data-ok'),
      };
    });

  it('hovering the checksum of a valid Intel HEX data record says it is correct', async () => {
    const { page, errors } = await sharedPage();
    const record = ':10001000666F78206A756D7073206F7665722074D4';
    await openColoured(page, '/home/user/blob.hex', `${record}\n:00000001FF\n`, 'vl-tok-hex-checksum');
    await hoverAt(page, 1, record.length - 1);
    await page.waitForSelector('.vl-langs-tip .vl-langs-tip-detail', { timeout: DEADLINE });
    expect(await tipText(page)).toEqual({
      looks: 'nowrap 600',
      title: 'Data · 16 data bytes at 0x0010',
      detail: 'Checksum 0xD4 (correct)',
      ok: 'true',
    });
    expect(errors).toEqual([]);
  });

  it('hovering a CSV field below the header names its column and the header field', async () => {
    const { page, errors } = await sharedPage();
    await openColoured(page, '/home/user/people.csv', 'name;city;age\nAnn;Oslo;31\n', 'vl-tok-csv-1');
    await hoverAt(page, 2, 5);
    await page.waitForSelector('.vl-langs-tip', { timeout: DEADLINE });
    expect(await tipText(page)).toEqual({ looks: 'nowrap 600', title: 'Column 2', detail: 'city', ok: null });
    expect(errors).toEqual([]);
  });
});
