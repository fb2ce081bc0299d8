// @vitest-environment jsdom
import { describe, expect, it } from 'vitest';
import { PreviewBody } from '../../src/features/mdpreview/place';
import { MarkdownSegmenter, renderMarkdown, type RenderResult } from '../../src/features/mdpreview/render';
import { sanitize } from '../../src/features/mdpreview/sanitize';

function fragments(result: RenderResult): Map<number, DocumentFragment> {
  const map = new Map<number, DocumentFragment>();
  result.segments.forEach((s, i) => {
    if (s.html !== null) map.set(i, sanitize(s.html));
  });
  return map;
}

function show(text: string): PreviewBody {
  const body = new PreviewBody();
  const result = renderMarkdown(text, 'table', []);
  const frs = fragments(result);
  body.reset();
  body.append(result.segments.map((segment, i) => ({ segment, fragment: frs.get(i)! })));
  return body;
}

function update(body: PreviewBody, text: string): Node[] | null {
  const result = renderMarkdown(text, 'table', body.ids());
  return body.reconcile(result.segments, fragments(result));
}

const paragraphs = (body: PreviewBody) => [...body.element.querySelectorAll('p')];

describe('placing segments', () => {
  it('re-renders only the edited one of two identical paragraphs and keeps the other node', () => {
    const body = show('Same\n\nSame\n');
    const [first, second] = paragraphs(body);
    const added = update(body, 'Same\n\nSame!\n');
    expect(added).toHaveLength(2); // the new paragraph and its line feed
    const [a, b] = paragraphs(body);
    expect(a).toBe(first);
    expect(b).not.toBe(second);
    expect(b!.textContent).toBe('Same!');
    // Editing the first one instead keeps the second paragraph's node, now in first place.
    const kept = b;
    update(body, 'Same?\n\nSame!\n');
    expect(paragraphs(body)[1]).toBe(kept);
    expect(paragraphs(body).map((p) => p.textContent)).toEqual(['Same?', 'Same!']);
  });

  it('shifts data-line of kept segments and adds the line to new ones', () => {
    const body = show('# Title\n\n- a\n- b\n');
    const heading = body.element.querySelector('h1');
    update(body, 'New\n\n\n# Title\n\n- a\n- b\n');
    expect(body.element.querySelector('h1')).toBe(heading);
    expect(
      [...body.element.querySelectorAll('[data-line]')].map((e) => `${e.tagName}:${e.getAttribute('data-line')}`),
    ).toEqual(['P:0', 'H1:3', 'UL:5', 'LI:5', 'LI:6']);
  });

  it('moves reordered blocks, drops removed ones and keeps the page in document order', () => {
    const body = show('A\n\nB\n\nC\n\nD\n');
    const nodes = paragraphs(body);
    update(body, 'D\n\nB\n\nA\n');
    expect(paragraphs(body).map((p) => p.textContent)).toEqual(['D', 'B', 'A']);
    expect(paragraphs(body)).toEqual([nodes[3], nodes[1], nodes[0]]);
    expect(body.ids()).toHaveLength(3);
  });

  it('starts a chunk every 32 segments and splits a chunk past 64 after an update', () => {
    const blocks = (n: number, from = 0) => Array.from({ length: n }, (_, i) => `Block ${from + i}`).join('\n\n');
    const body = show(blocks(70));
    const sizes = () => [...body.element.children].map((c) => c.childElementCount);
    expect(sizes()).toEqual([32, 32, 6]);
    // 40 new blocks land in the first chunk (72 segments there), which is then split.
    update(body, `${blocks(40, 100)}\n\n${blocks(70)}`);
    expect(sizes().reduce((a, b) => a + b)).toBe(110);
    expect(Math.max(...sizes())).toBeLessThanOrEqual(64);
    expect(paragraphs(body).map((p) => p.textContent)).toEqual([
      ...Array.from({ length: 40 }, (_, i) => `Block ${100 + i}`),
      ...Array.from({ length: 70 }, (_, i) => `Block ${i}`),
    ]);
  });

  it('answers null when a segment the render took as present is missing', () => {
    const body = show('A\n');
    const result = renderMarkdown('A\n', 'table', body.ids());
    body.reset();
    expect(body.reconcile(result.segments, new Map())).toBeNull();
  });

  it('sizes the chunks of a large body by their lines', () => {
    const body = new PreviewBody();
    const text = Array.from({ length: 40 }, (_, i) => `Line ${i}`).join('\n\n');
    const result = renderMarkdown(text, 'table', []);
    const frs = fragments(result);
    body.reset(true);
    body.append(result.segments.map((segment, i) => ({ segment, fragment: frs.get(i)! })));
    body.sizeChunks();
    const styles = [...body.element.children].map((c) =>
      (c as HTMLElement).style.getPropertyValue('contain-intrinsic-block-size'),
    );
    expect(styles).toEqual(['auto 1280px', 'auto 320px']);
  });
});

describe('segments that carry document lines', () => {
  const text = [
    '# Title',
    'Some *text* with a [link](https://example.com).',
    '- one\n- two\n\n  more of two\n- three',
    '| a | b |\n|---|---|\n| 1 | 2 |\n| 3 | 4 |',
    '> quoted\n> # heading in a quote',
    '<div data-line="40">author HTML with its own line</div>\n\nafter it',
    '```js\nlet x = 1;\n```',
  ].join('\n\n');

  /** The body after a first render and after an edit that moves the later lines, with segments from the given segmenter. */
  function shown(segmenter: MarkdownSegmenter): string[] {
    const body = new PreviewBody();
    const first = segmenter.render(text, 'table', []);
    const frs = fragments(first);
    body.reset();
    body.append(first.segments.map((segment, i) => ({ segment, fragment: frs.get(i)! })));
    const before = body.element.innerHTML;
    const edited = text.replace('Some *text*', 'Some\n\nnew *text*');
    const again = segmenter.render(edited, 'table', body.ids());
    expect(body.reconcile(again.segments, fragments(again))).not.toBeNull();
    return [before, body.element.innerHTML];
  }

  it('are placed as segments with lines of their own are', () => {
    const placed = shown(new MarkdownSegmenter(true));
    expect(placed).toEqual(shown(new MarkdownSegmenter()));
    expect(placed[0]).toContain('<tr data-line="13">');
  });
});
