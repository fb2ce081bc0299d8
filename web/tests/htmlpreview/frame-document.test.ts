// @vitest-environment jsdom
import { describe, expect, it } from 'vitest';
import { FAKE_PNG } from '../../src/backend/memory/http-server';
import {
  buildFrameDocument,
  escapeScript,
  framePolicy,
  insideFolder,
  type ResourceReader,
} from '../../src/features/htmlpreview/frame-document';

const text = (s: string) => new TextEncoder().encode(s);

function reader(files: Record<string, Uint8Array | string>): ResourceReader & { asked: string[] } {
  const asked: string[] = [];
  const get = (path: string) => {
    asked.push(path);
    return files[path];
  };
  return {
    asked,
    bytes: async (path, max) => {
      const f = get(path);
      const b = typeof f === 'string' ? text(f) : f;
      return b && b.length <= max ? b : null;
    },
    text: async (path, max) => {
      const f = get(path);
      const s = typeof f === 'string' ? f : f ? new TextDecoder().decode(f) : null;
      return s !== null && s.length <= max ? s : null;
    },
  };
}

const build = (
  html: string,
  files: Record<string, Uint8Array | string> = {},
  scripts = false,
  folder: string | null = '/site',
) => buildFrameDocument({ text: html, folder, scripts, read: reader(files) });

function parse(html: string) {
  return new DOMParser().parseFromString(html, 'text/html');
}

describe('the preview frame document', () => {
  it('starts with the doctype and puts the policy first in the head', async () => {
    const out = await build('<!DOCTYPE html><html><head><title>T</title></head><body>x</body></html>');
    expect(out.html.startsWith('<!DOCTYPE html>\n<html>')).toBe(true);
    const meta = parse(out.html).head.firstElementChild!;
    expect(meta.getAttribute('http-equiv')).toBe('Content-Security-Policy');
    expect(meta.getAttribute('content')).toBe(
      "default-src 'none'; img-src data:; media-src data:; style-src 'unsafe-inline' data:; font-src data:; script-src 'none'; form-action 'none'; base-uri 'none'",
    );
    expect(framePolicy(true)).toContain("font-src data:; script-src 'unsafe-inline'; form-action");
    expect((await build('<p>no doctype</p>')).html.startsWith('<!DOCTYPE html>\n')).toBe(true);
  });

  it('removes base and refresh elements', async () => {
    const out = await build(
      '<head><base href="https://evil.test/"><meta http-equiv="REFRESH" content="0;url=https://x.test"><meta http-equiv="content-type" content="text/html"></head>',
    );
    const doc = parse(out.html);
    expect(doc.querySelector('base')).toBeNull();
    expect(doc.querySelectorAll('meta[http-equiv]')).toHaveLength(2);
    expect(out.html).not.toMatch(/refresh/i);
  });

  it('inlines local images and stylesheets, counting remote and missing ones', async () => {
    const files = { '/site/logo.png': FAKE_PNG, '/site/fake.png': text('<html>'), '/site/css/a.css': 'p{color:red}' };
    const out = await build(
      [
        '<link rel="Alternate StyleSheet" href="css/a.css" media="print">',
        '<link rel="stylesheet" href="https://cdn.test/x.css">',
        '<link rel="stylesheet" href="a.txt">',
        '<link rel="icon" href="favicon.ico">',
        '<img src="logo.png" srcset="logo@2x.png 2x">',
        '<img src="http://example.com/a.png">',
        '<img src="fake.png">',
        '<img src="gone.png">',
        '<img src="data:image/gif;base64,R0lGODlh">',
        '<input type="IMAGE" src="logo.png"><video poster="logo.png" src="https://v.test/a.mp4"></video>',
        '<picture><source srcset="x.webp"><img src="ftp://x.test/a.png"></picture>',
        '<iframe src="//frames.test/"></iframe><object data="http://o.test/x"></object><embed src="e.swf">',
      ].join(''),
      files,
    );
    const doc = parse(out.html);
    const style = doc.querySelector('style')!;
    expect([style.textContent, style.getAttribute('media')]).toEqual(['p{color:red}', 'print']);
    expect(doc.querySelectorAll('link[rel~="stylesheet" i]')).toHaveLength(0);
    expect(doc.querySelector('link[rel="icon"]')).not.toBeNull();
    const imgs = [...doc.querySelectorAll('img')];
    expect(imgs[0]!.getAttribute('src')).toMatch(/^data:image\/png;base64,/);
    expect(imgs[0]!.hasAttribute('srcset')).toBe(false);
    expect(imgs[1]!.getAttribute('src')).toBe('http://example.com/a.png');
    expect(imgs[2]!.getAttribute('src')).toBe('fake.png');
    expect(doc.querySelector('input')!.getAttribute('src')).toMatch(/^data:image\/png/);
    expect(doc.querySelector('video')!.getAttribute('poster')).toMatch(/^data:image\/png/);
    expect(doc.querySelector('picture source')).toBeNull();
    // remote: cdn css, http img, video src, iframe, object; missing: a.txt, fake.png, gone.png, ftp img
    expect([out.remote, out.missing]).toEqual([5, 4]);
    expect(out.paths.sort()).toEqual(['/site/css/a.css', '/site/fake.png', '/site/gone.png', '/site/logo.png']);
  });

  it('counts relative resources of an unsaved document as missing', async () => {
    const out = await build('<img src="logo.png"><link rel="stylesheet" href="a.css">', {}, false, null);
    expect([out.remote, out.missing, out.paths]).toEqual([0, 2, []]);
  });

  it('drops every script with scripts off, and inlines local ones escaped with scripts on', async () => {
    const html =
      '<script>document.title="inline"</script><script src="app.js"></script><script src="https://cdn.test/x.js"></script><script src="data.json"></script>';
    const files = { '/site/app.js': 'let s = "</SCRIPT><b>"; let t = "</script >";' };
    const off = await build(html, files);
    expect(parse(off.html).querySelectorAll('script')).toHaveLength(0);
    expect([off.remote, off.missing]).toEqual([0, 0]);

    const on = await build(html, files, true);
    const scripts = [...parse(on.html).querySelectorAll('script')];
    expect(scripts.map((s) => [s.getAttribute('src'), s.textContent])).toEqual([
      [null, 'document.title="inline"'],
      [null, 'let s = "<\\/SCRIPT><b>"; let t = "<\\/script >";'],
    ]);
    expect([on.remote, on.missing]).toEqual([1, 1]);
    expect(escapeScript('a</script</Script')).toBe('a<\\/script<\\/Script');
  });

  it('stops inlining once the budget for all resources is spent', async () => {
    const css = 'x'.repeat(2_000_000);
    const files: Record<string, string> = {};
    const links: string[] = [];
    for (let i = 0; i < 26; i++) {
      files[`/site/${i}.css`] = css;
      links.push(`<link rel="stylesheet" href="${i}.css">`);
    }
    files['/site/big.css'] = 'y'.repeat(2_097_153);
    const out = await build(`<link rel="stylesheet" href="big.css">${links.join('')}`, files);
    // 48 MiB hold 25 of the 2,000,000-character sheets; the one over 2 MiB is refused.
    expect(parse(out.html).querySelectorAll('style')).toHaveLength(25);
    expect(out.missing).toBe(2);
  });

  it('inlines nothing from outside the document folder', async () => {
    const files = {
      '/site/a.css': 'inside',
      '/site/logo.png': FAKE_PNG,
      '/outside.css': 'LEAKED',
      '/etc/secret.css': 'LEAKED',
      '/site-old/a.css': 'LEAKED',
      '/secret.png': FAKE_PNG,
      '/site/../outside.js': 'LEAKED',
      '/outside.js': 'LEAKED',
    };
    const cases = [
      { html: '<link rel="stylesheet" href="a.css">', inlined: 'inside' },
      { html: '<link rel="stylesheet" href="./sub/../a.css">', inlined: 'inside' },
      { html: '<link rel="stylesheet" href="../outside.css">' },
      { html: '<link rel="stylesheet" href="..%2Foutside.css">' },
      { html: '<link rel="stylesheet" href="sub/../../outside.css">' },
      { html: '<link rel="stylesheet" href="/etc/secret.css">' },
      { html: '<link rel="stylesheet" href="file:///etc/secret.css">' },
      { html: '<link rel="stylesheet" href="../site-old/a.css">' },
      { html: '<link rel="stylesheet" href="/site-old/a.css">' },
      { html: '<img src="../secret.png">' },
      { html: '<img src="/secret.png">' },
      { html: '<script src="../outside.js"></script>', scripts: true },
      { html: '<script src="/outside.js"></script>', scripts: true },
    ];
    for (const c of cases) {
      const read = reader(files);
      const out = await buildFrameDocument({ text: c.html, folder: '/site', scripts: c.scripts ?? false, read });
      expect(out.html, c.html).not.toContain('LEAKED');
      if (c.inlined) expect(out.html, c.html).toContain(c.inlined);
      else {
        expect([out.missing, read.asked], c.html).toEqual([1, []]);
        expect(out.html, c.html).not.toMatch(/data:image/);
      }
    }
  });

  it('compares folders by whole path components', () => {
    const cases: [string, string | null, boolean][] = [
      ['/site/a.css', '/site', true],
      ['/site/css/a.css', '/site/', true],
      ['/site', '/site', false],
      ['/site-old/a.css', '/site', false],
      ['/sitea.css', '/site', false],
      ['/site/../etc/passwd', '/site', false],
      ['/a.css', null, false],
      ['//server/share/doc/a.css', '//server/share/doc', true],
      ['//server/share/other/a.css', '//server/share/doc', false],
      ['/anything', '/', true],
    ];
    for (const [path, folder, inside] of cases) expect(insideFolder(path, folder), `${path} in ${folder}`).toBe(inside);
  });
});
