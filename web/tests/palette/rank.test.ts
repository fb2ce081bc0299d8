// The palette's pure parts: the line syntax, recent files, and how commands and files rank.
import { describe, expect, it } from 'vitest';
import { fuzzyScore, prepareFuzzyQuery } from '../../src/services/quickopen/fuzzy';
import { parseLineTarget, resolveLine } from '../../src/features/palette/line';
import {
  parseRecentFiles,
  prepareCommandEntry,
  pushRecentCommand,
  rankCommands,
  recentBonus,
  recentCommands,
  scoreFile,
  splitKeywords,
  type CommandInfo,
} from '../../src/features/palette/rank';

describe('line syntax', () => {
  it.each([
    ['12', { line: 12 }],
    ['  12  ', { line: 12 }],
    ['-1', { line: -1 }],
    ['12:5', { line: 12, column: 5 }],
    ['12,5', { line: 12, column: 5 }],
    ['12 : 5', { line: 12, column: 5 }],
    ['-3,2', { line: -3, column: 2 }],
    ['999999999', { line: 999999999 }],
    ['0', null],
    ['-0', null],
    ['12:0', null],
    ['1234567890', null],
    ['12:1234567890', null],
    ['+5', null],
    ['12:', null],
    ['1 2', null],
    ['abc', null],
    ['', null],
  ])('%j reads as %j', (text, typed) => expect(parseLineTarget(text)).toEqual(typed));

  it.each([
    [{ line: -1 }, 40, { line: 40, column: 1 }],
    [{ line: -40 }, 40, { line: 1, column: 1 }],
    [{ line: -99 }, 40, { line: 1, column: 1 }],
    [{ line: 99999 }, 40, { line: 40, column: 1 }],
    [{ line: 3, column: 7 }, 40, { line: 3, column: 7 }],
    [{ line: 5 }, 0, { line: 1, column: 1 }],
  ])('%j in %d lines goes to %j', (typed, lines, target) => expect(resolveLine(typed, lines)).toEqual(target));
});

describe('recent files', () => {
  const long = `/${'x'.repeat(4096)}`;
  it.each([
    ['["/a","/b"]', ['/a', '/b']],
    ['{"version":1,"files":["/a"]}', ['/a']],
    [
      JSON.stringify(['/a', 7, '', '/a', null, '/b', long, `/${'y'.repeat(4095)}`]),
      ['/a', '/b', `/${'y'.repeat(4095)}`],
    ],
    ['\ufeff["/bom"]', ['/bom']],
    ['{"files": "nope"}', []],
    ['not json', []],
    ['null', []],
  ])('%s gives %j', (text, paths) => expect(parseRecentFiles(text)).toEqual(paths));

  it('gives none when the file does not exist', () => expect(parseRecentFiles(null)).toEqual([]));
});

const info = (id: string, title: string, category?: string, extra: Partial<CommandInfo> = {}): CommandInfo => ({
  id,
  title,
  titleEn: title,
  ...(category ? { category, categoryEn: category } : {}),
  checked: false,
  ...extra,
});
const collator = new Intl.Collator('en', { sensitivity: 'base' });
const ids = (entries: CommandInfo[], text: string, recent: string[] = []) =>
  rankCommands(entries.map(prepareCommandEntry), text, recent, collator).map((row) => row.key.slice('command:'.length));

describe('command ranking', () => {
  const commands = [
    info('save', 'Save File', 'File'),
    info('transform', 'Transform Selection', 'Edit'),
    info('goto', 'Go to Line…', 'Search'),
    info('gotoLine', 'Go to Line in Palette…', 'View'),
    info('sort', 'Sort Lines', 'Edit'),
  ];

  it('puts initials of words above the same letters in passing', () => {
    expect(ids(commands, 'sf').slice(0, 2)).toEqual(['save', 'transform']);
  });

  it('ranks the folded compact title in tier 2 and the title without punctuation in tier 1', () => {
    // "gotoline" equals the exact form of "Go to Line…" (the final dots dropped).
    expect(ids(commands, 'Go To  Line...')[0]).toBe('goto');
    expect(ids(commands, 'gotolineinpalette')[0]).toBe('gotoLine');
    // A word-form match outranks a better fuzzy score of tier 0.
    const pair = [info('b', 'LineSorter'), info('a', 'Line: Sort')];
    const entries = pair.map(prepareCommandEntry);
    const raw = entries.map((e) => fuzzyScore('linesort', e.title_)!.score);
    expect(raw[0]).toBeGreaterThan(raw[1]!);
    const rows = rankCommands(entries, 'linesort', [], collator);
    expect(rows.map((r) => r.key)).toEqual(['command:a', 'command:b']);
  });

  it('matches the category as well, and marks where', () => {
    const [row] = rankCommands([prepareCommandEntry(info('sort', 'Sort Lines', 'Edit'))], 'edit sort', [], collator);
    expect(row).toMatchObject({ category: 'Edit', categoryMatches: [0, 1, 2, 3], labelMatches: [0, 1, 2, 3] });
  });

  it('matches the English title of a translated command and shows it as detail', () => {
    const translated = info('save', 'Datei speichern', 'Datei', { titleEn: 'Save File', categoryEn: 'File' });
    const [row] = rankCommands([prepareCommandEntry(translated)], 'save', [], collator);
    expect(row).toMatchObject({ label: 'Datei speichern', detail: 'Save File', detailMatches: [0, 1, 2, 3] });
    const [own] = rankCommands([prepareCommandEntry(translated)], 'datei', [], collator);
    expect(own!.detail).toBeUndefined();
  });

  it('finds a command by its keywords, shows the matched one as detail, and ranks titles first', () => {
    const eol = info('eol', 'EOL Conversion…', 'Edit', { keywords: ['line ending', 'crlf', 'unix'] });
    const others = [...commands, info('lines', 'Join Lines', 'Edit'), info('crlfTitle', 'CRLF', 'View')];
    const entries = [eol, ...others];
    const first = (text: string) => rankCommands(entries.map(prepareCommandEntry), text, [], collator)[0]!;
    expect
      .soft(first('line ending'))
      .toMatchObject({ key: 'command:eol', detail: 'line ending', detailMatches: [0, 1, 2, 3, 5, 6, 7, 8, 9, 10] });
    expect.soft(first('unix')).toMatchObject({ key: 'command:eol', detail: 'unix' });
    expect.soft(first('lineend')).toMatchObject({ key: 'command:eol', detail: 'line ending' });
    // An exact title wins over an exact keyword; a title match shows no keyword.
    expect.soft(first('crlf')).toMatchObject({ key: 'command:crlfTitle' });
    expect.soft(first('crlf').detail).toBeUndefined();
    expect.soft(first('eol')).toMatchObject({ key: 'command:eol' });
    expect.soft(first('eol').detail).toBeUndefined();
    // Keywords are matched one at a time, never across two of them.
    expect(ids([eol], 'unixcrlf')).toEqual([]);
    expect(splitKeywords(' crlf, ,unix,crlf , line ending ')).toEqual(['crlf', 'unix', 'line ending']);
  });

  it('adds the recent bonus: 11 for the newest, 6.25 for the twentieth', () => {
    expect(recentBonus(0)).toBe(11);
    expect(recentBonus(19)).toBe(6.25);
    expect(recentBonus(-1)).toBe(0);
    const twins = [info('one', 'Toggle Alpha'), info('two', 'Toggle Alpha')];
    expect(ids(twins, 'toggle', ['two'])).toEqual(['two', 'one']);
  });

  it('lists recent commands first, then the rest by category and title, for an empty text', () => {
    expect(ids(commands, '', ['sort', 'missing', 'goto'])).toEqual(['sort', 'goto', 'transform', 'save', 'gotoLine']);
  });

  it('keeps "palette.recent" unique, non-empty and at most 20', () => {
    const many = Array.from({ length: 30 }, (_, i) => `c${i}`);
    expect(recentCommands(['a', '', 'a', 3, 'b'])).toEqual(['a', 'b']);
    expect(recentCommands(many)).toHaveLength(20);
    expect(recentCommands('x')).toEqual([]);
    expect(pushRecentCommand(['a', 'b', 'c'], 'b')).toEqual(['b', 'a', 'c']);
    expect(pushRecentCommand(many, 'new')).toEqual(['new', ...many.slice(0, 19)]);
  });
});

describe('file rows', () => {
  const q = (text: string) => prepareFuzzyQuery(text);
  it('scores the label plus 4 unless the path is more than 4 better', () => {
    const byLabel = scoreFile(q('main'), 'main.ts', '/src/main.ts')!;
    expect(byLabel.labelMatches).toEqual([0, 1, 2, 3]);
    const byPath = scoreFile(q('srcmain'), 'main.ts', '/src/main.ts')!;
    expect(byPath.descriptionMatches).toEqual([1, 2, 3, 5, 6, 7, 8]);
    expect(scoreFile(q('zzz'), 'main.ts', '/src/main.ts')).toBeNull();
    expect(scoreFile(q('new'), 'new 1', null)!.labelMatches).toEqual([0, 1, 2]);
  });
});
