// The rules behind the Preferences dialog and the prefs behaviours, checked on their own.
import { EditorSelection, EditorState } from '@codemirror/state';
import { describe, expect, it } from 'vitest';
import { App } from '../../src/services/app';
import { MemoryBackend } from '../../src/backend/memory/memory-backend';
import { directoryPolicy } from '../../src/services/files/directory-policy';
import { extraWordChars } from '../../src/services/editor/behaviours/editor-behaviours';
import { parseTabSize } from '../../src/features/prefs/IndentationRow';
import { visibleLinks } from '../../src/services/editor/behaviours/link-view';
import { findLinks, linkPattern, linkSchemes, trimLink } from '../../src/services/links/links';
import { fileLinkExtension, isRefusedLink } from '../../src/services/links/open-policy';
import {
  addPreferenceItems,
  addPreferencePage,
  BUILT_IN_ROWS,
  preferenceRegistry,
  shownCategories,
  type PreferenceItem,
} from '../../src/services/preferences/model';
import { pageState } from '../../src/services/ui/page-options';
import { smartMatches, smartQuery } from '../../src/services/editor/behaviours/smart-highlight';
import { foldForSearch, matchesSearch, numberListText, validateInput } from '../../src/services/preferences/validate';
import { mapStore } from '../support/memory-store';

describe('validation per kind', () => {
  const tabSize = { kind: 'number', min: 1, max: 16 } as const;
  const lineHeight = { kind: 'number', min: 1, max: 3, step: 0.05 } as const;
  const edges = { kind: 'numberList', min: 1, max: 1000, maxItems: 10 } as const;
  it.each([
    ['tab size 4', tabSize, ' 4 ', { ok: true, value: 4 }],
    ['decimal tab size', tabSize, '1.5', { ok: false }],
    ['tab size 0 below min', tabSize, '0', { ok: false }],
    ['tab size 17 above max', tabSize, '17', { ok: false }],
    ['empty number', tabSize, '  ', { ok: false }],
    ['not a number', tabSize, '4x', { ok: false }],
    ['infinite number', tabSize, 'Infinity', { ok: false }],
    ['fraction with fractional step', lineHeight, '1.45', { ok: true, value: 1.45 }],
    ['edge list deduplicated and sorted', edges, '80, 120, 80', { ok: true, value: [80, 120] }],
    ['edge list with semicolons and blanks', edges, '120;  80 ,30', { ok: true, value: [30, 80, 120] }],
    ['eleven distinct edges', edges, '1 2 3 4 5 6 7 8 9 10 11', { ok: false }],
    [
      'ten distinct edges with a repeat',
      edges,
      '1 2 3 4 5 6 7 8 9 10 10',
      { ok: true, value: [1, 2, 3, 4, 5, 6, 7, 8, 9, 10] },
    ],
    ['edge out of range', edges, '80 1001', { ok: false }],
    ['edge not digits', edges, '80 -5', { ok: false }],
    ['empty edge list', edges, '', { ok: true, value: [] }],
    ['boolean from text', { kind: 'boolean' }, 'true', { ok: true, value: true }],
    ['boolean from other text', { kind: 'boolean' }, 'yes', { ok: true, value: false }],
    ['blank font', { kind: 'font' }, '   ', { ok: false }],
    ['font', { kind: 'font' }, 'monospace', { ok: true, value: 'monospace' }],
    ['empty string', { kind: 'string' }, '', { ok: true, value: '' }],
    ['custom is never written', { kind: 'custom' }, 'x', { ok: false }],
  ] as const)('%s', (_name, item, input, expected) => {
    expect(validateInput(item, input)).toEqual(expected);
  });

  it('shows a stored list with its valid values once, ascending', () => {
    expect(numberListText([120, 80, 80, 'x', 5000, 1.5], { kind: 'numberList', min: 1, max: 1000 })).toBe('80, 120');
  });
});

describe('search folding', () => {
  it.each([
    ['accents dropped', 'Tabulación', 'tabulacion', 'es', true],
    ['dotless i in the query', 'Sekme boyutu İle', 'ıle', 'tr', true],
    ['dotted capital in Turkish', 'İçerik', 'icerik', 'tr', true],
    ['case ignored', 'Tab Size', 'SIZE', 'en', true],
    ['no match', 'Tab size', 'zzzz', 'en', false],
    ['empty query', 'anything', '   ', 'en', true],
  ])('%s', (_name, label, query, locale, expected) => {
    expect(matchesSearch(label, query, locale)).toBe(expected);
  });
  it('folds a bad locale tag without throwing', () => {
    expect(foldForSearch('Ä', 'not a locale!!')).toBe('a');
  });
});

async function newApp() {
  const backend = new MemoryBackend({ store: mapStore() });
  return new App(backend, await backend.bootstrap());
}

describe('items and categories', () => {
  const boolean = (key: string, category: string, extra: Partial<PreferenceItem> = {}): PreferenceItem => ({
    key,
    kind: 'boolean',
    category,
    ...extra,
  });

  it('keeps one item per key: the later one, in the later place', async () => {
    const app = await newApp();
    app.settings.registerDefaults({ a: true, b: true, c: true });
    addPreferenceItems(app, [boolean('a', 'general', { labelKey: 'first' }), boolean('b', 'general')]);
    const later = addPreferenceItems(app, [boolean('c', 'general'), boolean('a', 'general', { labelKey: 'second' })]);
    const items = preferenceRegistry(app).items();
    expect(items.map((i) => [i.key, i.labelKey])).toEqual([
      ['b', undefined],
      ['c', undefined],
      ['a', 'second'],
    ]);
    later.dispose();
    expect(
      preferenceRegistry(app)
        .items()
        .map((i) => i.key),
    ).toEqual(['a', 'b']);
  });

  it('loads items added for later on first need, in the place they were added, again after a failure', async () => {
    const app = await newApp();
    app.settings.registerDefaults({ a: true, b: true, c: true });
    const registry = preferenceRegistry(app);
    addPreferenceItems(app, [boolean('a', 'general')]);
    let loads = 0;
    registry.addItemsLater(async () => {
      loads++;
      if (loads === 1) throw new Error('chunk failed');
      return [boolean('b', 'general')];
    });
    addPreferenceItems(app, [boolean('c', 'general')]);
    const keys = () => registry.items().map((i) => i.key);
    expect(keys()).toEqual(['a', 'c']);
    expect(loads).toBe(0);

    await expect(registry.loadAll()).rejects.toThrow('chunk failed');
    expect(keys()).toEqual(['a', 'c']);
    await registry.loadAll();
    await registry.loadAll();
    expect(keys()).toEqual(['a', 'b', 'c']);
    expect(loads).toBe(2);
  });

  it('keeps the built-in rows first among the lists, though their code comes after another list', async () => {
    const app = await newApp();
    app.settings.registerDefaults({ builtIn: true, other: true });
    const registry = preferenceRegistry(app);
    addPreferenceItems(app, [boolean('other', 'searchEngine')]);
    app.provide(BUILT_IN_ROWS, { load: async () => [boolean('builtIn', 'searchEngine')] });
    await registry.loadAll();
    expect(registry.items().map((i) => i.key)).toEqual(['builtIn', 'other']);
  });

  it('shows only items with a default, custom or unavailable ones, and categories that hold one', async () => {
    const app = await newApp();
    app.settings.registerDefaults({ shown: 1 });
    addPreferenceItems(app, [
      boolean('shown', 'editing'),
      boolean('noDefault', 'general'),
      boolean('offRow', 'tabBar', { unavailable: () => 'x' }),
      { key: 'own', kind: 'custom', category: 'files' },
      boolean('hidden', 'print', { visible: () => false }),
    ]);
    const ctx = { app, themes: null };
    const categories = shownCategories(preferenceRegistry(app), ctx);
    expect(categories.map((c) => [c.id, c.items.map((i) => i.key)])).toEqual([
      ['tabBar', ['offRow']],
      ['editing', ['shown']],
      ['files', ['own']],
    ]);
  });

  it('puts pages after the built-in categories, with a heading where the group changes', async () => {
    const app = await newApp();
    app.settings.registerDefaults({ x: 1, y: 1, z: 1 });
    const registry = preferenceRegistry(app);
    addPreferencePage(app, { id: 'one', label: () => 'One', group: 'g1', items: [{ key: 'x', kind: 'number' }] });
    addPreferencePage(app, { id: 'two', label: () => 'Two', group: 'g1', items: [{ key: 'y', kind: 'number' }] });
    addPreferencePage(app, { id: 'three', label: () => 'Three', group: 'g2', items: [{ key: 'z', kind: 'number' }] });
    addPreferencePage(app, { id: 'two', label: () => 'Two again', group: 'g1', items: [{ key: 'y', kind: 'number' }] });
    const shown = shownCategories(registry, { app, themes: null });
    expect(shown.map((c) => [c.id, c.label, c.heading])).toEqual([
      ['one', 'One', 'g1'],
      ['two', 'Two again', null],
      ['three', 'Three', 'g2'],
    ]);
    expect(shown[0]!.items[0]!.category).toBe('one');
  });
});

describe('links', () => {
  const pattern = linkPattern(linkSchemes('ssh:// sftp:// git:// svn:// smb:// tel:'));
  const urls = (text: string) => findLinks(text, pattern).map((l) => l.url);

  it('orders the scheme set longest first and keeps only valid custom entries', () => {
    expect(linkSchemes('tel, Tel: 9bad: x_y: news:')).toEqual([
      'https://',
      'file://',
      'http://',
      'mailto:',
      'ftp://',
      'tel://',
      'news:',
      'tel:',
    ]);
  });

  it.each([
    ['balanced inner pair', 'see (https://a.b/c_(d)) .', ['https://a.b/c_(d)']],
    ['sentence dot', 'Go to https://example.com/page.', ['https://example.com/page']],
    ['trailing punctuation run', 'http://x.org/a?!;:', ['http://x.org/a']],
    ['inside quotes', 'say "https://q.org/a" now', ['https://q.org/a']],
    ['inside angle brackets', '<https://q.org/b>', ['https://q.org/b']],
    [
      'odd quote dropped, even kept',
      "https://q.org/a' and https://q.org/'b'",
      ['https://q.org/a', "https://q.org/'b'"],
    ],
    ['letter before the scheme', 'xhttps://a.b', []],
    ['dot before the scheme', '.https://a.b', []],
    ['scheme alone', 'https:// and http://..//', []],
    ['upper-case scheme', 'HTTPS://A.B/C', ['HTTPS://A.B/C']],
    ['tel: kept as written', 'call tel:+123 now', ['tel:+123']],
    ['custom scheme', 'ssh://host/path', ['ssh://host/path']],
    ['mailto', 'mailto:a@b.c,', ['mailto:a@b.c']],
    ['stops at a control character', 'https://a.b/c\u0001d', ['https://a.b/c']],
  ])('%s', (_name, text, expected) => {
    expect(urls(text)).toEqual(expected);
  });

  it('turns a bare custom "tel" into "tel://", which no longer matches "tel:" links', () => {
    const only = linkPattern(linkSchemes('tel'));
    expect(findLinks('tel:+1', only)).toEqual([]);
    expect(findLinks('tel://+1', only).map((l) => l.url)).toEqual(['tel://+1']);
  });

  it('cuts a quoted link at its closing quote', () => {
    expect(trimLink('https://a.b/"x"', '"')).toBe('https://a.b/');
  });

  it('scans only near the visible range and stops at the budget', () => {
    const far = 'x'.repeat(3000);
    const state = EditorState.create({ doc: `https://first.org ${far} https://far.org\nhttps://second.org` });
    const line2 = state.doc.line(2);
    expect(visibleLinks(state, [{ from: line2.from, to: line2.to }], pattern).map((l) => l.url)).toEqual([
      'https://second.org',
    ]);
    expect(visibleLinks(state, [{ from: 0, to: 10 }], pattern).map((l) => l.url)).toEqual(['https://first.org']);
  });
});

describe('file link refusal', () => {
  it.each([
    ['file:///tmp/x.sh', true],
    ['file:///tmp/x.txt', false],
    ['file:///tmp/run.DESKTOP', true],
    ['file:///tmp/setup.exe?x=1#y', true],
    ['file:///tmp/tool.bat::$DATA', true],
    ['file:///tmp/tool.cmd. . ', true],
    ['file:///tmp/evil%2Esh', true],
    ['file:///tmp/folder.app/', true],
    ['smb://server/share/x.lnk', true],
    ['smb://server/share/readme.md', false],
    ['file:///tmp/noext', false],
    ['https://a.b/x.exe', false],
  ])('%s refused: %s', (url, refused) => {
    expect(isRefusedLink(url)).toBe(refused);
  });
  it('takes the extension of the last segment without host, query or fragment', () => {
    expect(fileLinkExtension('file://host/dir.d/file.TAR.GZ?q=a.exe#frag.sh')).toBe('gz');
  });
});

describe('smart highlighting', () => {
  const state = (doc: string, anchor: number, head = anchor) =>
    EditorState.create({ doc, selection: EditorSelection.single(anchor, head) });
  const options = { matchCase: false, wholeWord: true };

  it.each([
    ['caret word', state('foo bar foo', 1), { text: 'foo', caretWord: true }],
    ['selected word', state('foo bar foo', 4, 7), { text: 'bar', caretWord: false }],
    ['two lines', state('foo\nfoo', 0, 7), null],
    ['blank selection', state('a   b', 1, 3), null],
    ['longer than 200', state('a'.repeat(201), 0, 201), null],
    ['part of a word with whole word', state('foobar', 0, 3), null],
  ])('query: %s', (_name, s, expected) => {
    const query = smartQuery(s, true);
    if (expected === null) expect(query).toBeNull();
    else expect(query).toMatchObject(expected);
  });

  it('marks other occurrences, the caret word itself as the main one, and honours whole word and case', () => {
    const s = state('Foo foo foobar foo', 1);
    const query = smartQuery(s, true)!;
    expect(smartMatches(s, [{ from: 0, to: s.doc.length }], query, options)).toEqual([
      { from: 0, to: 3, main: true },
      { from: 4, to: 7, main: false },
      { from: 15, to: 18, main: false },
    ]);
    expect(
      smartMatches(s, [{ from: 0, to: s.doc.length }], query, { matchCase: true, wholeWord: false }).map((m) => m.from),
    ).toEqual([0]);
  });

  it('leaves a selected occurrence unmarked and stops at the limit', () => {
    const s = state('ab ab ab ab', 3, 5);
    const query = smartQuery(s, true)!;
    expect(smartMatches(s, [{ from: 0, to: s.doc.length }], query, options).map((m) => m.from)).toEqual([0, 6, 9]);
    expect(smartMatches(s, [{ from: 0, to: s.doc.length }], query, options, 2)).toHaveLength(2);
  });
});

describe('settings-driven helpers', () => {
  it.each([
    ['follow', '', { current: '/doc', last: '/last' }, '/doc'],
    ['follow', '', { current: null, last: '/last' }, '/last'],
    ['remember', '', { current: '/doc', last: '/last' }, '/last'],
    ['remember', '', { current: '/doc', last: null }, '/doc'],
    ['fixed', '  /fixed ', { current: '/doc', last: '/last' }, '/fixed'],
    ['fixed', '   ', { current: '/doc', last: '/last' }, '/doc'],
    ['fixed', '', { current: null, last: '/last' }, '/last'],
  ])('start folder: %s %j', (mode, path, dirs, expected) => {
    const values: Record<string, unknown> = { 'defaultDirectory.mode': mode, 'defaultDirectory.path': path };
    expect(directoryPolicy({ get: <V>(key: string) => values[key] as V })(dirs)).toBe(expected);
  });

  it.each([
    ['custom', '-  $ -é_', '-$'],
    ['default', '-$', ''],
    ['custom', '', ''],
  ])('extra word characters: %s %j', (mode, text, expected) => {
    expect(extraWordChars(mode, text)).toBe(expected);
  });

  it.each([
    ['4', 4],
    ['16', 16],
    ['0', null],
    ['17', null],
    ['4.0', null],
    ['', null],
  ])('per-language tab size %j', (text, expected) => {
    expect(parseTabSize(text)).toBe(expected);
  });

  it('maps the settings to page classes and the caret attribute', () => {
    const values: Record<string, unknown> = {
      'tabs.closeOnInactive': false,
      'editor.lineNumberWidth': 'constant',
      'editor.caretWidth': 'block',
    };
    const state = pageState((key) => values[key]);
    expect(state.caret).toBe('block');
    expect(Object.keys(state.classes).filter((k) => state.classes[k])).toEqual([
      'vl-linenumbers-constant',
      'vl-tabs-close-active-only',
    ]);
    expect(pageState(() => 'default').caret).toBeNull();
  });
});
