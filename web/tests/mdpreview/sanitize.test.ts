import { describe, expect, it } from 'vitest';
import { renderMarkdown } from '../../src/features/mdpreview/render';
import { planBatches, sanitize, sanitizeBatch } from '../../src/features/mdpreview/sanitize';

const html = (fragment: DocumentFragment) => {
  const div = document.createElement('div');
  div.append(fragment);
  return div.innerHTML;
};
const clean = (md: string) =>
  renderMarkdown(md, 'table', [])
    .segments.map((s) => html(sanitize(s.html!)))
    .join('');

describe('sanitising the rendered Markdown', () => {
  const cases: Array<[string, string, string]> = [
    ['a script element', 'a<script>alert(1)</script>b', '<p data-line="0">ab</p>\n'],
    ['an iframe block', '<iframe src="https://x"></iframe>\n', '\n'],
    [
      'an onerror handler',
      '<img src="a.png" onerror="alert(1)" alt="x">',
      '<img alt="x" data-vl-src="a.png" decoding="async">',
    ],
    [
      'a javascript: link',
      '[x](javascript:alert(1)) <a href="JaVaScRiPt:alert(1)">y</a>',
      '<p data-line="0"><a>x</a> <a>y</a></p>\n',
    ],
    [
      'a data:text/html link',
      '<a href="data:text/html,<script>alert(1)</script>">x</a>',
      '<p data-line="0"><a>x</a></p>\n',
    ],
    [
      'a style element and attribute',
      '<style>p{}</style>\n\n<b style="color:red">x</b>',
      '<p data-line="0"><b>x</b></p>\n',
    ],
    [
      "srcset, sizes and an author's data-vl-src",
      'x <img src="a.png" srcset="b.png 2x" sizes="1px" data-vl-src="evil.png" data-x="1">',
      '<p data-line="0">x <img data-x="1" data-vl-src="a.png" decoding="async"></p>\n',
    ],
    [
      'SVG use',
      '<svg><use href="#x"></use><use xlink:href="data:image/svg+xml,x"></use><circle r="1"></circle></svg>',
      '<p data-line="0"><svg><circle r="1"></circle></svg></p>\n',
    ],
    [
      'forms and buttons',
      '<form action="/x"><button formaction="/y">b</button><select><option>o</option></select></form>',
      'bo',
    ],
    [
      'unknown classes, targets and tab stops',
      '<span class="evil vl-md-note language-c++ x" target="_blank" tabindex="1">s</span>',
      '<p data-line="0"><span class="vl-md-note language-c++">s</span></p>\n',
    ],
    [
      'task list inputs',
      '- [x] done\n\n<input type="text" value="v" checked onclick="x()">',
      '<ul data-line="0" class="contains-task-list">\n<li data-line="0" class="task-list-item"><input type="checkbox" disabled="" checked=""> done</li>\n</ul>\n<input type="checkbox" disabled="" checked="">',
    ],
    [
      'links: rel, anchors and allowed schemes',
      '[w](https://a.b) [h](#top) [s](smb://srv/x) [r](docs/a.md) [d](C:\\x) [v](vbscript:x) [f](foo:bar)',
      '<p data-line="0"><a href="https://a.b" rel="noopener noreferrer">w</a> <a href="#top">h</a> <a href="smb://srv/x" rel="noopener noreferrer">s</a> <a href="docs/a.md" rel="noopener noreferrer">r</a> <a href="C:%5Cx" rel="noopener noreferrer">d</a> <a>v</a> <a>f</a></p>\n',
    ],
    [
      'heading ids and names',
      '# Hello\n\n# Hello\n\n<a name="n" id="i">x</a>',
      '<h1 data-line="0" id="user-content-hello">Hello</h1>\n<h1 data-line="0" id="user-content-hello-1">Hello</h1>\n<p data-line="0"><a id="user-content-i" name="user-content-n">x</a></p>\n',
    ],
  ];
  it.each(cases)('removes or neutralises %s', (_name, md, expected) => expect(clean(md)).toBe(expected));
});

describe('sanitising in batches', () => {
  it('keeps about 16,384 characters per batch and at least one segment', () => {
    const big = 'x'.repeat(20_000);
    expect(planBatches(['a', 'b', big, 'c', 'x'.repeat(16_383), 'd'])).toEqual([[0, 1], [2], [3, 4], [5]]);
  });

  it('splits a batch back into its segments, or sanitises each alone when one breaks out', () => {
    const parts = ['<p>one</p>', '<p>two<script>x</script></p>'];
    expect(sanitizeBatch(parts).map(html)).toEqual(['<p>one</p>', '<p>two</p>']);
    const escaping = ['<p>a</p></div><div data-vlseg="0000000000000000:1"><b>forged</b>', '<p>b</p>'];
    const out = sanitizeBatch(escaping).map(html);
    expect(out).toEqual(['<p>a</p><div data-vlseg="0000000000000000:1"><b>forged</b></div>', '<p>b</p>']);
  });
});
