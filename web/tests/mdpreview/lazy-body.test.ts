// @vitest-environment jsdom
// A large first render builds its first chunks only and leaves the rest to be built when needed:
// whatever order they are built in, and whatever live updates come first, the body then shows
// exactly what a body built at once shows.
import { describe, expect, it } from 'vitest';
import { buildAnchor } from '../../src/features/mdpreview/interactions';
import { PreviewBody, UNBUILT_CLASS } from '../../src/features/mdpreview/place';
import { MarkdownSegmenter, type RenderResult } from '../../src/features/mdpreview/render';
import { sanitizeBatch } from '../../src/features/mdpreview/sanitize';
import { AnchorIndex } from '../../src/features/mdpreview/scroll-sync';

/** A document of every kind of block the renderer makes, with repeated headings and author HTML. */
function corpus(blocks: number, front = true): string {
  const out: string[] = front ? ['---\ntitle: Lazy\ntags: [a, b]\n---'] : [];
  for (let i = 0; i < blocks; i++)
    out.push(
      [
        `## Section ${i % 40}\n\nParagraph ${i} with **bold**, \`code\`, a [link](https://example.com/${i}) and [ref][r${i % 3}].`,
        `- item ${i}\n- [x] done ${i}\n  - nested ${i}`,
        `> Quote ${i}\n>\n> ![pic ${i}](pic${i}.png)`,
        '```js\nlet a' + i + ' = ' + i + ';\n```',
        `| a | b |\n|---|--:|\n| ${i} | <b>x</b> |\n| two | three |`,
        `<div class="vl-md-box">\n\nInside ${i}\n\n</div>`,
        `<a name="spot-${i}"></a>Spot ${i} <span onclick="x()">raw</span>`,
        `1. one ${i}\n2. two\n\n---`,
      ][i % 8]!,
    );
  return `${out.join('\n\n')}\n\n[r0]: https://example.com/r0\n[r1]: https://example.com/r1 "t"\n`;
}

const clean = (segments: RenderResult['segments']) =>
  sanitizeBatch(
    segments.map((s) => s.html!),
    segments.map((s) => s.authorHtml !== false),
  );

/** Shown as a first render places it: `built` segments at once, the rest left for later. */
function show(segmenter: MarkdownSegmenter, text: string, built: number): PreviewBody {
  const { segments } = segmenter.render(text, 'table', []);
  const body = new PreviewBody();
  body.reset(true);
  const first = segments.slice(0, built);
  const cleaned = clean(first);
  body.append(first.map((segment, i) => ({ segment, fragment: cleaned[i]! })));
  body.appendLater(segments.slice(built));
  body.sizeChunks();
  return body;
}

/** The live update as the service makes it: only the new segments sanitised. */
function update(segmenter: MarkdownSegmenter, body: PreviewBody, text: string): void {
  const { segments } = segmenter.render(text, 'table', body.ids());
  const indexes = segments.flatMap((s, i) => (s.html === null ? [] : [i]));
  const cleaned = clean(indexes.map((i) => segments[i]!));
  expect(body.reconcile(segments, new Map(indexes.map((i, k) => [i, cleaned[k]!])))).not.toBeNull();
  body.sizeChunks();
}

/** The blocks without the chunks they sit in: live updates fill chunks other than a fresh render does. */
const blocks = (html: string) => {
  const holder = document.createElement('div');
  holder.innerHTML = html;
  return [...holder.children].map((chunk) => chunk.innerHTML).join('');
};

const unbuilt = (body: PreviewBody) => body.element.querySelectorAll(`.${UNBUILT_CLASS}`).length;

const text = corpus(400);
const reference = (documentLines: boolean, source = text) =>
  show(new MarkdownSegmenter(documentLines), source, Infinity).element.innerHTML;

describe('a body built later', () => {
  it.each([
    ['built in document order', false, (body: PreviewBody) => body.buildAll()],
    ['built in document order, lines written by the renderer', true, (body: PreviewBody) => body.buildAll()],
    [
      'built from the end backwards',
      true,
      (body: PreviewBody) => {
        for (let line = 3000; line >= 0; line -= 37) body.buildLine(line);
        body.buildAll();
      },
    ],
    [
      'built where lines are asked for, then the rest',
      false,
      (body: PreviewBody) => {
        for (const line of [900, 10, 1700, 450]) body.buildLine(line);
        body.buildAll();
      },
    ],
  ])('%s shows what a body built at once shows', (_name, documentLines, build) => {
    const body = show(new MarkdownSegmenter(documentLines), text, 64);
    expect(unbuilt(body)).toBeGreaterThan(10);
    // Nothing of the later chunks is in the page yet.
    expect(body.element.textContent).not.toContain('Paragraph 392');
    build(body);
    expect(unbuilt(body)).toBe(0);
    expect(body.element.innerHTML).toBe(reference(documentLines));
  });

  it.each([
    ['a keystroke in a block', (t: string) => t.replace('Paragraph 320 with', 'Paragraph 320x with')],
    ['a block inserted', (t: string) => t.replace('> Quote 250', 'New block here.\n\n> Quote 250')],
    ['lines added above everything', (t: string) => t.replace('---\n\n## Section 0', '---\n\nTop\n\n\n## Section 0')],
    ['a block deleted', (t: string) => t.replace(/- item 201\n- \[x\] done 201\n {2}- nested 201\n\n/, '')],
    ['a repeated heading renamed, so later ones renumber', (t: string) => t.replace('## Section 8\n', '## Other\n')],
    ['a link definition added', (t: string) => `${t}\n[r2]: https://example.com/r2\n`],
    ['the end cut off', (t: string) => t.slice(0, t.indexOf('Paragraph 360'))],
  ])('after %s in the unbuilt part, shows the change at once and the new text once built', (_name, edit) => {
    for (const documentLines of [false, true]) {
      const segmenter = new MarkdownSegmenter(documentLines);
      const body = show(segmenter, text, 64);
      const edited = edit(text);
      expect(edited).not.toBe(text);
      update(segmenter, body, edited);
      if (_name === 'a keystroke in a block') {
        // The edited block is built and shown; chunks far from it stay unbuilt.
        expect(body.element.textContent).toContain('Paragraph 320x with');
        expect(unbuilt(body)).toBeGreaterThan(5);
      }
      // A second update on top of the first, still with chunks unbuilt.
      const again = edited.replace('Inside 101', 'Inside one hundred and one');
      update(segmenter, body, again);
      body.buildAll();
      expect(blocks(body.element.innerHTML)).toBe(blocks(reference(documentLines, again)));
    }
  });

  it('builds the chunk an anchor points into, and finds an id written with entities by building the rest', async () => {
    const body = show(new MarkdownSegmenter(true), text, 64);
    const before = unbuilt(body);
    await buildAnchor(body, 'spot-302', () => true);
    expect(body.element.querySelector('[name="user-content-spot-302"]')).not.toBeNull();
    // Only the chunks that name it were built, up to the one holding it.
    expect(unbuilt(body)).toBeGreaterThan(before - 3);

    const odd = show(new MarkdownSegmenter(true), `${text}\n\n<a name="&#119;ho">x</a> Who\n`, 64);
    await buildAnchor(odd, 'who', () => true);
    expect(odd.element.querySelector('[name="user-content-who"]')).not.toBeNull();
  });

  it('builds, for a line, the chunk holding it and that of the next block, which the place between them needs', () => {
    const body = show(new MarkdownSegmenter(true), text, 64);
    const chunks = [...body.element.children];
    const lastOfFifth = body
      .segments()
      .filter((s) => s.chunk === chunks[5])
      .at(-1)!;
    body.buildLine(lastOfFifth.line);
    expect(chunks.slice(4, 8).map((c) => body.isUnbuilt(c))).toEqual([true, false, false, true]);
  });

  it('gives the scroll sync one anchor per unbuilt chunk: its first line at the chunk’s box', () => {
    const body = show(new MarkdownSegmenter(true), text, 64);
    const scroller = document.createElement('section');
    scroller.append(body.element);
    scroller.getBoundingClientRect = () => new DOMRect(0, 0, 100, 500);
    const chunks = [...body.element.children] as HTMLElement[];
    chunks.forEach((chunk, i) => {
      chunk.getBoundingClientRect = () => new DOMRect(0, 1000 * i, 100, 1000);
      chunk.getClientRects = () => [new DOMRect(0, 1000 * i, 100, 1000)] as unknown as DOMRectList;
      for (const child of chunk.children) {
        child.getBoundingClientRect = () => new DOMRect(0, 1000 * i + 10, 100, 10);
        child.getClientRects = () => [new DOMRect(0, 1000 * i + 10, 100, 10)] as unknown as DOMRectList;
      }
    });
    const third = chunks[5]!;
    const line = body.unbuiltLine(third)!;
    expect(line).toBeGreaterThan(0);
    const index = new AnchorIndex(body.element, scroller, (chunk) => body.unbuiltLine(chunk));
    expect(index.around('line', line)).toContainEqual({ line, top: 5000 });
    // Built, the chunk's own blocks stand for it.
    body.buildLine(line);
    expect(body.unbuiltLine(third)).toBeNull();
    for (const child of third.children) {
      child.getBoundingClientRect = () => new DOMRect(0, 5010, 100, 10);
      child.getClientRects = () => [new DOMRect(0, 5010, 100, 10)] as unknown as DOMRectList;
    }
    expect(index.around('line', line)).toContainEqual({ line, top: 5010 });
  });
});
