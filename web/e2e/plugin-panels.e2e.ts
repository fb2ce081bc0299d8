// A plugin's panel in the preview: its page in a sandboxed frame, in the editor's theme, fed by the
// plugin's worker, which hears what the user does there. The frame runs no plugin script and
// never leaves its page.
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import type { Frame, Page } from 'playwright-core';
import { DEADLINE, openPreviewPage, runInPreview, useBrowserSuite } from './harness';

const suite = useBrowserSuite();

const MANIFEST = {
  id: 'acme.panel',
  name: 'Panel Plugin',
  version: '1.0.0',
  publisher: 'acme',
  description: 'Shows a panel',
  engines: { vantorel: '>=0.0.0' },
  apiVersion: 1,
  main: 'main.js',
  activationEvents: ['onView:main'],
  contributes: { panels: [{ id: 'main', title: 'Acme Panel', region: 'bottom', html: 'view/main.html' }] },
};

const PAGE = `<!doctype html><html><head><link rel="stylesheet" href="look.css"></head><body>
<script>document.title = 'ran';</script>
<p id="log"></p>
<div id="box" style="color: red"></div>
<button id="btn" data-vl-message="press" data-row="7">Press</button>
<a id="external" href="https://example.invalid/away">away</a>
<a id="anchor" href="#section">down</a>
<form id="search" data-vl-message="search"><input id="q" name="q"><input name="n" value="1"><button>Go</button></form>
<div style="height: 3000px"></div>
<h2 id="section">Section</h2>
</body></html>`;

// Echoes every event into the page; on "ready" it also tries to give the button a handler.
const MAIN = `
const seen = [];
exports.activate = () => {
  vl.panels.onMessage((panelId, message) => {
    seen.push(message);
    const updates = [{ selector: '#log', text: JSON.stringify(seen) }];
    if (message.event === 'ready') {
      updates.push({ selector: '#btn', attributes: { onclick: "document.title = 'clicked'", title: 'updated' } });
    }
    vl.panels.postMessage(panelId, updates);
  });
};`;

const FRAME = 'iframe.vl-plugin-panel-frame[data-plugin="acme.panel"][data-plugin-panel="main"]';

type Seen = Array<{ type: string; event: string; id: string; data: Record<string, string>; fields?: unknown }>;

async function seen(frame: Frame): Promise<Seen> {
  return JSON.parse((await frame.textContent('#log')) || '[]') as Seen;
}

async function waitSeen(frame: Frame, count: number): Promise<Seen> {
  await frame.waitForFunction(
    (n) => (JSON.parse(document.getElementById('log')!.textContent || '[]') as unknown[]).length >= n,
    count,
    { timeout: DEADLINE },
  );
  return seen(frame);
}

describe('a plugin panel in the browser preview', () => {
  let page: Page;
  let frame: Frame;
  let errors: string[];
  let close: () => Promise<void>;

  beforeAll(async () => {
    const opened = await openPreviewPage(suite, DEADLINE, '?nosession');
    page = opened.page;
    errors = opened.errors;
    close = () => opened.context.close();
    await page.evaluate(
      async ([manifest, html, main]) => {
        const backend = (globalThis as any).__vl.backend;
        await backend.configWrite('plugins/acme.panel/plugin.json', JSON.stringify(manifest));
        await backend.configWrite('plugins/acme.panel/view/main.html', html);
        await backend.configWrite('plugins/acme.panel/view/look.css', 'p { min-height: 1em; }');
        await backend.configWrite('plugins/acme.panel/main.js', main);
      },
      [MANIFEST, PAGE, MAIN] as const,
    );
    await runInPreview(page, 'plugins.reload');
    await runInPreview(page, 'plugins.panel.acme.panel.main');
    const element = await page.waitForSelector(FRAME, { timeout: DEADLINE });
    expect(await element.getAttribute('sandbox')).toBe('allow-scripts');
    frame = (await element.contentFrame())!;
    // The ready event, then the button's update.
    await waitSeen(frame, 1);
    await frame.waitForSelector('#btn[title="updated"]', { state: 'attached', timeout: DEADLINE });
  });

  afterAll(async () => {
    await close();
  });

  it('shows the page without its script, in the editor theme, and follows a theme change', async () => {
    expect(await seen(frame)).toEqual([{ type: 'ready', event: 'ready', id: '', data: {} }]);
    const inFrame = await frame.evaluate(() => ({
      comment: document.body.firstChild?.nodeType === Node.COMMENT_NODE ? document.body.firstChild.textContent : null,
      scripts: document.querySelectorAll('script').length,
      title: document.title,
      kind: document.documentElement.dataset.themeKind,
      bg: getComputedStyle(document.documentElement).getPropertyValue('--vl-bg').trim(),
      styled: getComputedStyle(document.getElementById('log')!).minHeight,
    }));
    const editor = await page.evaluate(() => ({
      kind: document.documentElement.getAttribute('data-theme-kind'),
      bg: getComputedStyle(document.documentElement).getPropertyValue('--vl-bg').trim(),
    }));
    expect(inFrame).toMatchObject({
      comment: ' Plugin panels do not run scripts: the plugin worker updates the page (vl.panels). ',
      scripts: 1,
      title: '',
      kind: editor.kind,
      bg: editor.bg,
      styled: '13px',
    });
    expect(editor.bg).not.toBe('');

    const other = editor.kind === 'dark' ? 'light' : 'dark';
    await page.evaluate((kind) => {
      const registry = (globalThis as any).__vl.points.service({ id: 'themes.registry' });
      registry.preview(registry.all().find((theme: { kind: string }) => theme.kind === kind));
    }, other);
    await frame.waitForFunction((kind) => document.documentElement.dataset.themeKind === kind, other);
    const after = await page.evaluate(() =>
      getComputedStyle(document.documentElement).getPropertyValue('--vl-bg').trim(),
    );
    expect(
      await frame.evaluate(() => getComputedStyle(document.documentElement).getPropertyValue('--vl-bg').trim()),
    ).toBe(after);
  });

  it('delivers an update that sets onclick without applying the handler, and reports the click', async () => {
    expect(await frame.getAttribute('#btn', 'onclick')).toBeNull();
    await frame.click('#btn');
    const events = await waitSeen(frame, 2);
    expect(events[1]).toEqual({ type: 'press', event: 'click', id: 'btn', data: { row: '7' } });
    expect(await frame.evaluate(() => document.title)).toBe('');
  });

  it('keeps the frame on its page for an external link, and scrolls to an anchor', async () => {
    const before = (await seen(frame)).length;
    await frame.evaluate(() => ((window as unknown as { marker: number }).marker = 1));
    await frame.click('#external');
    await frame.click('#anchor');
    await frame.waitForFunction(() => window.scrollY > 0);
    expect(await frame.evaluate(() => (window as unknown as { marker?: number }).marker)).toBe(1);
    expect(frame.url()).toBe('about:srcdoc');
    expect(await page.$(FRAME)).not.toBeNull();
    expect(await page.$('text=The panel tried to leave its page and was closed.')).toBeNull();
    // Neither link is marked, so the worker heard nothing.
    expect(await seen(frame)).toHaveLength(before);
  });

  it('reports Enter in a marked form as one submit with its fields, and does not reload', async () => {
    const before = (await seen(frame)).length;
    await frame.evaluate(() => ((window as unknown as { marker: number }).marker = 2));
    await frame.fill('#q', 'needle');
    await frame.press('#q', 'Enter');
    await waitSeen(frame, before + 1);
    // A later click shows that no second submit was on its way.
    await frame.click('#btn');
    const events = (await waitSeen(frame, before + 2)).slice(before);
    expect(events).toEqual([
      { type: 'search', event: 'submit', id: 'search', data: {}, fields: { q: 'needle', n: '1' } },
      { type: 'press', event: 'click', id: 'btn', data: { row: '7' } },
    ]);
    expect(await frame.evaluate(() => (window as unknown as { marker?: number }).marker)).toBe(2);
  });

  it('applies each update on its own, cleaning its HTML and never touching the dropped elements', async () => {
    const box = await frame.evaluate(() => {
      const bridge = document.querySelector('script')!.textContent;
      const updates = [
        {
          selector: '#box',
          html: '<b id="bold" onclick="x()">b</b><script>document.title="s"</script><img id="im" src=" javascript:x" alt="i"><iframe></iframe>',
        },
        { selector: 'script', text: 'document.title = "changed"' },
        { selector: '#box', text: 'never', classes: { ok: 'yes' } },
        { selector: '[[bad' },
        { selector: '#box', classes: { on: true }, attributes: { 'data-k': 'v', style: null, onmouseover: 'x()' } },
      ];
      dispatchEvent(new MessageEvent('message', { data: { vl: 'message', message: updates }, source: parent }));
      const element = document.getElementById('box')!;
      return {
        html: element.innerHTML,
        className: element.className,
        attributes: element.getAttributeNames().sort(),
        bridgeKept: document.querySelector('script')!.textContent === bridge,
      };
    });
    expect(box).toEqual({
      html: '<b id="bold">b</b><img id="im" alt="i">',
      className: 'on',
      attributes: ['class', 'data-k', 'id'],
      bridgeKept: true,
    });
  });

  it('closes a frame that leaves its page', async () => {
    await frame.evaluate(() => location.replace('about:blank'));
    await page.waitForSelector('[role="alert"]:has-text("The panel tried to leave its page and was closed.")');
    expect(await page.$(FRAME)).toBeNull();
    expect(errors).toEqual([]);
  });
});
