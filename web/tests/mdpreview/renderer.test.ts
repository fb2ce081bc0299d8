import { describe, expect, it } from 'vitest';
import {
  applyEdit,
  MarkdownSegmenter,
  packSegments,
  renderMarkdown,
  unpackSegments,
  type PreviewSegment,
} from '../../src/features/mdpreview/render';
import {
  MarkdownRenderer,
  PAGE_RENDER_LIMIT,
  RenderCancelled,
  type RenderReply,
  type WorkerPort,
} from '../../src/features/mdpreview/renderer';
import type { RenderRequest } from '../../src/features/mdpreview/renderWorker';

/** A worker port that runs the real renderer when told to answer, as the worker would. */
class FakeWorker implements WorkerPort {
  static made: FakeWorker[] = [];
  requests: RenderRequest[] = [];
  terminated = false;
  onmessage: ((event: MessageEvent<RenderReply>) => void) | null = null;
  onerror: ((event: ErrorEvent) => void) | null = null;
  constructor() {
    FakeWorker.made.push(this);
  }
  postMessage(message: RenderRequest): void {
    this.requests.push(message);
  }
  terminate(): void {
    this.terminated = true;
  }
  answer(reply?: Partial<RenderReply>): void {
    const req = this.requests.at(-1)!;
    const data = reply ?? { id: req.id, result: renderMarkdown(req.text, req.frontMatter, req.have) };
    this.onmessage?.({ data } as MessageEvent<RenderReply>);
  }
}

const text = (n: number) => 'x'.repeat(n);

describe('where a render runs', () => {
  it('renders up to 65,536 characters on the page and longer texts in the worker', async () => {
    FakeWorker.made = [];
    const renderer = new MarkdownRenderer(() => new FakeWorker());
    const onPage = await renderer.render(text(PAGE_RENDER_LIMIT), 'table', []);
    expect(onPage.segments).toHaveLength(1);
    expect(FakeWorker.made).toHaveLength(0);

    const pending = renderer.render(text(PAGE_RENDER_LIMIT + 1), 'hidden', ['a']);
    expect(FakeWorker.made).toHaveLength(1);
    const worker = FakeWorker.made[0]!;
    expect(worker.requests[0]).toMatchObject({ frontMatter: 'hidden', have: ['a'] });
    worker.answer({ id: worker.requests[0]!.id - 1, error: 'stale' }); // another request's reply is ignored
    worker.answer();
    expect((await pending).segments[0]!.html).toContain('xxx');
  });

  it('cancels the pending worker render when a new one starts, and restarts the worker', async () => {
    FakeWorker.made = [];
    const renderer = new MarkdownRenderer(() => new FakeWorker());
    const first = renderer.render(text(70_000), 'table', []);
    const second = renderer.render(text(70_001), 'table', []);
    await expect(first).rejects.toBeInstanceOf(RenderCancelled);
    await expect(first).rejects.toMatchObject({ name: 'RenderCancelled', message: 'cancelled' });
    expect(FakeWorker.made[0]!.terminated).toBe(true);
    expect(FakeWorker.made).toHaveLength(2);
    FakeWorker.made[1]!.answer();
    expect((await second).segments).toHaveLength(1);
  });

  it('fails with the worker error text and after its time limit', async () => {
    FakeWorker.made = [];
    const renderer = new MarkdownRenderer(() => new FakeWorker(), 50);
    const failing = renderer.render(text(70_000), 'table', []);
    FakeWorker.made[0]!.answer({ id: FakeWorker.made[0]!.requests[0]!.id, error: 'boom' });
    await expect(failing).rejects.toThrow('boom');
    await expect(renderer.render(text(70_000), 'table', [])).rejects.toThrow('the render took too long');
    expect(FakeWorker.made.at(-1)!.terminated).toBe(true);
  });

  it('renders on the page when the worker fails, and does not use it again', async () => {
    FakeWorker.made = [];
    const renderer = new MarkdownRenderer(() => new FakeWorker());
    const pending = renderer.render(`# Big\n\n${text(70_000)}`, 'table', []);
    FakeWorker.made[0]!.onerror?.(new Event('error') as ErrorEvent);
    expect((await pending).segments[0]!.html).toContain('<h1');
    await renderer.render(text(70_000), 'table', []);
    expect(FakeWorker.made).toHaveLength(1);

    const unavailable = new MarkdownRenderer(() => {
      throw new Error('no workers');
    });
    expect((await unavailable.render(text(70_000), 'table', [])).segments).toHaveLength(1);
  });
});

describe('the text sent to the worker', () => {
  it('is a change of the text the worker holds, and the whole text when it holds none', async () => {
    FakeWorker.made = [];
    const renderer = new MarkdownRenderer(() => new FakeWorker());
    const first = `${text(70_000)}\n\n# end`;
    const second = first.replace('# end', '# the end');
    const a = renderer.render(first, 'table', []);
    const worker = FakeWorker.made[0]!;
    worker.answer({ id: worker.requests[0]!.id, result: renderMarkdown(first, 'table', []), holds: true });
    const shown = (await a).segments.map((s) => s.id);

    // The page shows what the worker answered: the ids are not sent again.
    const b = renderer.render(second, 'table', shown);
    const edit = worker.requests[1]!.edit!;
    expect(worker.requests[1]).toMatchObject({ text: '', have: [], haveAnswered: true });
    expect(applyEdit(first, edit)).toBe(second);
    expect(edit.insert).toBe('the ');
    worker.answer({ id: worker.requests[1]!.id, error: 'boom' });
    await expect(b).rejects.toThrow('boom');

    // After a failure, and with a worker that does not say it keeps the text: the whole text.
    for (const next of [second, first]) {
      const pending = renderer.render(next, 'table', shown);
      expect(worker.requests.at(-1)!.have).toEqual(shown);
      expect(worker.requests.at(-1)!.text).toBe(next);
      expect(worker.requests.at(-1)!.edit).toBeUndefined();
      worker.answer();
      await pending;
    }
    expect(FakeWorker.made).toHaveLength(1);
  });
});

describe('segments handed back after an edit', () => {
  const doc = (changed: string) =>
    ['# A', 'one', '# A', 'two', changed, '- x\n- y', 'one', '| t |\n|---|\n| c |', 'one'].join('\n\n');
  const cases: Array<[string, string, string]> = [
    ['an edit in the middle', doc('middle'), doc('middle, edited')],
    ['repeated blocks around the edit', doc('one'), doc('one more')],
    ['a block added at the end', doc('x'), `${doc('x')}\n\nnew end`],
    ['a block removed at the start', doc('x'), doc('x').slice(5)],
    ['nothing held by the page', '', doc('x')],
    ['the same text', doc('x'), doc('x')],
  ];
  it.each(cases)('unpack to the segments of a full reply: %s', (_name, before, after) => {
    const have = renderMarkdown(before, 'table', []).segments.map((s) => s.id);
    const segments = renderMarkdown(after, 'table', have).segments;
    const packed = packSegments(segments, have);
    expect(unpackSegments(packed, have)).toEqual(segments);
    expect(packed.middle.length).toBeLessThanOrEqual(segments.length);
  });

  it('leave out what the page holds in place and arrive through the worker', async () => {
    const have = renderMarkdown(doc('middle'), 'table', []).segments.map((s) => s.id);
    const text = `${doc('middle, edited')}\n\n${'x'.repeat(PAGE_RENDER_LIMIT)}`;
    const full = renderMarkdown(text, 'table', have).segments;
    const packed = packSegments(full, have);
    expect(packed.head).toBe(4);

    FakeWorker.made = [];
    const renderer = new MarkdownRenderer(() => new FakeWorker());
    const parts: PreviewSegment[][] = [];
    const pending = renderer.render(text, 'table', have, (part) => parts.push(part));
    const worker = FakeWorker.made[0]!;
    worker.answer({ id: worker.requests[0]!.id, packed, frontMatter: null });
    expect((await pending).segments).toEqual(full);
    expect(parts).toEqual([full]);
  });
});

describe('an answer given as a splice of the last one', () => {
  it('is put together from the segments the page shows, the later ones moved by the lines added', async () => {
    const first = `# Title\n\n${Array.from({ length: 5000 }, (_, i) => `Paragraph ${i}.`).join('\n\n')}\n`;
    const at = first.indexOf('Paragraph 1500.');
    const edit = { from: at, to: at, insert: 'New block.\n\nAnd a line\nmore: ' };
    const second = applyEdit(first, edit);
    const segmenter = new MarkdownSegmenter();

    FakeWorker.made = [];
    const renderer = new MarkdownRenderer(() => new FakeWorker());
    const a = renderer.render(first, 'table', []);
    const worker = FakeWorker.made[0]!;
    worker.answer({ id: worker.requests[0]!.id, result: segmenter.render(first, 'table', []), holds: true });
    const shown = (await a).segments;

    const parts: PreviewSegment[][] = [];
    const b = renderer.render(
      second,
      'table',
      shown.map((s) => s.id),
      (part) => parts.push(part),
    );
    expect(worker.requests[1]).toMatchObject({ haveAnswered: true, edit });
    const answer = segmenter.update(second, 'table', undefined, worker.requests[1]!.edit);
    if (!('splice' in answer)) throw new Error('expected a splice');
    expect(answer.splice.middle.length).toBeLessThan(10);
    expect(answer.splice.lineDelta).toBe(3);
    worker.answer({ id: worker.requests[1]!.id, ...answer, holds: true });
    const segments = (await b).segments;
    const fresh = renderMarkdown(second, 'table', []).segments;
    expect(segments.map((s) => [s.id, s.line])).toEqual(fresh.map((s) => [s.id, s.line]));
    expect(parts).toEqual([segments]);
  });
});
