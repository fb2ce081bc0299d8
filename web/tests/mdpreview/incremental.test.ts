import { describe, expect, it } from 'vitest';
import {
  applyEdit,
  MarkdownSegmenter,
  PART_CHARS,
  PieceText,
  renderMarkdown,
  spliceSegments,
  type FrontMatterMode,
  type TextEdit,
} from '../../src/features/mdpreview/render';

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

describe('rendering again for a page that shows the last answer', () => {
  /** Renders `before`, applies the edit and answers what the page would then show, with the answer's kind. */
  function typed(before: string, edit: TextEdit, mode: FrontMatterMode = 'table') {
    const segmenter = new MarkdownSegmenter();
    const shown = segmenter.render(before, mode, []).segments;
    const after = applyEdit(before, edit);
    const answer = segmenter.update(after, mode, undefined, edit);
    const segments = 'splice' in answer ? spliceSegments(shown, answer.splice) : answer.result.segments;
    return { after, segments, answer, held: new Set(ids(shown)) };
  }

  /** Same ids, lines and front matter as a fresh render; HTML only where the page lacks the id, and then the same. */
  function expectFresh({ after, segments, answer, held }: ReturnType<typeof typed>, mode: FrontMatterMode = 'table') {
    const fresh = renderMarkdown(after, mode, []);
    expect(segments.map((s) => [s.id, s.line])).toEqual(fresh.segments.map((s) => [s.id, s.line]));
    segments.forEach((s, i) => {
      if (s.html === null) expect(held.has(s.id)).toBe(true);
      else expect([s.html, s.authorHtml]).toEqual([fresh.segments[i]!.html, fresh.segments[i]!.authorHtml]);
    });
    expect('splice' in answer ? answer.frontMatter : answer.result.frontMatter).toEqual(fresh.frontMatter);
  }

  const filler = Array.from({ length: 40 }, (_, i) => `Paragraph ${i} with [a link][r] and text.\n`).join('\n');
  const doc = [
    '# Intro\n',
    filler,
    '## Part\n\nText under the first part.\n',
    '- one\n- two\n- three\n',
    '| a | b |\n|---|---|\n| 1 | 2 |\n',
    '```js\nlet x = 1;\n```\n',
    filler,
    '## Part\n\nThe second part has the same heading.\n',
    '## Part\n\nAnd so does the third.\n',
    'Last words.\n',
    filler,
    '[r]: https://example.com/r\n',
  ].join('\n');
  const at = (text: string, marker: string) => text.indexOf(marker) + marker.length;
  const insert = (marker: string, text: string): TextEdit => ({
    from: at(doc, marker),
    to: at(doc, marker),
    insert: text,
  });
  const cut = (marker: string, length: number): TextEdit => ({
    from: at(doc, marker),
    to: at(doc, marker) + length,
    insert: '',
  });

  // [case, edit, answered as a splice, most segments the splice may hold]
  const cases: Array<[string, TextEdit, boolean, number]> = [
    ['typing in a paragraph', insert('Paragraph 20', 'x'), true, 6],
    ['a new line in a paragraph', insert('Paragraph 20 with', '\n'), true, 6],
    ['splitting a paragraph in two', insert('Paragraph 20 with', '\n\n'), true, 7],
    ['joining two paragraphs', cut('Paragraph 20 with [a link][r] and text.', 2), true, 6],
    ['typing in a heading with repeats after it', insert('## Part', 's'), true, 60],
    ['typing in the last of the repeated headings', insert('third', '!'), true, 6],
    ['typing in a list', insert('- two', ' and a half'), true, 6],
    ['a new list item', insert('- three', '\n- four'), true, 6],
    ['typing in a table', insert('| 1', '0'), true, 6],
    ['typing in a fenced code block', insert('let x', 'y'), true, 6],
    ['a fenced block typed in', insert('Text under the first part.\n', '\n```\nlet y;\n```\n'), true, 6],
    ['closing a fence early: the rest becomes code', insert('let x = 1;\n', '```\n'), false, 0],
    ['opening a fence that the next fence closes', insert('Text under the first part.\n', '\n```\n'), true, 8],
    ['changing a reference definition', insert('https://example.com/', 'new/'), false, 0],
    ['removing a reference definition', { from: doc.indexOf('[r]: '), to: doc.length, insert: '' }, false, 0],
    ['typing a reference definition', insert('Last words.\n', '\n[q]: /q\n'), false, 0],
  ];
  it.each(cases)('%s: the same as a fresh render', (_name, edit, asSplice, most) => {
    const outcome = typed(doc, edit);
    expectFresh(outcome);
    expect('splice' in outcome.answer).toBe(asSplice);
    if ('splice' in outcome.answer) expect(outcome.answer.splice.middle.length).toBeLessThanOrEqual(most);
  });

  it('numbers the later repeats of a heading again when one changes', () => {
    const before = renderMarkdown(doc, 'table', []).segments;
    const outcome = typed(doc, insert('## Part', 's'));
    const parts = before.flatMap((s, i) => (s.html!.startsWith('<h2') ? [i] : []));
    expect(parts.map((i) => before[i]!.html!.slice(0, 14))).toEqual([
      '<h2 id="part" ',
      '<h2 id="part-1',
      '<h2 id="part-2',
    ]);
    // Every one of them is another segment now ("parts", "part", "part-1"), though the last two reuse the DOM of the first two.
    expect(parts.map((i) => outcome.segments[i]!.id)).toEqual([
      expect.not.stringMatching(before[parts[0]!]!.id),
      before[parts[0]!]!.id,
      before[parts[1]!]!.id,
    ]);
  });

  it('follows front matter, line endings and edits that reach the front matter', () => {
    const front = `---\ntitle: T\n---\n${doc}`;
    const cases: Array<[string, string, TextEdit, FrontMatterMode]> = [
      [
        'typing in the body under front matter',
        front,
        { from: at(front, 'Paragraph 3'), to: at(front, 'Paragraph 3'), insert: 'x' },
        'table',
      ],
      [
        'typing in the front matter',
        front,
        { from: at(front, 'title: '), to: at(front, 'title: '), insert: 'New ' },
        'table',
      ],
      [
        'closing front matter that was not',
        `---\ntitle: T\n${doc}`,
        { from: at(`---\ntitle: T\n`, 'T\n'), to: at(`---\ntitle: T\n`, 'T\n'), insert: '---\n' },
        'table',
      ],
      [
        'front matter hidden',
        front,
        { from: at(front, 'Paragraph 3'), to: at(front, 'Paragraph 3'), insert: 'x' },
        'hidden',
      ],
      ['CR LF line endings', doc.replace(/\n/g, '\r\n'), { from: 200, to: 200, insert: 'x\r\n' }, 'table'],
    ];
    for (const [name, before, edit, mode] of cases) {
      const outcome = typed(before, edit, mode);
      expect(() => expectFresh(outcome, mode), name).not.toThrow();
    }
  });

  it('keeps a text in pieces that edits change as they change the text', () => {
    const text = Array.from({ length: 9000 }, (_, i) => `line ${i}`).join('\n');
    const pieces = new PieceText(text);
    let plain = text;
    const edits: TextEdit[] = [
      { from: 0, to: 0, insert: 'start ' },
      { from: 40_000, to: 40_000, insert: 'x' },
      { from: 32_760, to: 32_780, insert: '' },
      { from: 10, to: 70_000, insert: 'joined' },
      { from: 5, to: 6, insert: 'y'.repeat(100_000) },
      { from: 0, to: 150_000, insert: '' },
    ];
    for (const edit of edits) {
      edit.to = Math.min(edit.to, plain.length);
      pieces.replace(edit);
      plain = applyEdit(plain, edit);
      expect(pieces.length).toBe(plain.length);
      expect(pieces.toString()).toBe(plain);
      expect(pieces.slice(3, 70_003)).toBe(plain.slice(3, 70_003));
    }
  });

  it('gives what a fresh render gives over random edits, told the change or not', () => {
    const next = random(29);
    for (let round = 0; round < 60; round++) {
      const segmenter = new MarkdownSegmenter();
      let text = documentOf(next, 12 + Math.floor(next() * 30));
      let shown = segmenter.render(text, 'table', []).segments;
      for (let step = 0; step < 12; step++) {
        const from = Math.floor(next() * (text.length + 1));
        const to = next() < 0.4 ? Math.min(text.length, from + Math.floor(next() * 12)) : from;
        const edit = { from, to, insert: EDITS[Math.floor(next() * EDITS.length)]! };
        const held = new Set(ids(shown));
        text = applyEdit(text, edit);
        const told = next() < 0.8;
        const answer = segmenter.update(
          told && next() < 0.5 ? null : text,
          'table',
          undefined,
          told ? edit : undefined,
        );
        shown = 'splice' in answer ? spliceSegments(shown, answer.splice) : answer.result.segments;
        expect(
          () => expectFresh({ after: text, segments: shown, answer, held }),
          `round ${round} step ${step}: ${JSON.stringify(text)}`,
        ).not.toThrow();
      }
    }
  });
});
