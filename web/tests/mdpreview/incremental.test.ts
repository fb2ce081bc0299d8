import { describe, expect, it } from 'vitest';
import { MarkdownSegmenter, PART_CHARS, renderMarkdown } from '../../src/features/mdpreview/render';

/** A small pseudo-random generator, so a failure repeats. */
function random(seed: number): () => number {
  let state = seed;
  return () => {
    state = (Math.imul(state, 1103515245) + 12345) >>> 0;
    return state / 2 ** 32;
  };
}

// Blocks whose reading depends on their neighbours: lazy lines, loose lists, fences and HTML
// left open, setext underlines, tables, repeated headings and references.
const BLOCKS = [
  '# Title\n',
  '# Title\n',
  'Title\n===\n',
  'A paragraph with [a link][r] and *emphasis*.\nA lazy second line.\n',
  '- one\n- two\n\n- three, loose\n',
  '1. first\n2. second\n',
  '> quoted\ncontinued lazily\n',
  '```js\nlet x = 1;\n```\n',
  '    indented code\n',
  '<div class="x">\n',
  '</div>\n',
  '<!-- a comment -->\n',
  '| a | b |\n|---|---|\n| 1 | 2 |\n',
  '---\n',
  'Some text\n---\n',
  '- [ ] task\n- [x] done\n',
  '## Sub\n',
];
const EDITS = [
  'x',
  '\n',
  '\n\n',
  '```',
  '- ',
  '# ',
  '<div>',
  '</div>',
  '|',
  '===',
  '    ',
  '> ',
  '[r]',
  '[r]: /u\n',
  '',
];

function documentOf(next: () => number, blocks: number): string {
  const parts: string[] = [];
  for (let i = 0; i < blocks; i++) parts.push(BLOCKS[Math.floor(next() * BLOCKS.length)]!);
  if (next() < 0.3) parts.push('[r]: https://example.com/r\n');
  return parts.join('\n');
}

const ids = (segments: ReadonlyArray<{ id: string }>) => segments.map((s) => s.id);

describe('rendering again after an edit', () => {
  it('gives exactly what a fresh render of the whole text gives', () => {
    const next = random(11);
    for (let round = 0; round < 150; round++) {
      const segmenter = new MarkdownSegmenter();
      let text = documentOf(next, 12 + Math.floor(next() * 30));
      let have = ids(segmenter.render(text, 'table', []).segments);
      for (let step = 0; step < 12; step++) {
        const at = Math.floor(next() * (text.length + 1));
        const cut = next() < 0.4 ? Math.floor(next() * 12) : 0;
        text = text.slice(0, at) + EDITS[Math.floor(next() * EDITS.length)]! + text.slice(at + cut);
        const again = segmenter.render(text, 'table', have);
        expect(again, `round ${round} step ${step}: ${JSON.stringify(text)}`).toEqual(
          renderMarkdown(text, 'table', have),
        );
        have = ids(again.segments);
      }
    }
  });

  it('follows front matter and heading numbers that change far from the edit', () => {
    const segmenter = new MarkdownSegmenter();
    const body = `# Hello\n\n${'Text\n\n'.repeat(20)}# Hello\n`;
    const first = segmenter.render(body, 'table', []);
    expect(first.segments.at(-1)!.html).toContain('id="hello-1"');
    // Renaming the first heading renumbers the last one, twenty blocks away.
    const renamed = segmenter.render(body.replace('# Hello', '# Other'), 'table', ids(first.segments));
    expect(renamed.segments.at(-1)!.id).toBe(first.segments[0]!.id);
    expect(renamed).toEqual(renderMarkdown(body.replace('# Hello', '# Other'), 'table', ids(first.segments)));
    const withFront = `---\ntitle: T\n---\n${body}`;
    expect(segmenter.render(withFront, 'table', [])).toEqual(renderMarkdown(withFront, 'table', []));
  });

  it('hands on the segments in order, in parts, before the last is rendered', () => {
    const text = Array.from({ length: 3000 }, (_, i) => `Paragraph ${i} with some words in it.`).join('\n\n');
    const parts: string[][] = [];
    const result = new MarkdownSegmenter().render(text, 'table', [], (part) => parts.push(ids(part)));
    expect(parts.length).toBeGreaterThan(1);
    // The parts are the start of the result; the caller sends the rest with it.
    const sent = parts.flat();
    expect(sent).toEqual(ids(result.segments).slice(0, sent.length));
    expect(sent.length).toBeLessThan(result.segments.length);
    const html = result.segments.slice(0, parts[0]!.length).reduce((n, s) => n + s.html!.length, 0);
    expect(html).toBeGreaterThanOrEqual(PART_CHARS);
  });
});
