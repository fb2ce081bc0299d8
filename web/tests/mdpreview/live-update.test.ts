// @vitest-environment jsdom
// A live update places only what changed: these cases follow the faults that invites.
import { describe, expect, it } from 'vitest';
import { runAtOnce } from '../../src/base/yield';
import { PreviewBody } from '../../src/features/mdpreview/place';
import { MarkdownSegmenter, type RenderResult } from '../../src/features/mdpreview/render';
import { MarkdownRenderer, type RenderReply, type WorkerPort } from '../../src/features/mdpreview/renderer';
import type { RenderRequest } from '../../src/features/mdpreview/renderWorker';
import { sanitizeBatch } from '../../src/features/mdpreview/sanitize';
import { AnchorIndex } from '../../src/features/mdpreview/scroll-sync';

/** The preview of a text, updated as the service does: a kept renderer, changed segments sanitised. */
class Preview {
  readonly body = new PreviewBody();
  private readonly segmenter = new MarkdownSegmenter();
  sanitised: string[] = [];

  show(text: string): void {
    const result = this.segmenter.render(text, 'table', []);
    const fragments = this.fragments(result);
    this.body.reset(true);
    this.body.append(result.segments.map((segment, i) => ({ segment, fragment: fragments.get(i)! })));
  }

  update(text: string): Node[] | null {
    const result = this.segmenter.render(text, 'table', this.body.ids());
    return this.body.reconcile(result.segments, this.fragments(result));
  }

  private fragments(result: RenderResult): Map<number, DocumentFragment> {
    const indexes = result.segments.flatMap((s, i) => (s.html === null ? [] : [i]));
    const htmls = indexes.map((i) => result.segments[i]!.html!);
    this.sanitised.push(...htmls);
    const cleaned = sanitizeBatch(htmls);
    return new Map(indexes.map((i, k) => [i, cleaned[k]!]));
  }

  blocks(): Element[] {
    return [...this.body.element.querySelectorAll('.vl-md-chunk > [data-line]')];
  }

  texts(): string[] {
    return this.blocks().map((el) => `${el.getAttribute('data-line')}:${el.textContent}`);
  }
}

const paragraphs = (n: number) => Array.from({ length: n }, (_, i) => `Block ${i}`);

describe('a live update', () => {
  it.each([
    ['changes a block', (b: string[]) => b.map((x, i) => (i === 20 ? 'Block twenty' : x))],
    ['deletes a block', (b: string[]) => b.filter((_, i) => i !== 20)],
    ['inserts a block', (b: string[]) => [...b.slice(0, 20), 'New block', ...b.slice(20)]],
    ['inserts at the start', (b: string[]) => ['New block', ...b]],
    ['deletes the last block', (b: string[]) => b.slice(0, -1)],
    ['appends a block', (b: string[]) => [...b, 'New block']],
    ['deletes every block of the middle chunk', (b: string[]) => b.filter((_, i) => i < 32 || i >= 64)],
    ['replaces a run with more blocks', (b: string[]) => [...b.slice(0, 10), 'x', 'y', 'z', ...b.slice(12)]],
  ])('%s: the body then shows the new text, keeps every other node and sanitises only the new', (_name, edit) => {
    const preview = new Preview();
    const before = paragraphs(70);
    preview.show(before.join('\n\n'));
    const nodes = new Map(preview.blocks().map((el) => [el.textContent, el]));
    preview.sanitised = [];
    const after = edit(before);
    const added = preview.update(after.join('\n\n'));

    // Exactly the text as a fresh render shows it, lines included, in order.
    const fresh = new Preview();
    fresh.show(after.join('\n\n'));
    expect(preview.texts()).toEqual(fresh.texts());
    expect(preview.body.ids()).toEqual(fresh.body.ids());
    // Unchanged blocks keep their nodes; only new blocks were sanitised and added.
    const changed = after.filter((text) => !before.includes(text));
    for (const el of preview.blocks())
      if (!changed.includes(el.textContent!)) expect(el).toBe(nodes.get(el.textContent));
    expect(preview.sanitised.map((html) => /<p[^>]*>([^<]*)/.exec(html)?.[1])).toEqual(changed);
    expect(added!.filter((n) => n.nodeType === 1).map((n) => n.textContent)).toEqual(changed);
    // Chunks stay in bounds and none is left empty.
    for (const chunk of preview.body.element.children) expect(chunk.childNodes.length).toBeGreaterThan(0);
  });

  it('shifts the lines of every later block in steps, each placed segment matching its nodes', () => {
    const preview = new Preview();
    preview.show(paragraphs(300).join('\n\n'));
    const result = new MarkdownSegmenter().render(
      `Top\n\n\n${paragraphs(300).join('\n\n')}`,
      'table',
      preview.body.ids(),
    );
    const steps = preview.body.reconcileSteps(
      result.segments,
      new Map(result.segments.flatMap((s, i) => (s.html ? [[i, sanitizeBatch([s.html])[0]!] as const] : []))),
    );
    // Stopped half way, each segment's line is still the line its nodes show, and nothing new is shown yet.
    steps.next();
    for (const placed of preview.body.segments())
      expect((placed.nodes[0] as Element).getAttribute('data-line')).toBe(String(placed.line));
    expect(preview.texts()[0]).not.toContain('Top');
    runAtOnce(steps);
    expect(preview.texts().slice(0, 3)).toEqual(['0:Top', '3:Block 0', '5:Block 1']);
    expect(preview.texts().at(-1)).toBe('601:Block 299');
  });

  it('sanitises a changed block before it reaches the page', () => {
    const preview = new Preview();
    preview.show(paragraphs(50).join('\n\n'));
    const edited = paragraphs(50);
    edited[20] = 'Hi <img src="x.png" onerror="alert(1)"><script>alert(2)</script>';
    preview.update(edited.join('\n\n'));
    const html = preview.body.element.innerHTML;
    expect(html).not.toContain('onerror');
    expect(html).not.toContain('<script');
    expect(html).toContain('data-vl-src="x.png"');
  });
});

/** A worker port that answers with the real renderer in parts, as the worker does. */
class PartsWorker implements WorkerPort {
  request: RenderRequest | null = null;
  onmessage: ((event: MessageEvent<RenderReply>) => void) | null = null;
  onerror: ((event: ErrorEvent) => void) | null = null;
  private readonly segmenter = new MarkdownSegmenter();
  postMessage(message: RenderRequest): void {
    this.request = message;
  }
  terminate(): void {}
  answer(): void {
    const { id, text, frontMatter, have } = this.request!;
    let sent = 0;
    const reply = (data: RenderReply) => this.onmessage?.({ data } as MessageEvent<RenderReply>);
    const result = this.segmenter.render(text, frontMatter, have, (part) => {
      sent += part.length;
      reply({ id, part });
    });
    reply({ id, result: { ...result, segments: result.segments.slice(sent) } });
  }
}

describe('the worker reply in parts', () => {
  it('hands each part on as it arrives and resolves with every segment in order', async () => {
    const worker = new PartsWorker();
    const renderer = new MarkdownRenderer(() => worker);
    const text = paragraphs(8000).join('\n\n');
    const parts: number[] = [];
    const pending = renderer.render(text, 'table', [], (part) => parts.push(part.length));
    worker.answer();
    const result = await pending;
    expect(parts.length).toBeGreaterThan(2);
    expect(parts.reduce((a, b) => a + b)).toBe(8000);
    expect(result.segments.map((s) => s.id)).toEqual(
      new MarkdownSegmenter().render(text, 'table', []).segments.map((s) => s.id),
    );
  });

  it('renders the rest on the page when the worker fails after some parts, handing on no part twice', async () => {
    const worker = new PartsWorker();
    const renderer = new MarkdownRenderer(() => worker);
    const text = paragraphs(8000).join('\n\n');
    const seen: string[] = [];
    const pending = renderer.render(text, 'table', [], (part) => seen.push(...part.map((s) => s.id)));
    // Two parts arrive, then the worker dies.
    const parts: RenderReply[] = [];
    const reply = worker.onmessage!;
    worker.onmessage = (event) => parts.push(event.data);
    worker.answer();
    parts.slice(0, 2).forEach((data) => reply({ data } as MessageEvent<RenderReply>));
    worker.onerror!(new Event('error') as ErrorEvent);
    const result = await pending;
    const ids = new MarkdownSegmenter().render(text, 'table', []).segments.map((s) => s.id);
    expect(seen).toEqual(ids);
    expect(result.segments.map((s) => s.id)).toEqual(ids);
  });
});

describe('the scroll anchors of a large body', () => {
  it('follow a block replaced in one chunk without listing the other chunks again', () => {
    const chunk = (from: number) =>
      `<div class="vl-md-chunk">${Array.from({ length: 4 }, (_, i) => `<p data-line="${from + i}">${from + i}</p>`).join('')}</div>`;
    const scroller = document.createElement('section');
    const body = document.createElement('div');
    body.className = 'vl-md-large';
    body.innerHTML = chunk(0) + chunk(4) + chunk(8);
    scroller.append(body);
    let reads = 0;
    const counting = (el: Element) => {
      const get = el.getAttribute.bind(el);
      el.getAttribute = (name: string) => (reads++, get(name));
    };
    for (const el of body.querySelectorAll('p')) counting(el);
    const index = new AnchorIndex(body, scroller);
    const lines = () => index.around('line', 0).length;
    for (const p of body.querySelectorAll('p')) p.getClientRects = () => [new DOMRect()] as unknown as DOMRectList;
    lines();
    expect(reads).toBe(12);
    // One block of the middle chunk replaced; the layout changed too.
    const fresh = document.createElement('p');
    fresh.setAttribute('data-line', '6');
    fresh.getClientRects = () => [new DOMRect()] as unknown as DOMRectList;
    counting(fresh);
    body.children[1]!.children[2]!.replaceWith(fresh);
    index.invalidate();
    reads = 0;
    lines();
    expect(reads).toBe(4);
  });
});
