// @vitest-environment jsdom
import { readFileSync } from 'node:fs';
import { resolve } from 'node:path';
import { describe, expect, it } from 'vitest';
import { appWithEveryCommand, buildShortcutReferences, referenceFile } from '../../src/shortcut-reference-build';
import { formatShortcutReference, GENERATED_COMMENT } from '../../src/features/docs/reference';

const committedFile = (file: string) => readFileSync(resolve(__dirname, '../../src/features/docs', file), 'utf8');
const committed = committedFile('shortcuts.md');
const FIRST_PARAGRAPH =
  'Every command of Fennimar+ with its default keys on Windows and Linux and on macOS. Commands without a key can still be run from their menu or the command palette (F1, or ⇧⌘P on macOS), and any of them can get a key of your own.';

describe('the keyboard shortcut reference', () => {
  it('is committed in every language as the registry generates it (run `node scripts/shortcuts.mjs` after changing commands)', async () => {
    const built = await buildShortcutReferences();
    expect(Object.keys(built)).toEqual(['en', 'tr']);
    for (const [language, text] of Object.entries(built))
      expect(committedFile(referenceFile(language as keyof typeof built)), language).toBe(text);
    // The Turkish one lists the same commands under their Turkish titles and sections.
    const turkish = built.tr.split('\n');
    expect(turkish.slice(2, 3)).toEqual(['# Klavye Kısayolları']);
    expect(turkish.filter((l) => l.startsWith('## ')).slice(0, 3)).toEqual(['## Kategoriler', '## Dosya', '## Düzen']);
    const ids = (text: string) => [...text.matchAll(/ \| `([\w.-]+)` \|$/gm)].map((m) => m[1]).sort();
    expect(ids(built.tr)).toEqual(ids(built.en));
    expect(built.tr).toContain('| Kısayol Eşleyici… |');
  });

  it('lists every registered command once, under the top menus first', async () => {
    const lines = committed.split('\n');
    expect(lines.slice(0, 5)).toEqual([GENERATED_COMMENT, '', '# Keyboard Shortcuts', '', FIRST_PARAGRAPH]);
    const sections = lines.filter((l) => l.startsWith('## ')).map((l) => l.slice(3));
    expect(sections[0]).toBe('Categories');
    const menus = [
      'File',
      'Edit',
      'Search',
      'View',
      'Encoding',
      'Language',
      'Settings',
      'Macro',
      'Run',
      'Plugins',
      'Window',
    ];
    expect(sections.slice(1, 1 + menus.length)).toEqual(menus);
    expect(sections[1 + menus.length]).toBe('Help (?)');
    const rest = sections.slice(2 + menus.length);
    expect(rest).toEqual([...rest].sort((a, b) => a.toLowerCase().localeCompare(b.toLowerCase())));
    const categories = lines[lines.indexOf('## Categories') + 2]!.split(' · ');
    expect(categories.map((link) => /^\[(.*)\]\(#[^)]*\)$/.exec(link)?.[1])).toEqual(sections.slice(1));

    const app = await appWithEveryCommand();
    const rows = new Map<string, string[]>();
    for (const line of lines.filter((l) => /^\| .* \| `[^`]+` \|$/.test(l))) {
      const cells = line.slice(2, -2).split(' | ');
      const id = cells[3]!.slice(1, -1);
      expect(rows.has(id), id).toBe(false);
      rows.set(id, cells);
    }
    // Every command the app registers is listed, the built-in extensions' too (compare, previews).
    const listed = app.commands.all().filter((c) => c.title || c.keys?.length);
    expect(listed.length).toBe(app.commands.all().length);
    expect([...rows.keys()].sort()).toEqual(listed.map((c) => c.id).sort());
    expect(rows.get('compare.compare')).toEqual(['Compare', '`Ctrl+Alt+C`', '`⌥⌘C`', '`compare.compare`']);
    expect(rows.get('help.userGuide')).toEqual(['User Guide', '`Shift+F1`', '`⇧F1`', '`help.userGuide`']);
    expect(rows.get('help.reportIssue')).toEqual(['Report an Issue', '—', '—', '`help.reportIssue`']);
  });

  it('writes the keys of each system, differing Windows and Linux keys and hidden commands', () => {
    const text = formatShortcutReference(
      [
        { id: 'b.two', title: 'beta', category: 'Zeta', hidden: true, keys: [{ key: 'Ctrl-b', mac: 'Cmd-b' }] },
        {
          id: 'a.one',
          title: 'Alpha',
          category: 'Zeta',
          hidden: false,
          keys: [{ key: 'Ctrl-Alt-a', linux: 'Ctrl-Shift-a' }, { key: 'Ctrl-|' }],
        },
        { id: 'c.three', title: 'Gamma', category: 'alpha', hidden: false, keys: [{ key: '', mac: 'F1' }] },
        { id: 'd.four', title: 'Delta', category: 'File', hidden: false, keys: [] },
        { id: 'e.five', title: 'a\\b', category: 'File', hidden: false, keys: [{ key: 'Ctrl-`', mac: 'Cmd-\\' }] },
      ],
      ['File', 'Edit'],
    );
    const body = text.slice(text.indexOf('## Categories'));
    expect(body).toBe(
      [
        '## Categories',
        '',
        '[File](#file) · [alpha](#alpha) · [Zeta](#zeta)',
        '',
        '## File',
        '',
        '| Command | Windows / Linux | macOS | Command ID |',
        '| --- | --- | --- | --- |',
        '| a\\\\b | `` Ctrl+` `` | `⌘\\` | `e.five` |',
        '| Delta | — | — | `d.four` |',
        '',
        '## alpha',
        '',
        '| Command | Windows / Linux | macOS | Command ID |',
        '| --- | --- | --- | --- |',
        '| Gamma | — | `F1` | `c.three` |',
        '',
        '## Zeta',
        '',
        '| Command | Windows / Linux | macOS | Command ID |',
        '| --- | --- | --- | --- |',
        '| Alpha | Windows: `Ctrl+Alt+A`, `Ctrl+\\|`; Linux: `Ctrl+Shift+A`, `Ctrl+\\|` | `⌃⌥A`, `⌃\\|` | `a.one` |',
        '| beta † | `Ctrl+B` | `⌘B` | `b.two` |',
        '',
      ].join('\n'),
    );
  });
});
