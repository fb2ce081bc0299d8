// @vitest-environment jsdom
import { afterEach, describe, expect, it, vi } from 'vitest';
import { App } from '../../src/services/app';
import { MemoryBackend } from '../../src/backend/memory/memory-backend';
import { NS, PreviewMemory, SETTING_FRONT_MATTER } from '../../src/features/mdpreview/keys';
import english from '../../src/features/mdpreview/locales/en.json';
import { MarkdownPreviewService } from '../../src/features/mdpreview/service';
import { MarkdownSegmenter } from '../../src/features/mdpreview/render';
import { MarkdownRenderer, type RenderReply, type WorkerPort } from '../../src/features/mdpreview/renderer';
import type { RenderRequest } from '../../src/features/mdpreview/renderWorker';
import type { Document } from '../../src/services/documents/document';
import { mapStore } from '../support/memory-store';
import { scriptDialogs } from '../support/dialogs';

const cleanups: Array<() => void> = [];
afterEach(() => {
  while (cleanups.length) cleanups.pop()!();
});

// Generous: a render of a long document in jsdom takes many times its usual time on a busy machine.
async function until(check: () => boolean, what: string): Promise<void> {
  const deadline = Date.now() + 60_000;
  while (!check()) {
    if (Date.now() > deadline) throw new Error(`timed out waiting for ${what}`);
    await new Promise((ok) => setTimeout(ok, 5));
  }
}

async function preview(text: string, language = 'markdown', path?: string, renderer?: MarkdownRenderer) {
  const backend = new MemoryBackend({ store: mapStore() });
  const app = new App(backend, await backend.bootstrap());
  app.i18n.addBundle(NS, { en: english });
  const memory = new PreviewMemory();
  const service = new MarkdownPreviewService(app, memory, renderer);
  let doc: Document;
  if (path) {
    backend.writeFiles({ [path]: text });
    doc = (await app.docs.open(path))!;
    app.docs.activate(doc);
  } else doc = app.docs.newDocument('main', text);
  app.docs.setLanguage(doc, language);
  const scroller = document.createElement('section');
  scroller.append(service.body.element);
  document.body.append(scroller);
  service.attach(scroller);
  cleanups.push(() => {
    service.detach();
    service.dispose();
    scroller.remove();
  });
  return { app, service, memory, doc, scroller };
}

const edit = (doc: Document, from: number, insert: string) => doc.dispatch({ changes: { from, insert } });
const html = (service: MarkdownPreviewService) => service.body.element.innerHTML;

describe('the preview service', () => {
  it('renders the active Markdown document and follows its edits', async () => {
    const { service, doc } = await preview('# Title\n\nText\n');
    await until(() => service.state.get().renders === 1, 'the first render');
    expect(service.state.get()).toMatchObject({ status: 'ready', shown: true, rendering: false, error: '' });
    const heading = service.body.element.querySelector('h1');
    edit(doc, doc.text.length, '\nMore\n');
    await until(() => service.state.get().renders === 2, 'the live render');
    expect(service.body.element.querySelector('h1')).toBe(heading);
    expect(html(service)).toContain('<p data-line="4">More</p>');
  });

  it('names what it cannot preview', async () => {
    const { app, service, memory, doc } = await preview('## x\n', 'text');
    expect(service.state.get()).toMatchObject({ status: 'notMarkdown', title: app.docs.title(doc) });
    memory.of(doc).forced = true;
    service.update();
    await until(() => service.state.get().renders === 1, 'the forced render');
    expect(html(service)).toContain('<h2');
    // A user-defined language named after Markdown is previewed without being forced.
    doc.meta = { ...doc.meta, languageId: 'udl:My Markdown' };
    memory.forget(doc);
    service.update();
    expect(service.state.get().status).toBe('ready');
  });

  it('asks before rendering a large document and then follows its saves only', async () => {
    const { app, service, doc } = await preview('# Big\n', 'markdown', '/w/big.md');
    await until(() => service.state.get().renders === 1, 'the first render');
    doc.largeFile = { mode: 'restricted', size: 3 * 1_048_576 };
    service.update();
    expect(service.state.get().status).toBe('restricted');
    const dialogs = scriptDialogs(app.dialogs);
    const asked = service.refresh();
    await until(() => dialogs.asked.length === 1, 'the question');
    expect(dialogs.asked[0]).toMatchObject({
      title: 'Large Document',
      message: 'This document is about 3 MB. Rendering its preview may take a while and use a lot of memory.',
      detail: 'You can keep working while it is prepared.',
    });
    dialogs.answer('ok');
    await asked;
    await until(() => service.state.get().renders === 2, 'the asked render');
    expect(service.state.get()).toMatchObject({ status: 'ready', followsSaves: true, stale: false });
    edit(doc, doc.text.length, 'Edited\n');
    expect(service.state.get().stale).toBe(true);
    await new Promise((ok) => setTimeout(ok, 300));
    expect(html(service)).not.toContain('Edited');
    expect(await app.docs.save(doc)).toBe(true);
    await until(() => html(service).includes('Edited'), 'the render on save');
    expect(service.state.get().stale).toBe(false);
  });

  it('re-renders when the front-matter setting changes, and empties when the document closes', async () => {
    const { app, service, doc } = await preview('---\na: 1\n---\nBody\n');
    await until(() => service.state.get().renders === 1, 'the first render');
    expect(html(service)).toContain('vl-md-front-matter');
    app.settings.set(SETTING_FRONT_MATTER, 'hidden');
    await until(() => !html(service).includes('vl-md-front-matter'), 'the hidden front matter');
    expect(html(service)).toContain('<p data-line="3">Body</p>');
    await app.docs.close(doc);
    await until(() => service.state.get().status === 'empty' || service.state.get().status === 'notMarkdown', 'close');
    expect(service.body.element.childNodes).toHaveLength(0);
  });

  it('does not render while detached and renders what is due when attached again', async () => {
    const { service, doc, scroller } = await preview('One\n');
    await until(() => service.state.get().renders === 1, 'the first render');
    service.detach();
    edit(doc, 0, 'Zero\n\n');
    await new Promise((ok) => setTimeout(ok, 400));
    expect(service.state.get().renders).toBe(1);
    service.attach(scroller);
    await until(() => service.state.get().renders === 2, 'the due render');
    expect(html(service)).toContain('Zero');
  });

  it('places a first render from the worker, part by part over many turns, as one render on the page', async () => {
    const blocks = Array.from(
      { length: 1600 },
      (_, i) =>
        [
          `## Part ${i % 7}\n\nText ${i} with **bold**, \`code\` and a [link](https://example.com/${i}).`,
          `- one ${i}\n- [x] two\n\n> quote ${i}`,
          '```js\nlet a = ' + i + ';\n```',
          `| a | b |\n|---|---|\n| ${i} | <b>x</b> |`,
          `![img ${i}](pic${i}.png) <span title="t">raw ${i}</span>`,
        ][i % 5],
    );
    const text = blocks.join('\n\n') + '\n';
    expect(text.length).toBeGreaterThan(65_536);
    // The page renders alone: the reference.
    const alone = await preview(text, 'markdown', undefined, new MarkdownRenderer(null));
    await until(() => alone.service.state.get().renders === 1, 'the render on the page');
    const expected = html(alone.service);
    // Each step seems to take 30 ms, so every part is placed over several turns.
    let clock = performance.now();
    vi.spyOn(performance, 'now').mockImplementation(() => (clock += 30));
    cleanups.push(() => vi.restoreAllMocks());
    const parts: number[] = [];
    const worker: WorkerPort = {
      onmessage: null,
      onerror: null,
      terminate() {},
      postMessage(request: RenderRequest) {
        // The worker's messages arrive each in a task of its own.
        const replies: RenderReply[] = [];
        const segmenter = new MarkdownSegmenter(true);
        let sent = 0;
        const result = segmenter.render(request.text, request.frontMatter, request.have, (part) => {
          sent += part.length;
          parts.push(part.length);
          replies.push({ id: request.id, part });
        });
        replies.push({ id: request.id, result: { ...result, segments: result.segments.slice(sent) } });
        const next = () => {
          const data = replies.shift();
          if (!data) return;
          worker.onmessage?.({ data } as MessageEvent<RenderReply>);
          setTimeout(next, 0);
        };
        setTimeout(next, 0);
      },
    };
    const parted = await preview(text, 'markdown', undefined, new MarkdownRenderer(() => worker));
    await until(() => parted.service.state.get().renders === 1, 'the render from the worker');
    expect(parts.length).toBeGreaterThan(1);
    expect(html(parted.service)).toBe(expected);
    expect(parted.service.body.element.querySelectorAll('.vl-md-chunk').length).toBeGreaterThan(10);
  }, 180_000);
});
