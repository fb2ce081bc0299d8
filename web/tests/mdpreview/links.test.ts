// @vitest-environment jsdom
// Links in the Markdown preview: what a target is, which anchor it finds, and what a click opens.
import { afterEach, describe, expect, it, vi } from 'vitest';
import { App } from '../../src/services/app';
import { MemoryBackend } from '../../src/backend/memory/memory-backend';
import {
  classifyLink,
  findAnchor,
  followLink,
  sourceLineAt,
  type LinkTarget,
} from '../../src/features/mdpreview/links';
import english from '../../src/features/mdpreview/locales/en.json';
import { scriptDialogs, until } from '../support/dialogs';
import { mapStore } from '../support/map-store';

describe('link classification', () => {
  const cases: Array<[string, string | null, LinkTarget]> = [
    ['#Intro%20Part', '/d', { kind: 'anchor', id: 'Intro Part' }],
    ['#', '/d', { kind: 'none' }],
    ['  ', '/d', { kind: 'none' }],
    ['https://example.com/a?b#c', '/d', { kind: 'web', url: 'https://example.com/a?b#c' }],
    ['HTTP://example.com', null, { kind: 'web', url: 'HTTP://example.com' }],
    ['//example.com/x', '/d', { kind: 'web', url: 'https://example.com/x' }],
    ['javascript:alert(1)', '/d', { kind: 'none' }],
    [' JavaScript:alert(1)', '/d', { kind: 'none' }],
    ['vbscript:x', '/d', { kind: 'none' }],
    ['data:text/html,<b>', '/d', { kind: 'none' }],
    ['blob:https://x/1', '/d', { kind: 'none' }],
    ['about:blank', '/d', { kind: 'none' }],
    ['mailto:a@example.com', '/d', { kind: 'external', url: 'mailto:a@example.com' }],
    ['smb://server/share/run.command', '/d', { kind: 'external', url: 'smb://server/share/run.command' }],
    ['ssh://host', '/d', { kind: 'external', url: 'ssh://host' }],
    ['file:///home/u/My%20Notes.md', '/d', { kind: 'file', path: '/home/u/My Notes.md', network: false }],
    ['file://server/share/a.pdf', '/d', { kind: 'file', path: '//server/share/a.pdf', network: true }],
    ['other.md#part', '/home/u/docs', { kind: 'file', path: '/home/u/docs/other.md', network: false }],
    ['../img/a%20b.png?x', '/home/u/docs', { kind: 'file', path: '/home/u/img/a b.png', network: false }],
    ['other.md', null, { kind: 'none' }],
    ['/etc/hosts', null, { kind: 'file', path: '/etc/hosts', network: false }],
    ['C:\\Users\\a.txt', null, { kind: 'file', path: 'C:/Users/a.txt', network: false }],
    ['C:%5cUsers%5ca.txt', null, { kind: 'file', path: 'C:/Users/a.txt', network: false }],
    ['\\\\server\\share\\a.txt', '//server/share/docs', { kind: 'file', path: '//server/share/a.txt', network: false }],
    ['//server/other/a.txt', '//server/share/docs', { kind: 'web', url: 'https://server/other/a.txt' }],
    ['\\\\server\\other\\a.txt', '//server/share/docs', { kind: 'file', path: '//server/other/a.txt', network: true }],
  ];
  it.each(cases)('%s (folder %s)', (href, folder, expected) => {
    expect(classifyLink(href, folder)).toEqual(expected);
  });
});

describe('anchors and source lines', () => {
  const root = document.createElement('div');
  root.innerHTML = `
    <h2 id="user-content-setup" data-line="4">Setup</h2>
    <a name="user-content-legacy" data-line="7">old</a>
    <p id="plain" data-line="9"><em>text</em></p>
    <h3 id="user-content-lower" data-line="12">x</h3>`;
  it.each([
    ['setup', 'Setup'],
    ['legacy', 'old'],
    ['plain', 'text'],
    ['LOWER', 'x'],
  ])('#%s finds %s', (id, text) => {
    expect(findAnchor(root, id)?.textContent).toBe(text);
  });
  it('finds no anchor for an unknown name', () => {
    expect(findAnchor(root, 'nothing')).toBeNull();
  });
  it('takes the line of the nearest element that has one, 1-based', () => {
    expect(sourceLineAt(root.querySelector('em')!.firstChild)).toBe(10);
    expect(sourceLineAt(root)).toBeNull();
  });
});

describe('following a link', () => {
  afterEach(() => vi.restoreAllMocks());

  async function setup() {
    const backend = new MemoryBackend({ store: mapStore() });
    const app = new App(backend, await backend.bootstrap());
    app.i18n.addBundle('mdpreview', { en: english });
    const dialogs = scriptDialogs(app.dialogs);
    const warnings: string[] = [];
    vi.spyOn(app.notifications, 'show').mockImplementation((n) => {
      warnings.push(n.message);
      return 0;
    });
    const opened = vi.spyOn(backend, 'openExternal').mockResolvedValue(undefined);
    const openPath = vi.spyOn(backend, 'openPath').mockResolvedValue(undefined);
    const reveal = vi.spyOn(backend, 'revealInFolder').mockResolvedValue(undefined);
    const docOpen = vi.spyOn(app.docs, 'open').mockResolvedValue(null);
    const stats: Record<string, { isDir?: boolean }> = {
      '/docs/guide.md': {},
      '/docs/book.pdf': {},
      '/docs/Tool.app': { isDir: true },
    };
    vi.spyOn(backend, 'stat').mockImplementation(async (path) =>
      stats[path] ? { size: 1, mtimeMs: 0, readonly: false, ...stats[path] } : null,
    );
    const context = { folder: '/docs', body: document.createElement('div'), scroller: document.createElement('div') };
    return { app, dialogs, warnings, opened, openPath, reveal, docOpen, context };
  }

  it('refuses a program on a share without asking and opens nothing', async () => {
    const s = await setup();
    await followLink(s.app, 'smb://server/share/run.command', s.context);
    expect(s.warnings).toEqual([
      'Fennimar+ does not open links to programs, scripts or shortcuts: smb://server/share/run.command',
    ]);
    expect(s.dialogs.asked).toEqual([]);
    expect(s.opened).not.toHaveBeenCalled();
  });

  it('asks before an external target and opens it only on "Open"', async () => {
    const s = await setup();
    const first = followLink(s.app, 'smb://server/share/folder', s.context);
    await until(() => s.dialogs.asked.length === 1);
    expect(s.dialogs.asked[0]).toMatchObject({
      title: 'Open Link',
      message: 'Open this link with another application?',
      detail: 'smb://server/share/folder',
    });
    s.dialogs.answer('cancel');
    await first;
    expect(s.opened).not.toHaveBeenCalled();
    const second = followLink(s.app, 'smb://server/share/folder', s.context);
    await until(() => s.dialogs.asked.length === 2);
    s.dialogs.answer('open');
    await second;
    expect(s.opened).toHaveBeenCalledWith('smb://server/share/folder');
  });

  it('opens web pages at once and reports an opener that refuses', async () => {
    const s = await setup();
    s.opened.mockRejectedValueOnce(new Error('only https'));
    vi.spyOn(console, 'error').mockImplementation(() => undefined);
    await followLink(s.app, 'http://example.com/', s.context);
    expect(s.dialogs.asked).toEqual([]);
    expect(s.warnings).toEqual(['Could not open http://example.com/']);
  });

  it('opens files in the editor, reveals folders, confirms documents for their application, reports missing ones', async () => {
    const s = await setup();
    await followLink(s.app, 'guide.md#intro', s.context);
    expect(s.docOpen).toHaveBeenCalledWith('/docs/guide.md');
    await followLink(s.app, 'file:///docs/Tool.app', s.context);
    expect(s.reveal).toHaveBeenCalledWith('/docs/Tool.app');
    await followLink(s.app, 'missing.md', s.context);
    expect(s.warnings).toEqual(['File not found: /docs/missing.md']);
    const pdf = followLink(s.app, 'book.pdf', s.context);
    await until(() => s.dialogs.asked.length === 1);
    s.dialogs.answer('open');
    await pdf;
    expect(s.openPath).toHaveBeenCalledWith('/docs/book.pdf');
    expect(s.opened).not.toHaveBeenCalled();
  });
});
