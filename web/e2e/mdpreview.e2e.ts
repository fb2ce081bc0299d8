import { describe, expect, it } from 'vitest';
import { DEADLINE, useSharedPreviewPage, useBrowserSuite } from './harness';

const suite = useBrowserSuite();
// Each test starts from the booted page again: the harness puts documents, settings, panels and
// files back between tests.
const sharedPage = useSharedPreviewPage(suite, '', { reset: true });

const DOC = [
  '# Notes',
  '',
  'First paragraph.',
  '',
  '- [x] done',
  '- [ ] open',
  '',
  '<script>window.__pwned = 1</script>',
  '',
].join('\n');

describe('the Markdown preview in the browser preview', () => {
  it('opens with Ctrl+Shift+M, follows typing and keeps unchanged blocks', async () => {
    const { page, errors } = await sharedPage();
    await page.evaluate(async (text) => {
      const g = globalThis as any;
      g.__vlTest.writeFiles({ '/home/user/notes/readme.md': text });
      await g.__vl.docs.open('/home/user/notes/readme.md', { pane: 'main' });
      g.__vl.docs.activeView().focus();
    }, DOC);
    await page.keyboard.press('Control+Shift+M');
    await page.waitForSelector('.vl-md-body h1#user-content-notes');
    expect(await page.textContent('.vl-md-title')).toBe('readme.md');
    expect(await page.evaluate(() => (globalThis as any).__vl.context.get('markdownPreviewVisible'))).toBe(true);
    expect(await page.locator('.vl-md-body input[type="checkbox"][disabled]').count()).toBe(2);
    expect(await page.locator('.vl-md-body script').count()).toBe(0);
    expect(await page.evaluate(() => (globalThis as any).__pwned)).toBeUndefined();

    // Typing at the end of the paragraph re-renders it; the heading's node is kept.
    await page.evaluate(() => {
      (globalThis as any).__heading = document.querySelector('.vl-md-body h1');
      const view = (globalThis as any).__vl.docs.activeView();
      const at = view.state.doc.toString().indexOf('First paragraph.') + 'First paragraph'.length;
      view.dispatch({ selection: { anchor: at } });
      view.focus();
    });
    await page.keyboard.type(' typed here');
    await page.waitForFunction(() =>
      [...document.querySelectorAll('.vl-md-body p')].some((p) => p.textContent === 'First paragraph typed here.'),
    );
    expect(await page.evaluate(() => document.querySelector('.vl-md-body h1') === (globalThis as any).__heading)).toBe(
      true,
    );
    // Lines shift with an inserted line above.
    await page.evaluate(() => {
      const view = (globalThis as any).__vl.docs.activeView();
      view.dispatch({ changes: { from: 0, insert: 'Intro line\n\n' } });
    });
    await page.waitForFunction(() => document.querySelector('.vl-md-body h1')?.getAttribute('data-line') === '2');

    // The same keys close it again.
    await page.evaluate(() => (globalThis as any).__vl.docs.activeView().focus());
    await page.keyboard.press('Control+Shift+M');
    await page.waitForSelector('.vl-md-panel', { state: 'detached' });
    expect(errors, errors.join('\n')).toEqual([]);
  });

  it('renders a long document in the worker, follows typing as a fresh render shows it, and keeps the policy', async () => {
    const blocks: string[] = [];
    for (let i = 0; blocks.join('\n\n').length < 90_000; i++)
      blocks.push(
        [
          `## Part ${i % 7}\n\nParagraph ${i} with **bold**, \`<b>code</b>\` and [a link](https://example.com/${i} "t ${i}").`,
          `- [x] task ${i} [bad](javascript:alert(${i}))\n- [enc](&#106;avascript:x) <javascript:y>`,
          `| a | b |\n|:-|-:|\n| ${i} | [d](data:text/html,x) |`,
          `Raw <span class="vl-md-x evil" onclick="alert(1)">${i}</span> and <a href="JaVaScRiPt:z">z</a>`,
          `> Quote ${i} with [ref][r] and ![alt ${i}][r]`,
        ][i % 5]!,
      );
    const text = `${blocks.join('\n\n')}\n\n[r]: https://example.com/ref`;
    const { page, errors } = await sharedPage();
    await page.evaluate(async (md) => {
      const g = globalThis as any;
      g.__vlTest.writeFiles({ '/home/user/notes/long.md': md });
      await g.__vl.docs.open('/home/user/notes/long.md', { pane: 'main' });
      await g.__vl.commands.execute('markdownPreview.toggle');
    }, text);
    const rendered = (n: number) =>
      page.waitForFunction(
        (n) => {
          const s = (globalThis as any).__vl.service({ id: 'mdpreview.service' });
          const st = s?.state.get();
          return st && st.renders >= n && !st.rendering;
        },
        n,
        { timeout: DEADLINE },
      );
    // The body's segments without the chunks they sit in and the image states.
    const shown = () =>
      page.evaluate(() => {
        const copy = document.querySelector('.vl-md-body')!.cloneNode(true) as Element;
        for (const el of copy.querySelectorAll('img'))
          for (const a of ['src', 'data-state', 'hidden']) el.removeAttribute(a);
        for (const el of copy.querySelectorAll('.vl-md-img-placeholder')) el.remove();
        return [...copy.querySelectorAll('.vl-md-chunk')].map((c) => c.innerHTML).join('');
      });
    await rendered(1);
    await page.evaluate(() => {
      const view = (globalThis as any).__vl.docs.activeView();
      const at = view.state.doc.toString().indexOf('Paragraph 100 with') + 'Paragraph 100'.length;
      view.dispatch({ selection: { anchor: at } });
      view.focus();
    });
    await page.keyboard.type('x');
    await page.waitForFunction(
      () => document.querySelector('.vl-md-body')!.textContent!.includes('Paragraph 100x with'),
      undefined,
      { timeout: DEADLINE },
    );
    await rendered(2);
    const live = await shown();
    await page.evaluate(() => (globalThis as any).__vl.commands.execute('markdownPreview.refresh'));
    await rendered(3);
    expect(await shown()).toBe(live);

    const unsafe = await page.evaluate(() => ({
      hrefs: [...document.querySelectorAll('.vl-md-body a[href]')].filter(
        (a) => !/^https:/.test(a.getAttribute('href')!),
      ).length,
      handlers: document.querySelectorAll('.vl-md-body [onclick]').length,
      classes: [...document.querySelectorAll('.vl-md-body [class]')]
        .map((e) => e.getAttribute('class'))
        .filter((c) => /evil/.test(c!)).length,
      links: document.querySelectorAll('.vl-md-body a[href^="https:"]').length,
    }));
    expect(unsafe).toEqual({ hrefs: 0, handlers: 0, classes: 0, links: expect.any(Number) });
    expect(unsafe.links).toBeGreaterThan(100);
    expect(errors, errors.join('\n')).toEqual([]);
  });

  it('says when the active document is not Markdown and previews it on request', async () => {
    const { page, errors } = await sharedPage();
    await page.evaluate(async () => {
      const g = globalThis as any;
      g.__vlTest.writeFiles({ '/home/user/notes/plain.txt': '## Plain heading\n' });
      await g.__vl.docs.open('/home/user/notes/plain.txt', { pane: 'main' });
      await g.__vl.commands.execute('markdownPreview.toggle');
    });
    await page.waitForSelector('.vl-md-message:has-text("plain.txt is not a Markdown document.")');
    await page.click('.vl-md-message button:has-text("Preview as Markdown")');
    await page.waitForSelector('.vl-md-body h2#user-content-plain-heading');
    expect(errors, errors.join('\n')).toEqual([]);
  });
});
