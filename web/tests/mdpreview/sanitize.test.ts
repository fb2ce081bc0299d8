// @vitest-environment jsdom
import { describe, expect, it } from 'vitest';
import { renderMarkdown } from '../../src/features/mdpreview/render';
import { cleanOwnMarkup, planBatches, sanitize, sanitizeBatch } from '../../src/features/mdpreview/sanitize';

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

describe("the renderer's own markup without the full sanitiser", () => {
  // Every case is rendered; each segment the renderer made alone must come out of the short way
  // exactly as the sanitiser gives it, attribute order included.
  const corpus: Array<[string, string]> = [
    [
      'inline links with unsafe schemes',
      '[a](javascript:alert(1)) [b](JaVaScRiPt:alert(1)) [c](&#106;avascript:alert(1)) [d](jav&#x61;script:x) ' +
        '[e](java&Tab;script:x) [f](vbscript:x) [g](data:text/html,x) [h](  javascript:x ) [i](<javascript:x>) ' +
        '[j](java&NewLine;script:x) [k](&#x20;javascript:x) [l](<java script:x>) [m](jAvAsCrIpT&colon;x)',
    ],
    [
      'images with unsafe and data sources',
      '![a](javascript:x) ![b](data:image/png;base64,AAAA) ![c](DATA:image/png,x) ![d](&#100;ata:image/png,x) ' +
        '![e](vbscript:x) ![f](&#32;data:image/gif,x "t") ![g](a.png) ![h](C:\\img\\a.png)',
    ],
    [
      'reference links and images',
      '[a][r1] [b][r2] ![c][r3] [d][] [e]\n\n[r1]: javascript:alert(1)\n[r2]: <&#106;avascript:x> "t"\n' +
        '[r3]: data:image/svg+xml,x\n[d]: https://ok.example/d\n[e]: vbscript:x',
    ],
    [
      'autolinks',
      '<javascript:alert(1)> <JAVASCRIPT:x> <vbscript:x> <mailto:a@b.c> <a@b.c> https://ok.example/x?a=1&b=2 ' +
        'www.example.com <http://a.b/?q="x"> <data:text/html,x>',
    ],
    [
      'titles with quotes and markup',
      '[a](https://x "a\\"b") [b](https://x \'it\\\'s\') [c](https://x (paren)) [d](https://x "-->") ' +
        '[e](https://x "&#45;->") [f](https://x "</style>") [g](https://x "a/>b") [h](https://x " padded ") ' +
        '[i](https://x "]>") [j](https://x "&quot;><b>")',
    ],
    ['alt texts', '![ spaced alt ](a.png) ![a-->b](a.png) ![**bold** `code`](a.png "t") ![](b.png)'],
    [
      'code spans and blocks holding HTML',
      '`<script>alert(1)</script>` and `<img src=x onerror=alert(1)>`\n\n' +
        '```foo<bar\n<b>x</b>\n```\n\n```c++\nint x;\n```\n\n```"onmouseover=x\ny\n```\n\n    <i>indented</i>',
    ],
    [
      'headings whose ids need care',
      '# User Content Foo\n\n# user-content-x\n\n# toString\n\n# __proto__\n\n#\n\n## Hello *world* `x`\n\nSetext\n===',
    ],
    [
      'HTML in headings, tables and lists',
      '# <b>bold</b> head\n\n| a | <i>b</i> |\n|:-|-:|\n| c | d |\n\n- <span class="vl-md-x evil">a</span>',
    ],
    ['a table with alignments', '| a | b | c |\n|:-|:-:|-:|\n| [x](javascript:y) | `<td>` | ![i](javascript:z) |'],
    ['task lists and ordered lists', '- [x] done\n- [ ] open\n\n3. three\n4. four\n   - [x] nested\n\n> - [ ] quoted'],
    ['entities', '&lt;script&gt; &amp; &copy; &#0; &#x110000; &#x3C;img src=x&#x3E; &NotAnEntity;'],
    [
      'addresses that are kept',
      '[a](C:\\x) [b](docs/a.md) [c](#frag) [d](foo:bar) [e](./x:y) [f](smb://srv/x) [g](https://x/"onmouseover="y) ' +
        '[h](<https://x/a b>) [i](https://x/-->) [j](mailto:a@b.c) [k]()',
    ],
    ['breaks, emphasis and strike', 'a  \nb\\\nc *em* **strong** ~~del~~ ***both*** footnote[^1]\n\n[^1]: note'],
    ['a raw block', '<div class="x">\n\n*md*\n\n</div>\n\nafter'],
    ['a raw element left open', 'a <pre> *b* c\n\nd'],
    ['links around images', '[![img](a.png)](javascript:x) [![img](javascript:y)](https://ok.example)'],
    ['a horizontal rule and a quote', '---\n\n> quote with [link](https://x "t")\n\n***'],
  ];
  const html = (fragment: DocumentFragment | null) => {
    const div = document.createElement('div');
    if (fragment) div.append(fragment);
    return div.innerHTML;
  };

  it.each(corpus)('gives what the sanitiser gives for %s', (_name, md) => {
    const segments = renderMarkdown(md, 'table', []).segments;
    const own = segments.filter((s) => s.authorHtml === false).map((s) => s.html!);
    const alone = own.map((h) => html(cleanOwnMarkup([h])[0]!));
    expect(alone).toEqual(own.map((h) => html(sanitize(h))));
    expect(cleanOwnMarkup(own).map(html)).toEqual(alone);
    const all = segments.map((s) => s.html!);
    expect(
      sanitizeBatch(
        all,
        segments.map((s) => s.authorHtml !== false),
      ).map(html),
    ).toEqual(all.map((h) => html(sanitize(h))));
  });

  it('leaves segments with HTML of the author to the sanitiser', () => {
    const flags = (md: string) => renderMarkdown(md, 'table', []).segments.map((s) => s.authorHtml);
    expect(flags('a *b* [c](javascript:x) <https://x>')).toEqual([false]);
    expect(flags('a <b>b</b>')).toEqual([true]);
    expect(flags('- x <!-- c -->')).toEqual([true]);
    expect(flags('| a |\n|-|\n| <i>x</i> |')).toEqual([true]);
    expect(flags('<div>\n\nx\n\n</div>\n\ny')).toEqual([true, false]);
  });

  const direct: Array<[string, string]> = [
    ['an encoded scheme', '<p data-line="0"><a href="&#106;avascript:x" title=" t ">x</a></p>'],
    ['prefixed and empty ids', '<h2 id="user-content-a" data-line="3">x</h2><h2 id="" data-line="4">y</h2>'],
    ['data sources', '<img src=" data:image/png,x " alt=""><img src="DATA:x"><a href="data:image/png,x">d</a>'],
    [
      'classes',
      '<pre><code class="language-x evil language-c++">c</code></pre><ol start="3" class="contains-task-list"><li class="task-list-item x">t</li></ol>',
    ],
    [
      'a checkbox and cells',
      '<input checked="" disabled="" type="checkbox"><table><tbody><tr><td align="center">c</td></tr></tbody></table>',
    ],
    ['values that end a comment', '<p data-line="0" title="--!>">x</p><img src="a-->.png" alt="]>">'],
    ['a link with whitespace in its scheme', '<a href="java&#10;script:x">x</a><a href="&#9;https://x">y</a>'],
  ];
  it.each(direct)('cleans %s as the sanitiser does', (_name, piece) => {
    const fast = cleanOwnMarkup([piece])[0]!;
    expect(fast).not.toBeNull();
    expect(html(fast)).toBe(html(sanitize(piece)));
  });

  it.each([
    ['an unknown attribute', '<p onclick="x()">a</p>'],
    ['an unknown element', '<p><span>a</span></p>'],
    ['a style attribute', '<p style="color:red">a</p>'],
    ["the page's own attribute", '<img data-vl-src="x.png">'],
    ['an element in SVG', '<svg><a href="javascript:x">a</a></svg>'],
  ])('hands %s to the sanitiser', (_name, piece) => {
    expect(cleanOwnMarkup([piece])[0]).toBeNull();
    expect(html(sanitizeBatch([piece], [false])[0]!)).toBe(html(sanitize(piece)));
  });

  it('hands comments to the sanitiser', () => {
    const piece = '<p>a<!-- <img src=x onerror=alert(1)> --></p>';
    expect(html(sanitizeBatch([piece], [false])[0]!)).toBe(html(sanitize(piece)));
  });
});
