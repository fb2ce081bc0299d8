// ASP pages and a hand-written mode in the preview: the modes arrive on first use and colour the text.
import type { Page } from 'playwright-core';
import { describe, expect, it } from 'vitest';
import { DEADLINE, openPreviewPage, useBrowserSuite } from './harness';

const suite = useBrowserSuite();

async function open(page: Page, path: string, text: string): Promise<string | undefined> {
  return page.evaluate(
    async ([p, t]) => {
      const app = globalThis.__vl!;
      await app.backend.saveFile(p, t, { encoding: 'utf-8', bom: false, eol: 'lf' });
      const doc = await app.docs.open(p);
      return doc?.meta.languageId;
    },
    [path, text] as const,
  );
}

/** Waits until a span holding exactly `text` is coloured unlike the plain text, and gives its colour. */
async function colourOf(page: Page, text: string): Promise<string> {
  const handle = await page.waitForFunction(
    (t) => {
      const content = document.querySelector('.cm-content');
      const span = [...document.querySelectorAll('.cm-content .cm-line span')].find(
        (s) => s.textContent === t && s.childElementCount === 0,
      );
      if (!content || !span) return false;
      const colour = getComputedStyle(span).color;
      return colour !== getComputedStyle(content).color ? colour : false;
    },
    text,
    { timeout: DEADLINE },
  );
  return (await handle.jsonValue()) as string;
}

describe('server pages and hand-written modes in the preview', () => {
  it('colours an ASP page whose directive asks for JScript, and its HTML', async () => {
    const { context, page, errors } = await openPreviewPage(suite, DEADLINE, '?nosession');
    const page1 = '<%@ language="JScript" %>\n<b>bold</b>\n<% var total = 1; %>\n';
    expect(await open(page, '/home/user/page.asp', page1)).toBe('asp');
    const keyword = await colourOf(page, 'var');
    const tag = await colourOf(page, 'b');
    expect(await colourOf(page, '<%')).not.toBe(keyword);
    expect(tag).not.toBe(keyword);
    expect(errors).toEqual([]);
    await context.close();
  });

  it('shows text past column 72 of a fixed-form Fortran line as a comment', async () => {
    const { context, page, errors } = await openPreviewPage(suite, DEADLINE, '?nosession');
    const text = `C     NOTE\n      CALL RUN${' '.repeat(58)}SEQ00010\n`;
    expect(await open(page, '/home/user/old.f', text)).toBe('fortran-fixed');
    // The cursor's word match splits the "C" off the comment line's span.
    expect(await colourOf(page, 'SEQ00010')).toBe(await colourOf(page, '     NOTE'));
    expect(await colourOf(page, 'CALL')).not.toBe(await colourOf(page, 'SEQ00010'));
    expect(errors).toEqual([]);
    await context.close();
  });
});
