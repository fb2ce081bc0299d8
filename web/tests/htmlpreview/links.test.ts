// @vitest-environment jsdom
import { afterEach, describe, expect, it } from 'vitest';
import { classifyPreviewLink, guardFrameLinks, linkAddress } from '../../src/features/htmlpreview/links';

describe('the preview link rule', () => {
  it('scrolls to anchors, hands web and mail addresses to the browser, and ignores the rest', () => {
    const cases: [string, ReturnType<typeof classifyPreviewLink>][] = [
      ['#part%202', { kind: 'anchor', name: 'part 2' }],
      ['#', { kind: 'none' }],
      ['https://example.com/a', { kind: 'browser', url: 'https://example.com/a' }],
      ['  HTTP://example.com/', { kind: 'browser', url: 'HTTP://example.com/' }],
      ['mailto:a@example.com', { kind: 'browser', url: 'mailto:a@example.com' }],
      ['javascript:alert(1)', { kind: 'none' }],
      ['java\tscript:alert(1)', { kind: 'none' }],
      ['data:text/html,<script>alert(1)</script>', { kind: 'none' }],
      ['vbscript:x', { kind: 'none' }],
      ['//example.com/', { kind: 'none' }],
      ['file:///etc/passwd', { kind: 'none' }],
      ['../outside.html', { kind: 'none' }],
      ['smb://server/share/run.command', { kind: 'none' }],
      ['', { kind: 'none' }],
    ];
    for (const [href, expected] of cases) expect(classifyPreviewLink(href), href).toEqual(expected);
  });
});

describe('the frame link guard', () => {
  let cleanup = () => {};
  afterEach(() => {
    cleanup();
    document.body.innerHTML = '';
  });

  function frameDocument(html: string) {
    document.body.innerHTML = html;
    const seen: string[] = [];
    cleanup = guardFrameLinks(document, {
      anchor: (name) => seen.push(`anchor:${name}`),
      browser: (url) => seen.push(`browser:${url}`),
    });
    return seen;
  }

  function click(el: Element, button = 0): boolean {
    const event = new MouseEvent(button === 0 ? 'click' : 'auxclick', { bubbles: true, cancelable: true, button });
    el.dispatchEvent(event);
    return event.defaultPrevented;
  }

  it('stops every kind of link and runs the one rule for it', () => {
    const seen = frameDocument(
      [
        '<a id="html" href="https://example.com/h"><span id="inner">text</span></a>',
        '<svg xmlns="http://www.w3.org/2000/svg" xmlns:xlink="http://www.w3.org/1999/xlink">',
        '<a id="svg-xlink" xlink:href="https://example.com/x"><rect id="shape" width="5" height="5"/></a>',
        '<a id="svg-href" href="#top"><text>t</text></a>',
        '<a id="svg-js" xlink:href="javascript:alert(1)"><text>j</text></a></svg>',
        '<map name="m"><area id="area" href="http://example.com/area" shape="rect" coords="0,0,5,5"></map>',
        '<math><mi id="math" href="https://example.com/m">x</mi></math>',
        '<a id="js" href="javascript:alert(1)">js</a>',
        '<a id="data" href="data:text/html,x">data</a>',
        '<p id="plain">not a link</p>',
      ].join(''),
    );
    const ids = ['inner', 'shape', 'svg-href', 'svg-js', 'area', 'math', 'js', 'data'];
    for (const id of ids) expect(click(document.getElementById(id)!), id).toBe(true);
    expect(seen).toEqual([
      'browser:https://example.com/h',
      'browser:https://example.com/x',
      'anchor:top',
      'browser:http://example.com/area',
      'browser:https://example.com/m',
    ]);
    // Middle clicks on links are stopped and do nothing; a click elsewhere is left alone.
    expect(click(document.getElementById('shape')!, 1)).toBe(true);
    expect(seen).toHaveLength(5);
    expect(click(document.getElementById('plain')!)).toBe(false);
  });

  it('never lets a form submit', () => {
    frameDocument('<form id="f" action="https://example.com/"><button>go</button></form>');
    const event = new Event('submit', { bubbles: true, cancelable: true });
    document.getElementById('f')!.dispatchEvent(event);
    expect(event.defaultPrevented).toBe(true);
  });

  it('reads the address of HTML, SVG and image-map links only', () => {
    document.body.innerHTML =
      '<a id="a"></a><svg><a id="s" href="x"></a></svg><div id="d" href="y"></div><area id="r" href="z">';
    const got = ['a', 's', 'd', 'r'].map((id) => linkAddress(document.getElementById(id)!));
    expect(got).toEqual([null, 'x', null, 'z']);
  });
});
