import { describe, expect, it } from 'vitest';
import { htmlDocument, htmlFragment } from '../../src/features/printexport/html';
import type { PreparedDocument, RunStyle } from '../../src/features/printexport/model';
import { rtfDocument, rtfEscape, rtfFont } from '../../src/features/printexport/rtf';

const plain = (fg: string): RunStyle => ({ fg, bg: null, bold: false, italic: false, underline: false, strike: false });

function prepared(overrides: Partial<PreparedDocument> = {}): PreparedDocument {
  return {
    lines: [
      {
        number: 9,
        runs: [
          { text: 'int ', style: 1 },
          { text: 'x', style: 0 },
        ],
      },
      { number: 10, runs: [{ text: '"a" < b & c', style: 2 }] },
    ],
    styles: [
      plain('#222222'),
      { ...plain('#0000ff'), bold: true },
      { ...plain('#222222'), bg: '#ffff00', italic: true, underline: true, strike: true },
    ],
    baseFg: '#222222',
    pageBg: null,
    fontFamily: '"DejaVu Sans Mono", monospace',
    fontSizePx: 13,
    lineHeight: 1.45,
    lineNumbers: true,
    numberWidth: 2,
    lineNumberStyle: { fg: '#808080', bg: '#eeeeee' },
    ...overrides,
  };
}

describe('RTF text escaping', () => {
  it.each([
    ['é', '\\u233?'],
    ['{', '\\{'],
    ['}', '\\}'],
    ['a\\b', 'a\\\\b'],
    ['\t', '\\tab '],
    ['€', '\\u8364?'],
    // Code units at 0x8000 and above are written as signed 16-bit numbers.
    ['\uffff', '\\u-1?'],
    ['😀', '\\u-10179?\\u-8704?'],
    ['\u2409', '\\u9225?'],
    ['plain ASCII ~', 'plain ASCII ~'],
  ])('%j becomes %j', (text, rtf) => {
    expect(rtfEscape(text)).toBe(rtf);
  });
});

describe('the RTF font', () => {
  it.each([
    ['"Fira Code", "Liberation Mono", monospace', 'linux', 'Liberation Mono'],
    ['Fira Code, monospace', 'linux', 'Fira Code'],
    ['monospace, ui-monospace, "SF Mono"', 'linux', 'DejaVu Sans Mono'],
    ["'consolas', monospace", 'windows', 'consolas'],
    ['monospace', 'macos', 'Menlo'],
  ] as const)('%s on %s is %s', (family, platform, font) => {
    expect(rtfFont(family, platform)).toBe(font);
  });
});

describe('the RTF document', () => {
  it('writes the header, the colour table in order of first use and 7-bit text', async () => {
    const rtf = await rtfDocument(
      prepared({ pageBg: '#1E1E1E', lines: [{ number: 1, runs: [{ text: 'é{', style: 1 }] }], numberWidth: 1 }),
      'linux',
    );
    expect(
      rtf.startsWith(
        '{\\rtf1\\ansi\\ansicpg1252\\deff0\\deflang1033{\\fonttbl{\\f0\\fmodern\\fprq1\\fcharset0 DejaVu Sans Mono;}}\n',
      ),
    ).toBe(true);
    // base, page, the styles' colours (the base colour again is not repeated), then the line numbers'.
    expect(rtf).toContain(
      '{\\colortbl ;\\red34\\green34\\blue34;\\red30\\green30\\blue30;\\red0\\green0\\blue255;\\red255\\green255\\blue0;\\red128\\green128\\blue128;\\red238\\green238\\blue238;}\n',
    );
    // 13 px is 19.5 points, so \fs20 half-points.
    expect(rtf).toContain(
      '{\\*\\generator Fennimar+;}\\viewkind4\\uc1\\pard\\plain\\f0\\fs20\\cf1\\chshdng0\\chcbpat2\\cb2 ',
    );
    expect(rtf).toContain('{\\cf5\\chshdng0\\chcbpat6\\cb6 1 }{\\cf3\\b \\u233?\\{}');
    expect(rtf.endsWith('\n}\n')).toBe(true);
    expect(/^[\x00-\x7f]*$/.test(rtf)).toBe(true);
  });

  it('starts later lines with \\par and writes base runs bare', async () => {
    const rtf = await rtfDocument(prepared({ lineNumbers: false }), 'linux');
    expect(rtf).toContain('{\\cf2\\b int }x\n\\par {\\chshdng0\\chcbpat3\\cb3\\i\\ul\\strike "a" < b & c}\n}\n');
  });
});

describe('the HTML outputs', () => {
  it('gives the clipboard fragment inline styles', async () => {
    const html = await htmlFragment(prepared());
    expect(html).toBe(
      '<meta charset="utf-8"><pre style="margin: 0; padding: 8px; font-family: &quot;DejaVu Sans Mono&quot;, monospace; ' +
        'font-size: 13px; line-height: 1.45; color: #222222; background-color: #ffffff; white-space: pre">' +
        '<span style="color: #808080; background-color: #eeeeee; user-select: none"> 9 </span>' +
        '<span style="color: #0000ff; font-weight: bold">int </span>x\n' +
        '<span style="color: #808080; background-color: #eeeeee; user-select: none">10 </span>' +
        '<span style="background-color: #ffff00; font-style: italic; text-decoration: underline line-through">' +
        '&quot;a&quot; &lt; b &amp; c</span></pre>',
    );
  });

  it('writes a standalone document with one rule per style', async () => {
    const html = await htmlDocument(prepared({ pageBg: '#1e1e1e', fontFamily: 'x{}<;>\\' }), 'a<b>.c');
    expect(html).toContain('<title>a&lt;b&gt;.c</title>');
    expect(html).toContain('body { margin: 0; background-color: #1e1e1e; }');
    expect(html).toContain(
      'pre.vl-code { margin: 0; padding: 8px; font-family: x; font-size: 13px; line-height: 1.45; color: #222222; background-color: #1e1e1e; white-space: pre; }',
    );
    expect(html).toContain(
      'pre.vl-code .ln { color: #808080; background-color: #eeeeee; user-select: none; -webkit-user-select: none; }',
    );
    expect(html).toContain('pre.vl-code .s1 { color: #0000ff; font-weight: bold; }');
    expect(html).toContain(
      '<pre class="vl-code">\n<span class="ln"> 9 </span><span class="s1">int </span>x\n<span class="ln">10 </span><span class="s2">&quot;a&quot; &lt; b &amp; c</span></pre>\n</body>\n</html>\n',
    );
  });
});
