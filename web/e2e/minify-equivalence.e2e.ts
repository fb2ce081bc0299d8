// Minified CSS, JavaScript and HTML behave in Chromium as the originals do: the same computed
// styles, script results and document tree.
import { describe, expect, it } from 'vitest';
import type { Page } from 'playwright-core';
import { minifyCss } from '../src/features/beautify/css-minify';
import { minifyHtml } from '../src/features/beautify/html-minify';
import { minifyJs } from '../src/features/beautify/js-minify';
import { launchBrowser } from './harness';
import { afterAll, beforeAll } from 'vitest';
import type { Browser } from 'playwright-core';

let browser: Browser;
beforeAll(async () => {
  browser = await launchBrowser();
});
afterAll(async () => {
  await browser?.close();
});

const BODY = `
<div id="a" class="box wide"><p class="note">One <b>two</b> <span>three</span></p><a href="#x">link</a></div>
<ul id="list"><li>first</li><li class="odd">second</li><li>third</li></ul>
<div style="width: 400px"><div id="calc"><span>inner</span></div></div>`;

const CSS = `
/* layout */
.box   {  width : 300px ;  padding : 4px 8px ; }
.box.wide  >  p  { margin : 0 0 1em 0 ; color : rgb( 10 , 20 , 30 ) ; }
@media screen and (min-width: 100px) { .note { font-weight : bold ; } }
@media screen and (max-width: 10000px) and (orientation: landscape), print { ul li + li { color : #00f ; } }
#calc { width : calc(100% - (2px + 3px)) ; height : calc( 50px * 2 ) ; }
a :hover , a:focus { text-decoration : underline ; }
li:not( .odd ) { letter-spacing : 1px ; }
b::after { content : "  ;  } " ; }
/*! kept */
span { font-family : "Times New Roman" , serif ; background : url( data:image/gif;base64,R0lGODlhAQABAAAAACw= ) no-repeat ; }
`;

async function stylesOf(page: Page, css: string): Promise<Record<string, string>[]> {
  await page.setContent(`<!doctype html><html><head><style>${css}</style></head><body>${BODY}</body></html>`);
  return page.evaluate(() =>
    [...document.body.querySelectorAll('*')].map((el) => {
      const style = getComputedStyle(el);
      const props: Record<string, string> = {};
      for (const name of [
        'width',
        'height',
        'padding',
        'margin',
        'color',
        'font-weight',
        'letter-spacing',
        'text-decoration-line',
        'font-family',
        'background-image',
      ]) {
        props[name] = style.getPropertyValue(name);
      }
      props.after = getComputedStyle(el, '::after').getPropertyValue('content');
      return props;
    }),
  );
}

const SCRIPTS = [
  `var a = 10
  var b = a
  ++b
  const re = /[/]+ x/g; const text = 'a//  x b'.replace(re, '-')
  function f(n) { return n <= 1 ? 1 : n * f(n - 1) } // factorial
  const t = \`sum \${ { v: a + b }.v } and \${ [1, 2].map(x => x * 2).join('|') }\`
  let c = a - -b, d = a + +b, e = a / 2 / 5
  const g = (() => { return /a b/.test("xa by") })()
  window.result = [a, b, text, f(5), t, c, d, e, g]`,
  `/*! header */
  var list = []
  for (var i = 0; i < 3; i++) { list.push(i) }
  var obj = { 'k e y': 1, other: "x  y" }
  var x = 1
  ;[2, 3].forEach(function (n) { x += n })
  if (x > 5 && !false) { list.push(typeof x) } else list.push('no')
  var s = 'it\\'s'
  window.result = [list, obj, x, s, 3 - 1 - 1, void 0 === undefined]`,
];

async function scriptResult(page: Page, script: string): Promise<unknown> {
  await page.setContent(`<!doctype html><html><body><script>${script}</script></body></html>`);
  return page.evaluate(() => (window as unknown as { result: unknown }).result);
}

const HTML = `<!DOCTYPE html>
<html>
  <head>
    <title>  Test   page </title>
    <style>
      p  { color : red ; }
    </style>
    <script type="text/template" id="tpl">
      <b>  keep   me </b>
    </script>
  </head>
  <body>
    <!-- a comment -->
    <p   class = "a  b"   data-x='1'  >Hello
       <em>big</em>   world</p>
    <pre>  pre
      text  </pre>
    <textarea id="t">  a
  b </textarea>
    <script>
      var n = 1
      n++
      document.body.setAttribute('data-n', String(n))
    </script>
    <p>1 &lt; 2 and a < b</p>
  </body>
</html>`;

async function domOf(page: Page, html: string): Promise<unknown> {
  await page.setContent(html);
  return page.evaluate(() => {
    const walk = (node: Node): unknown => {
      if (node.nodeType === Node.TEXT_NODE) {
        const parent = node.parentElement?.tagName;
        const raw = node.textContent ?? '';
        if (parent && ['PRE', 'TEXTAREA', 'SCRIPT', 'STYLE'].includes(parent))
          return parent === 'PRE' ||
            parent === 'TEXTAREA' ||
            (node.parentElement as HTMLScriptElement).type === 'text/template'
            ? raw
            : '(code)';
        const text = raw.replace(/\s+/g, ' ').trim();
        return text === '' ? null : text;
      }
      if (node.nodeType === Node.COMMENT_NODE) return null;
      if (!(node instanceof Element)) return null;
      return {
        tag: node.tagName,
        attrs: [...node.attributes].map((a) => [a.name, a.value]),
        children: [...node.childNodes].map(walk).filter((c) => c !== null),
      };
    };
    return {
      tree: walk(document.documentElement),
      color: getComputedStyle(document.querySelector('p')!).color,
      value: (document.getElementById('t') as HTMLTextAreaElement).value,
    };
  });
}

describe('minified code in Chromium', () => {
  it('gives the same computed styles as the original CSS, @media and calc included', async () => {
    const page = await browser.newPage();
    const minified = minifyCss(CSS);
    expect(minified).toContain('and (min-width:100px)');
    expect(minified).toContain('calc(100% - (2px + 3px))');
    const original = await stylesOf(page, CSS);
    expect(original.some((s) => s['font-weight'] === '700')).toBe(true);
    expect(original.some((s) => s.width === '395px' && s.height === '100px')).toBe(true);
    expect(await stylesOf(page, minified)).toEqual(original);
    await page.close();
  });

  it.each(SCRIPTS.map((s, i) => [i, s]))('gives the same script results (script %i)', async (_i, script) => {
    const page = await browser.newPage();
    const original = await scriptResult(page, script as string);
    expect(original).toBeDefined();
    expect(await scriptResult(page, minifyJs(script as string))).toEqual(original);
    await page.close();
  });

  it('gives the same document tree as the original HTML', async () => {
    const page = await browser.newPage();
    const original = await domOf(page, HTML);
    const minified = minifyHtml(HTML);
    expect(minified.length).toBeLessThan(HTML.length);
    expect(await domOf(page, minified)).toEqual(original);
    expect(await page.evaluate(() => document.body.getAttribute('data-n'))).toBe('2');
    await page.close();
  });
});
