// @vitest-environment jsdom
// Preparing a panel's page: what is removed, inlined and stripped, how references resolve, and
// that the page's policy admits exactly the bridge the build ships.
import { createHash } from 'node:crypto';
import { existsSync, readFileSync } from 'node:fs';
import { resolve } from 'node:path';
import { describe, expect, it } from 'vitest';
import { BRIDGE, BRIDGE_DIGEST } from 'virtual:panel-bridge';
import {
  NO_SCRIPTS_COMMENT,
  type PanelTheme,
  panelPolicy,
  preparePanelPage,
  resolvePluginReference,
} from '../../../src/features/plugins/panels/prepare';
import { BRIDGE_ASSET, panelBridge } from '../../../scripts/panel-bridge';
import { memorySource } from '../support/plugin-files';

const PNG = new Uint8Array([0x89, 0x50, 0x4e, 0x47, 0xff, 0x00]);

async function prepare(
  html: string,
  files: Record<string, string | undefined> = {},
  theme: PanelTheme = { vars: {}, kind: 'light' },
) {
  const source = memorySource('acme.panel', { 'view/panel.html': html, ...(files as Record<string, string>) });
  const readBytes = source.readBytes;
  source.readBytes = (path) => (path === 'view/logo.png' ? Promise.resolve(PNG) : readBytes(path));
  const page = await preparePanelPage({ source, path: 'view/panel.html', panelId: 'main', theme });
  const doc = new DOMParser().parseFromString(page, 'text/html');
  return { page, doc, body: doc.body.innerHTML };
}

describe('preparing a panel page', () => {
  it.each([
    {
      what: 'a script is removed and the comment explains why',
      html: '<p id="x">hi</p><script>alert(1)</script>',
      has: [`<!--${NO_SCRIPTS_COMMENT}--><p id="x">hi</p>`],
      lacks: ['alert(1)'],
    },
    {
      what: 'frames, objects, plugin metas, bases and templates are removed, without the comment',
      html: '<meta http-equiv="refresh" content="0;url=https://e.test"><base href="https://e.test/"><iframe src="x"></iframe><object data="x"></object><embed src="x"><noscript>n</noscript><template><b>t</b></template><p>kept</p>',
      has: ['<p>kept</p>'],
      lacks: ['refresh', '<base', '<iframe', '<object', '<embed', 'noscript', '<template', NO_SCRIPTS_COMMENT],
    },
    {
      what: 'event handlers, ping, srcdoc and script URLs are stripped',
      html: '<a id="a" href=" java\tscript:alert(1)" onclick="x()" ping="https://e.test">a</a><a href="VBScript:x">b</a><img src="data:text/html,x"><a href="page.html#top">c</a>',
      has: ['<a id="a">a</a>', '<a>b</a>', '<img>', '<a href="page.html#top">c</a>'],
      lacks: ['onclick', 'ping', 'script:', 'data:text/html'],
    },
    {
      what: 'a plugin stylesheet is inlined with its closing tags made harmless',
      html: '<head><link rel="Preload StyleSheet" href="./css/look.css?v=2"><link rel="icon" href="logo.png"><link rel="stylesheet" href="https://e.test/x.css"></head><p>x</p>',
      files: { 'view/css/look.css': 'p { color: red } </STYLE><script>alert(1)</script>' },
      has: ['<style>p { color: red } <\\/STYLE><script>alert(1)</script></style>'],
      lacks: ['<link', 'e.test'],
    },
    {
      what: 'an image of the plugin becomes a data URL; one that cannot be read loses its source; others stay',
      html: '<img id="a" src="logo.png"><img id="b" src="missing.gif"><img id="c" src="https://e.test/x.png"><img id="d" src="notes.txt">',
      has: [
        `<img id="a" src="data:image/png;base64,${Buffer.from(PNG).toString('base64')}">`,
        '<img id="b">',
        '<img id="c" src="https://e.test/x.png">',
        '<img id="d" src="notes.txt">',
      ],
      lacks: [],
    },
    {
      what: 'a stylesheet above the plugin folder does not resolve',
      html: '<link rel="stylesheet" href="../../x.css"><p>x</p>',
      files: { 'x.css': 'p { color: red }' },
      has: ['<p>x</p>'],
      lacks: ['color: red', '<link'],
    },
  ])('$what', async ({ html, files, has, lacks }) => {
    const { page } = await prepare(html, files);
    for (const text of has) expect(page).toContain(text);
    const body = page.slice(page.indexOf('</script>'));
    for (const text of lacks) expect(body).not.toContain(text);
  });

  it('starts the head with the charset, the policy, the theme and the bridge, and marks the root', async () => {
    const { page, doc } = await prepare(
      '<html lang="en"><head><title>T</title><style>p{}</style></head><p>x</p></html>',
      {},
      {
        vars: { '--vl-bg': '#101010', '--vl-fg': 'red}</style><b>x{', '--other': 'blue', 'not-a-var': 'x' },
        kind: 'dark',
      },
    );
    expect(page.startsWith('<!doctype html>\n<html lang="en" data-vl-panel="main" data-theme-kind="dark"><head>')).toBe(
      true,
    );
    const head = [...doc.head.children].map((element) => element.outerHTML);
    expect(head.slice(0, 2)).toEqual([
      '<meta charset="utf-8">',
      `<meta http-equiv="Content-Security-Policy" content="${panelPolicy()}">`,
    ]);
    expect(doc.head.children[2]!.textContent).toBe(
      ':root { --vl-bg: #101010; --vl-fg: red/stylebx; color-scheme: dark; }\n' +
        "html, body { margin: 0; background: var(--vl-panel-bg, var(--vl-bg, Canvas)); color: var(--vl-panel-fg, var(--vl-fg, CanvasText)); font: 13px system-ui, -apple-system, 'Segoe UI', sans-serif; }",
    );
    expect(doc.head.children[3]!.textContent).toBe(BRIDGE);
    expect(head.slice(4)).toEqual(['<title>T</title>', '<style>p{}</style>']);
  });

  it('fails when the HTML file cannot be read', async () => {
    const source = memorySource('acme.panel', {});
    await expect(
      preparePanelPage({ source, path: 'panel.html', panelId: 'main', theme: { vars: {}, kind: 'light' } }),
    ).rejects.toThrow('no file panel.html');
  });
});

describe('resolving a reference of the page', () => {
  it.each([
    ['css/a.css', 'view/css/a.css'],
    ['./css/../a.css?x=1#y', 'view/a.css'],
    ['../top.css', 'top.css'],
    ['my%20file.css', 'view/my file.css'],
    ['bad%zzname.css', 'view/bad%zzname.css'],
    ['../../x.css', null],
    ['https://e.test/a.css', null],
    ['data:text/css,p{}', null],
    ['/etc/passwd', null],
    ['\\\\server\\share', null],
    ['a\\b.css', null],
    ['%2e%2e/%2e%2e/x.css', null],
    ['a%3ab.css', null],
    ['a%00b.css', null],
    ['a|b.css', null],
    ['x'.repeat(400), null],
    ['x'.repeat(395), `view/${'x'.repeat(395)}`],
  ])('%j resolves to %j', (reference, expected) => {
    expect(resolvePluginReference('view/panel.html', reference)).toBe(expected);
  });
});

describe('the bridge and its digest', () => {
  const bridgeFile = resolve(__dirname, '../../../src/features/plugins/panels/bridge.js');
  const sha256 = (bytes: string | Buffer) => createHash('sha256').update(bytes).digest('base64');

  it('the page policy lists the digest of the very bytes the build emits', () => {
    const emitted: Array<{ fileName: string; source: string }> = [];
    const plugin = panelBridge(bridgeFile);
    (plugin.generateBundle as (this: unknown) => void).call({
      emitFile: (file: { fileName: string; source: string }) => emitted.push(file),
    });
    expect(emitted.map((file) => file.fileName)).toEqual([BRIDGE_ASSET]);
    expect(emitted[0]!.source).toBe(BRIDGE);
    expect(sha256(Buffer.from(emitted[0]!.source, 'utf8'))).toBe(BRIDGE_DIGEST);
    expect(panelPolicy()).toContain(`script-src 'sha256-${BRIDGE_DIGEST}';`);
  });

  it('the built front end ships the same bridge', () => {
    const shipped = resolve(__dirname, '../../../dist', BRIDGE_ASSET);
    if (!existsSync(shipped)) return;
    expect(sha256(readFileSync(shipped))).toBe(BRIDGE_DIGEST);
  });
});
