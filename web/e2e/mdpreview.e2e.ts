import { describe, expect, it } from 'vitest';
import { DEADLINE, openPreviewPage, useSharedPreviewPage, useBrowserSuite } from './harness';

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

  it('builds the far chunks of a long document where the scroll sync, an anchor or typing needs them', async () => {
    const blocks = ['[jump](#section-2500)'];
    for (let i = 0; i < 3000; i++)
      blocks.push(
        `## Section ${i}\n\nParagraph ${i} with a few more words, **bold** and \`code\` in it, to fill a line.`,
      );
    const text = `${blocks.join('\n\n')}\n\n![far](https://example.com/far.png)\n`;
    expect(text.length).toBeGreaterThan(262_144);
    // A page of its own: the render counts below start from its first render.
    const { context, page, errors } = await openPreviewPage(suite);
    await page.evaluate(async (md) => {
      const g = globalThis as any;
      g.__vlTest.writeFiles({ '/home/user/notes/far.md': md });
      await g.__vl.docs.open('/home/user/notes/far.md', { pane: 'main' });
      await g.__vl.commands.execute('markdownPreview.toggle');
    }, text);
    const rendered = (n: number) =>
      page.waitForFunction(
        (n) => {
          const st = (globalThis as any).__vl.service({ id: 'mdpreview.service' })?.state.get();
          return st && st.renders >= n && !st.rendering;
        },
        n,
        { timeout: DEADLINE },
      );
    /** How far the heading's top is below the top of the preview's scrolling area, or null when it is not built. */
    const offset = (id: string) =>
      page.evaluate((id) => {
        const el = document.getElementById(id);
        const scroller = document.querySelector('.vl-md-scroll')!;
        return el ? el.getBoundingClientRect().top - scroller.getBoundingClientRect().top : null;
      }, id);
    await rendered(1);
    // The remote image at the end is counted as blocked, though it is far out of view.
    await page.waitForSelector('.vl-md-notes:has-text("A remote image is blocked.")', { timeout: DEADLINE });
    expect(await page.locator('.vl-md-unbuilt').count()).toBeGreaterThan(50);
    expect(await offset('user-content-section-2500')).toBeNull();

    // An anchor into a chunk not built yet: the chunk is built and its heading scrolled to the top.
    await page.click('.vl-md-body a[href="#section-2500"]');
    await page.waitForFunction(
      () => {
        const el = document.getElementById('user-content-section-2500');
        const scroller = document.querySelector('.vl-md-scroll')!;
        return el && Math.abs(el.getBoundingClientRect().top - scroller.getBoundingClientRect().top - 8) <= 2;
      },
      undefined,
      { timeout: DEADLINE },
    );

    // The editor scrolled to a heading in another unbuilt part: the preview follows to that heading.
    expect(await offset('user-content-section-1800')).toBeNull();
    await page.evaluate(() => {
      const view = (globalThis as any).__vl.docs.activeView();
      const at = view.state.doc.toString().indexOf('## Section 1800\n');
      view.scrollDOM.scrollTop = view.lineBlockAt(at).top;
    });
    await page.waitForFunction(
      () => {
        const el = document.getElementById('user-content-section-1800');
        const scroller = document.querySelector('.vl-md-scroll')!;
        return el && Math.abs(el.getBoundingClientRect().top - scroller.getBoundingClientRect().top) <= 30;
      },
      undefined,
      { timeout: DEADLINE },
    );

    // Typing in a part that is not built shows the change there.
    expect(await offset('user-content-section-600')).toBeNull();
    await page.evaluate(() => {
      const view = (globalThis as any).__vl.docs.activeView();
      const at = view.state.doc.toString().indexOf('Paragraph 600 with') + 'Paragraph 600'.length;
      view.dispatch({ changes: { from: at, insert: 'x' } });
    });
    await page.waitForFunction(
      () =>
        [...document.querySelectorAll('.vl-md-body p')].some((p) => p.textContent!.startsWith('Paragraph 600x with')),
      undefined,
      { timeout: DEADLINE },
    );
    await rendered(2);

    // Built to the end, the body is what a fresh render built to the end shows.
    const built = () =>
      page.evaluate(async () => {
        await (globalThis as any).__vl.service({ id: 'mdpreview.service' }).body.buildAllSliced();
        return [...document.querySelectorAll('.vl-md-body > .vl-md-chunk')].map((c) => c.innerHTML).join('');
      });
    const live = await built();
    expect(live).toContain('Paragraph 2999 with');
    await page.evaluate(() => (globalThis as any).__vl.commands.execute('markdownPreview.refresh'));
    await rendered(3);
    expect(await page.locator('.vl-md-unbuilt').count()).toBeGreaterThan(0);
    // The export of a body not built yet holds the whole document.
    await page.evaluate(() => (globalThis as any).__vlTest.queueSaveDialog('/home/user/notes/far.html'));
    await page.evaluate(() => (globalThis as any).__vl.commands.execute('markdownPreview.exportHtml'));
    await page.waitForSelector('.vl-toast:has-text("Exported far.html")', { timeout: DEADLINE });
    const exported: string = await page.evaluate(() =>
      (globalThis as any).__vlTest.readFileText('/home/user/notes/far.html'),
    );
    expect(exported.match(/<h2 id="section-\d+">/g)).toHaveLength(3000);
    expect(exported).toContain('Paragraph 600x with');
    expect(exported.slice(exported.indexOf('<article'))).not.toMatch(/vl-md-(chunk|unbuilt)/);
    expect(await built()).toBe(live);
    expect(errors, errors.join('\n')).toEqual([]);
    await context.close();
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
