import { describe, expect, it } from 'vitest';
import { cyrb53, segmentId } from '../../src/features/mdpreview/hash';
import { splitFrontMatter } from '../../src/features/mdpreview/front-matter';
import { codeLanguage, renderMarkdown, type RenderResult } from '../../src/features/mdpreview/render';

const ids = (r: RenderResult) => r.segments.map((s) => s.id);

describe('segment ids', () => {
  it('hash with cyrb53 seed 0 and carry the length in base 36', () => {
    expect(cyrb53('')).toBe(3338908027751811);
    expect(cyrb53('a')).toBe(7929297801672961);
    expect(segmentId('hello')).toBe(`5-${cyrb53('hello').toString(36)}`);
  });
});

describe('front matter', () => {
  const cases: Array<[string, string, unknown]> = [
    [
      'plain entries',
      '---\ntitle: Hello # note\ntags: [a, b]\n---\nbody',
      [
        ['title', 'Hello'],
        ['tags', 'a, b'],
      ],
    ],
    [
      'quoted keys and values',
      `---\n"a\\"b": "x\\ty\\\\"\n'it''s': 'don''t'\n---\n`,
      [
        ['a\\"b', 'x\ty\\'],
        ["it's", "don't"],
      ],
    ],
    [
      'block scalars',
      '---\nlit: |\n  one\n  two\n\nfold: >-\n  one\n  two\n\n  three\n---\n',
      [
        ['lit', 'one\ntwo'],
        ['fold', 'one two\n\nthree'],
      ],
    ],
    [
      'a list and continued lines',
      '---\nitems:\n- x\n- y\nlong: first\n  second\n---\n',
      [
        ['items', 'x, y'],
        ['long', 'first second'],
      ],
    ],
    [
      'skipped lines',
      '---\n# comment\n  indented: no\n-x: 1\nnot a key\n: nothing\nok: yes\n---\n',
      [
        ['-x', '1'],
        ['ok', 'yes'],
      ],
    ],
    ['the "..." closing fence and CRLF', '---\r\na: 1\r\n...  \r\nbody', [['a', '1']]],
  ];
  it.each(cases)('reads %s', (_name, text, entries) => {
    const split = splitFrontMatter(text.replace(/\r\n/g, '\n'));
    expect(split.frontMatter?.entries.map((e) => [e.key, e.value])).toEqual(entries);
  });

  it.each([
    ['no closing fence', '---\na: 1\n\n# Title\n'],
    ['text after the opening fence', '--- a\nb: 1\n---\n'],
    ['no line break after the opener', '---'],
  ])('is absent with %s', (_name, text) => {
    expect(splitFrontMatter(text)).toEqual({ frontMatter: null, body: text, bodyLine: 0 });
  });

  it('is looked for in the first 2,001 lines only', () => {
    const within = `---\n${'a: 1\n'.repeat(2000)}---\nbody`;
    const beyond = `---\n${'a: 1\n'.repeat(2001)}---\nbody`;
    expect(splitFrontMatter(within).frontMatter?.entries).toHaveLength(200);
    expect(splitFrontMatter(beyond).frontMatter).toBeNull();
  });

  it('makes a table segment or none, and the body lines count after the closing fence either way', () => {
    const text = '\uFEFF---\nname: <b>&\n---\n\n# Title\n';
    const table = renderMarkdown(text, 'table', []);
    expect(table.segments[0]).toEqual({
      id: segmentId('front matter\0name: <b>&'),
      line: 0,
      html: '<table class="vl-md-front-matter" data-line="0"><tbody><tr><th>name</th><td>&lt;b&gt;&amp;</td></tr></tbody></table>\n',
    });
    const hidden = renderMarkdown(text, 'hidden', []);
    expect(hidden.segments).toHaveLength(1);
    expect(hidden.segments[0]!.line).toBe(4);
    expect(hidden.frontMatter?.raw).toBe('name: <b>&');
    const unclosed = renderMarkdown('---\na: 1\n', 'table', []);
    expect(unclosed.frontMatter).toBeNull();
    expect(unclosed.segments[0]!.html).toContain('<hr data-line="0">');
  });
});

describe('segments', () => {
  it('give identical paragraphs one id and render only what the page lacks', () => {
    const first = renderMarkdown('Same\n\nOther\n\nSame\n', 'table', []);
    const [a, b, c] = first.segments;
    expect(a!.id).toBe(c!.id);
    expect([a!.line, b!.line, c!.line]).toEqual([0, 2, 4]);
    const again = renderMarkdown('Same\n\nOther!\n\nSame\n', 'table', ids(first));
    expect(again.segments.map((s) => s.html === null)).toEqual([true, false, true]);
    // Each id the page holds is used once: a third copy renders.
    const third = renderMarkdown('Same\n\nSame\n\nSame\n', 'table', [a!.id, a!.id]);
    expect(third.segments.map((s) => s.html === null)).toEqual([true, true, false]);
  });

  it('re-render only the segments holding "[" when a link definition is added', () => {
    const text = '# Intro\n\nSee [docs][d].\n\nPlain text.\n\n- [ ] task\n';
    const before = renderMarkdown(text, 'table', []);
    const after = renderMarkdown(`${text}\n[d]: https://example.com\n`, 'table', ids(before));
    expect(after.segments.map((s) => s.html === null)).toEqual([true, false, true, false]);
    expect(after.segments[1]!.html).toContain('href="https://example.com"');
  });

  it('keep an HTML element opened in one block and closed three blocks later in one segment', () => {
    const result = renderMarkdown('<div class="x">\n\nOne\n\nTwo\n\n</div>\n\nAfter\n', 'table', []);
    expect(result.segments).toHaveLength(2);
    expect(result.segments[0]!.html).toMatch(/^<div class="x">[\s\S]*<p data-line="2">One[\s\S]*<\/div>/);
    expect(result.segments[1]!.line).toBe(8);
    // Comments and self-closed tags do not count; a stray closing tag does not go below zero.
    const loose = renderMarkdown('</div>\n\n<!-- <div> -->\n\n<div/>\n\nText\n', 'table', []);
    expect(loose.segments).toHaveLength(4);
  });

  it('number repeated headings and put the ids in the segment id', () => {
    const result = renderMarkdown(
      '# Hello\n\n## Hello\n\n> # Hello\n\n# Héllo, *wörld* `x` &amp; <b>t</b>!\n',
      'table',
      [],
    );
    const heads = result.segments.map((s) => /id="([^"]*)"/.exec(s.html!)?.[1]);
    expect(heads).toEqual(['hello', 'hello-1', 'hello-2', 'héllo-wörld-x--t']);
    // The same text under another heading id is another segment.
    const moved = renderMarkdown('# Hello\n\n# Hello\n', 'table', []);
    expect(moved.segments[0]!.id).not.toBe(moved.segments[1]!.id);
  });

  it('skip blank and link-definition runs but count their lines', () => {
    const result = renderMarkdown('[a]: /x\n[b]: /y\n\n\n\nText\n', 'table', []);
    expect(result.segments).toHaveLength(1);
    expect(result.segments[0]!.line).toBe(5);
  });
});

describe('the renderer rules', () => {
  const one = (md: string) =>
    renderMarkdown(md, 'table', [])
      .segments.map((s) => s.html)
      .join('');
  const cases: Array<[string, string, string]> = [
    [
      'task lists',
      '- [ ] a\n- [x] b\n',
      '<ul data-line="0" class="contains-task-list">\n<li data-line="0" class="task-list-item"><input disabled="" type="checkbox"> a</li>\n<li data-line="1" class="task-list-item"><input checked="" disabled="" type="checkbox"> b</li>\n</ul>\n',
    ],
    [
      'ordered lists with lines per item',
      '3. a\n\n   more\n4. b\n',
      '<ol data-line="0" start="3">\n<li data-line="0"><p data-line="0">a</p>\n<p data-line="0">more</p>\n</li>\n<li data-line="3"><p data-line="3">b</p>\n</li>\n</ol>\n',
    ],
    [
      'fenced code',
      '```{.Py title="x"}\nif a < b:\n    pass\n```\n',
      '<pre data-line="0"><code class="language-py">if a &lt; b:\n    pass\n</code></pre>\n',
    ],
    ['indented code', '    x = "y"\n', '<pre data-line="0"><code>x = &quot;y&quot;\n</code></pre>\n'],
    [
      'tables',
      '| a | b |\n|---|--:|\n| 1 | 2 |\n| 3 | 4 |\n',
      '<table data-line="0">\n<thead>\n<tr data-line="0">\n<th>a</th>\n<th align="right">b</th>\n</tr>\n</thead>\n<tbody><tr data-line="2">\n<td>1</td>\n<td align="right">2</td>\n</tr>\n<tr data-line="3">\n<td>3</td>\n<td align="right">4</td>\n</tr>\n</tbody></table>\n',
    ],
    [
      'a table without rows',
      '| a |\n|---|\n',
      '<table data-line="0">\n<thead>\n<tr data-line="0">\n<th>a</th>\n</tr>\n</thead>\n</table>\n',
    ],
    [
      'block quotes sharing their line',
      '> a\n>\n> ---\n',
      '<blockquote data-line="0">\n<p data-line="0">a</p>\n<hr data-line="0">\n</blockquote>\n',
    ],
    ['headings with escaped ids', '# a"b\n', '<h1 id="ab" data-line="0">a&quot;b</h1>\n'],
    ['soft breaks and inline HTML', 'a\nb <kbd>c</kbd>\n', '<p data-line="0">a\nb <kbd>c</kbd></p>\n'],
    // The author's HTML blocks, whole or malformed, come out as written.
    ['an HTML block', '<table><tr><td>1</td></tr></table>\n', '<table><tr><td>1</td></tr></table>\n'],
    ['an HTML block before a heading', '<DIV>x</DIV>\n\n# h\n', '<DIV>x</DIV><h1 id="h" data-line="0">h</h1>\n'],
    ['an unclosed tag', '<div class="a"\n<p>x\n', '<div class="a"\n<p>x\n'],
    ['a tag left open over a blank line', '<section\n\ntext\n', '<section\n\ntext\n'],
  ];
  it.each(cases)('render %s', (_name, md, html) => expect(one(md)).toBe(html));

  it.each([
    ['Python', 'python'],
    ['  {.rust}', 'rust'],
    ['c++,linenums', 'c++'],
    ['', ''],
  ])('take the language of "%s" as "%s"', (info, lang) => expect(codeLanguage(info)).toBe(lang));
});
