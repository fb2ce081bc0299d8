// The Markdown preview in the browser preview: link clicks, code colours, synchronised scrolling
// and the HTML export.
import { describe, expect, it } from 'vitest';
import type { Page } from 'playwright-core';
import { useSharedPreviewPage, useBrowserSuite } from './harness';

const suite = useBrowserSuite();
// Each test starts from the booted page again: the harness puts documents, settings, panels and
// files back between tests.
const sharedPage = useSharedPreviewPage(suite, '', { reset: true });

/** Opens a Markdown file with this text and shows the preview; resolves once it is rendered. */
async function showPreview(page: Page, path: string, text: string): Promise<void> {
  await page.evaluate(
    async ({ path, text }) => {
      globalThis.__vlTest!.writeFiles({ [path]: text });
      await globalThis.__vl!.docs.open(path, { pane: 'main' });
      await globalThis.__vl!.commands.execute('markdownPreview.toggle');
    },
    { path, text },
  );
  await page.waitForSelector('.vl-md-scroll .vl-md-body [data-line]');
}

/** Counts the calls of the system opener instead of opening anything. */
async function recordOpener(page: Page): Promise<void> {
  await page.evaluate(() => {
    const g = globalThis as unknown as { __vlOpened: string[] };
    g.__vlOpened = [];
    const backend = globalThis.__vl!.backend as unknown as Record<string, unknown>;
    for (const name of ['openExternal', 'openPath', 'revealInFolder'])
      backend[name] = async (target: string) => void g.__vlOpened.push(`${name} ${target}`);
  });
}

const opened = (page: Page) => page.evaluate(() => (globalThis as unknown as { __vlOpened: string[] }).__vlOpened);

describe('links in the Markdown preview', () => {
  it('does nothing for a javascript: link and refuses a program on a share', async () => {
    const { page, errors } = await sharedPage();
    await showPreview(
      page,
      '/home/user/links.md',
      '# Links\n\n[script](javascript:alert(1)) and [tool](smb://server/share/run.command)\n',
    );
    await recordOpener(page);
    const url = page.url();
    let dialogs = 0;
    page.on('dialog', (d) => {
      dialogs++;
      void d.dismiss();
    });
    await page.click('.vl-md-body a:has-text("script")');
    await page.click('.vl-md-body h1');
    expect(page.url()).toBe(url);
    expect(await page.$('.vl-toast')).toBeNull();
    expect(await page.$('.vl-dialog')).toBeNull();

    await page.click('.vl-md-body a:has-text("tool")');
    await page.waitForSelector(
      '.vl-toast:has-text("Fennimar+ does not open links to programs, scripts or shortcuts: smb://server/share/run.command")',
    );
    expect(await page.$('.vl-dialog')).toBeNull();
    expect(await opened(page)).toEqual([]);
    expect(dialogs).toBe(0);
    expect(page.url()).toBe(url);
    expect(errors, errors.join('\n')).toEqual([]);
  });

  it('goes to the source line on Alt-click and selects only the preview with Ctrl+A', async () => {
    const { page, errors } = await sharedPage();
    await showPreview(page, '/home/user/alt.md', '# Title\n\nFirst.\n\nSecond [link](https://example.com/).\n');
    await recordOpener(page);
    await page.click('.vl-md-body p:has-text("Second")', { modifiers: ['Alt'] });
    await page.waitForFunction(() => {
      const view = globalThis.__vl!.docs.activeView()!;
      return view.hasFocus && view.state.doc.lineAt(view.state.selection.main.head).number === 5;
    });
    await page.click('.vl-md-body a:has-text("link")', { modifiers: ['Alt'] });
    expect(await opened(page)).toEqual([]);

    await page.click('.vl-md-body h1');
    await page.keyboard.press('Control+A');
    const selected = await page.evaluate(() => {
      const selection = document.getSelection()!;
      const body = document.querySelector('.vl-md-body')!;
      return { text: selection.toString(), inside: body.contains(selection.anchorNode) };
    });
    expect(selected.inside).toBe(true);
    expect(selected.text).toContain('Title');
    expect(selected.text).toContain('Second link.');
    expect(selected.text).not.toContain('Markdown Preview');
    expect(errors, errors.join('\n')).toEqual([]);
  });

  it('colours code blocks with the editor grammar', async () => {
    const { page, errors } = await sharedPage();
    await showPreview(page, '/home/user/code.md', '# Code\n\n```ts\nconst answer: number = 42;\n```\n');
    await page.waitForSelector('.vl-md-body pre code .vl-md-tok-keyword');
    expect(await page.textContent('.vl-md-body pre code .vl-md-tok-number')).toBe('42');
    expect(errors, errors.join('\n')).toEqual([]);
  });
});

describe('synchronised scrolling', () => {
  it('scrolling the editor scrolls the preview, and the preview does not scroll the editor back', async () => {
    const { page, errors } = await sharedPage();
    const text = Array.from({ length: 120 }, (_, i) => `## Part ${i}\n\nParagraph ${i} of the long document.\n`).join(
      '\n',
    );
    await showPreview(page, '/home/user/long.md', text);
    await page.waitForFunction(() => {
      const scroller = document.querySelector<HTMLElement>('.vl-md-scroll')!;
      return scroller.scrollHeight > scroller.clientHeight * 3;
    });
    const set = await page.evaluate(() => {
      const editor = globalThis.__vl!.docs.activeView()!.scrollDOM;
      editor.scrollTop = Math.round((editor.scrollHeight - editor.clientHeight) / 2);
      return editor.scrollTop;
    });
    await page.waitForFunction(() => document.querySelector<HTMLElement>('.vl-md-scroll')!.scrollTop > 100);
    // The preview's place follows the editor's line: the heading at the editor's top is near the preview's top.
    const aligned = await page.evaluate(() => {
      const view = globalThis.__vl!.docs.activeView()!;
      const scroller = document.querySelector<HTMLElement>('.vl-md-scroll')!;
      const topLine = view.state.doc.lineAt(view.lineBlockAtHeight(view.scrollDOM.scrollTop).from).number - 1;
      const headings = [...scroller.querySelectorAll<HTMLElement>('h2[data-line]')];
      const first = headings.find((h) => h.getBoundingClientRect().bottom > scroller.getBoundingClientRect().top)!;
      return { topLine, headingLine: Number(first.dataset.line) };
    });
    expect(Math.abs(aligned.headingLine - aligned.topLine)).toBeLessThanOrEqual(4);
    // A few frames later the editor is still where we put it.
    await page.evaluate(
      () => new Promise((ok) => requestAnimationFrame(() => requestAnimationFrame(() => setTimeout(ok, 100)))),
    );
    expect(await page.evaluate(() => globalThis.__vl!.docs.activeView()!.scrollDOM.scrollTop)).toBe(set);
    expect(errors, errors.join('\n')).toEqual([]);
  });
});

/** True when the first heading shown in the preview is within 4 lines of the editor's top line. */
function previewFollowsEditor(): boolean {
  // The test's own reads are not counted.
  const g = globalThis as unknown as { __vlBoxReads?: number };
  const counted = g.__vlBoxReads;
  const view = globalThis.__vl!.docs.activeView()!;
  const scroller = document.querySelector<HTMLElement>('.vl-md-scroll')!;
  const topLine = view.state.doc.lineAt(view.lineBlockAtHeight(view.scrollDOM.scrollTop).from).number - 1;
  const first = [...scroller.querySelectorAll<HTMLElement>('h2[data-line]')].find(
    (h) => h.getBoundingClientRect().bottom > scroller.getBoundingClientRect().top,
  );
  g.__vlBoxReads = counted;
  return first !== undefined && Math.abs(Number(first.dataset.line) - topLine) <= 4;
}

describe('synchronised scrolling of a long document', () => {
  it('an edit reads the boxes of a few blocks only, and the preview still follows the editor', async () => {
    const { page, errors } = await sharedPage();
    const sections = 10000;
    const text = Array.from(
      { length: sections },
      (_, i) => `## Part ${i}\n\nParagraph ${i} of the long document, with some words to fill it.\n`,
    ).join('\n');
    await showPreview(page, '/home/user/long.md', text);
    // The render is done; the chunks far from the view are built when needed.
    await page.waitForFunction(() => {
      const state = (globalThis as any).__vl.service({ id: 'mdpreview.service' })?.state.get();
      return state !== undefined && state.renders >= 1 && !state.rendering;
    });
    expect(await page.evaluate(() => document.querySelector('.vl-md-body')!.textContent!.includes('Part 5000'))).toBe(
      false,
    );
    // Box reads counted from here on; the editor has the focus, so an edit aligns the preview.
    await page.evaluate(() => {
      const g = globalThis as unknown as { __vlBoxReads: number };
      g.__vlBoxReads = 0;
      for (const name of ['getClientRects', 'getBoundingClientRect'] as const) {
        const original = Element.prototype[name] as (this: Element) => unknown;
        (Element.prototype as unknown as Record<string, unknown>)[name] = function (this: Element) {
          if (this.closest('.vl-md-scroll')) g.__vlBoxReads++;
          return original.call(this);
        };
      }
      const view = globalThis.__vl!.docs.activeView()!;
      view.focus();
      const at = view.state.doc.line(Math.round(view.state.doc.lines / 2)).from;
      view.dispatch({ selection: { anchor: at }, scrollIntoView: true });
    });
    await page.keyboard.type('Edited ');
    await page.waitForFunction(() => document.querySelector('.vl-md-body')!.textContent!.includes('Edited '));
    // The preview shows the editor's top line at its top.
    await page.waitForFunction(previewFollowsEditor);
    // Scrolling the editor moves the preview to the same place.
    await page.evaluate(() => {
      const view = globalThis.__vl!.docs.activeView()!;
      view.scrollDOM.scrollTop = view.lineBlockAt(view.state.doc.line(30000).from).top;
    });
    await page.waitForFunction(previewFollowsEditor);
    // Both alignments read a few dozen boxes of the 20,000 blocks.
    const reads = await page.evaluate(() => (globalThis as unknown as { __vlBoxReads: number }).__vlBoxReads);
    expect(reads).toBeLessThan(400);
    expect(errors, errors.join('\n')).toEqual([]);
    // 20,000 blocks rendered, then laid out again after an edit: on a busy machine minutes.
  }, 300_000);
});

describe('HTML export', () => {
  it('writes the page through a queued save dialog', async () => {
    const { page, errors } = await sharedPage();
    await showPreview(page, '/home/user/notes.md', '# Hello\n\n# Hello\n\nSome *text*.\n');
    await page.evaluate(() => globalThis.__vlTest!.queueSaveDialog('/home/user/notes.html'));
    await page.evaluate(() => globalThis.__vl!.commands.execute('markdownPreview.exportHtml'));
    await page.waitForSelector('.vl-toast:has-text("Exported notes.html")');
    const html = await page.evaluate(() => globalThis.__vlTest!.readFileText('/home/user/notes.html'));
    expect(html).toContain('<article class="vl-md-body">');
    expect(html).toContain('<h1 id="hello">Hello</h1>');
    expect(html).toContain('<h1 id="hello-1">Hello</h1>');
    expect(html).toContain('.vl-md-tok-keyword');
    expect(html).not.toContain('data-line');
    // The theme's current colours travel with the page.
    expect(html).toMatch(/:root \{ color-scheme: (light|dark);[^}]* --vl-editor-bg: [^;{}<>]+;/);
    expect(errors, errors.join('\n')).toEqual([]);
  });

  it('says the copy failed where the clipboard takes no HTML', async () => {
    const { page, errors } = await sharedPage();
    await showPreview(page, '/home/user/copy.md', '# Copy me\n');
    // A clipboard that keeps only the plain text.
    await page.evaluate(() => {
      const backend = (globalThis as any).__vlTest;
      backend.writeClipboardFormats = async () => ({ html: false, rtf: false });
    });
    await page.click('.vl-md-toolbar button[aria-label="Copy Preview HTML"]');
    await page.waitForSelector('.vl-toast:has-text("Could not copy the HTML")');
    expect(errors, errors.join('\n')).toEqual([]);
  });
});
