import { describe, expect, it } from 'vitest';
import {
  columnStats,
  columnTypes,
  dataRows,
  filterRows,
  headersOf,
  jsonArray,
  markdownTable,
  SORT_COLLATION,
  sortRows,
  type DisplayRow,
} from '../../src/features/csvtable/table';

const rowsOf = (cells: string[][]): DisplayRow[] => cells.map((c, sourceIndex) => ({ sourceIndex, cells: c }));
const english = new Intl.Collator('en', SORT_COLLATION);
const column = (rows: DisplayRow[], i = 0) => rows.map((row) => row.cells[i] ?? '');

describe('headers and data rows', () => {
  it('takes the first row as headers and names the missing ones', () => {
    const rows = [
      ['name', ''],
      ['a', 'b', 'c'],
    ];
    expect(headersOf(rows, 3, true)).toEqual(['name', '', 'Col 3']);
    expect(headersOf(rows, 3, false)).toEqual(['Col 1', 'Col 2', 'Col 3']);
    expect(dataRows(rows, true)).toEqual([{ sourceIndex: 1, cells: ['a', 'b', 'c'] }]);
    expect(dataRows(rows, false).map((r) => r.sourceIndex)).toEqual([0, 1]);
  });
});

describe('column types', () => {
  it.each([
    [['1', '-2.5', '+.5', ' 7 ', ''], 'number'],
    [['1', 'x'], 'text'],
    [['1e5'], 'text'],
    [['1.'], 'text'],
    [['', ' '], 'text'],
  ])('%j is %s', (cells, type) => {
    expect(columnTypes(rowsOf(cells.map((c) => [c])), 1)).toEqual([type]);
  });

  it('looks at the first 200 rows only', () => {
    const cells = [...Array.from({ length: 200 }, (_, i) => [String(i)]), ['text']];
    expect(columnTypes(rowsOf(cells), 1)).toEqual(['number']);
  });
});

describe('sorting', () => {
  it.each([
    ['number', ['10', '', '2', '-1', '1.5'], 'ascending', ['-1', '1.5', '2', '10', '']],
    ['number', ['10', '', '2', '-1', '1.5'], 'descending', ['10', '2', '1.5', '-1', '']],
    ['text', ['file10', 'file2', ' ', 'File1'], 'ascending', ['File1', 'file2', 'file10', ' ']],
    ['text', ['file10', 'file2', ' ', 'File1'], 'descending', ['file10', 'file2', 'File1', ' ']],
    // In a number column a cell that is not a number falls back to the collator.
    ['number', ['b', '3', 'a'], 'ascending', ['3', 'a', 'b']],
  ] as const)('a %s column %j %s', (type, cells, direction, expected) => {
    const sorted = sortRows(rowsOf(cells.map((c) => [c])), 0, direction, type, english);
    expect(column(sorted)).toEqual(expected);
  });

  it('keeps the order of equal cells and treats a missing cell as empty', () => {
    const rows = rowsOf([['b', '1'], ['a'], ['B', '2'], ['a', '3']]);
    expect(sortRows(rows, 0, 'ascending', 'text', english).map((r) => r.sourceIndex)).toEqual([1, 3, 0, 2]);
    expect(sortRows(rows, 1, 'ascending', 'number', english).map((r) => r.sourceIndex)).toEqual([0, 2, 3, 1]);
    const ties = rowsOf([['2'], ['1'], [''], ['2.0'], ['1'], [' 2 ']]);
    expect(sortRows(ties, 0, 'ascending', 'number', english).map((r) => r.sourceIndex)).toEqual([1, 4, 0, 3, 5, 2]);
    expect(sortRows(ties, 0, 'descending', 'number', english).map((r) => r.sourceIndex)).toEqual([0, 3, 5, 1, 4, 2]);
  });
});

describe('filtering', () => {
  it('matches any cell, case-insensitively in the UI locale', () => {
    const rows = rowsOf([
      ['Istanbul', 'x'],
      ['İZMİR', 'y'],
      ['ankara', 'Z'],
    ]);
    expect(filterRows(rows, 'z', 'en').map((r) => r.sourceIndex)).toEqual([1, 2]);
    expect(filterRows(rows, 'izmir', 'tr').map((r) => r.sourceIndex)).toEqual([1]);
    expect(filterRows(rows, '', 'en')).toHaveLength(3);
  });
});

describe('statistics', () => {
  it('counts filled and unique cells and sums the numbers to 12 significant digits', () => {
    const stats = columnStats(rowsOf([['0.1'], ['0.2'], [' 0.1 '], [''], ['n/a'], []]), 0);
    expect(stats).toEqual({
      total: 6,
      nonEmpty: 4,
      unique: 3,
      numericCount: 3,
      sum: 0.4,
      avg: 0.133333333333,
      min: 0.1,
      max: 0.2,
    });
  });

  it('has no sums without numbers', () => {
    expect(columnStats(rowsOf([['a'], ['']]), 0)).toMatchObject({ numericCount: 0, sum: null, avg: null, min: null });
  });
});

describe('copies', () => {
  const headers = ['name', '', 'note'];
  const rows = rowsOf([
    ['a|b', 'x'],
    ['two\r\nlines', '1', '3'],
  ]);

  it('writes a Markdown table with escaped pipes and line breaks as blanks', () => {
    expect(markdownTable(headers, rows)).toBe(
      ['| name |  | note |', '| --- | --- | --- |', '| a\\|b | x |  |', '| two lines | 1 | 3 |'].join('\n'),
    );
  });

  it('writes a JSON array keyed by the headers', () => {
    expect(JSON.parse(jsonArray(headers, rows))).toEqual([
      { name: 'a|b', col_2: 'x', note: '' },
      { name: 'two\r\nlines', col_2: '1', note: '3' },
    ]);
    expect(jsonArray(['a'], rowsOf([['1']]))).toBe('[\n  {\n    "a": "1"\n  }\n]');
    // A header named like the prototype key is a plain key.
    expect(JSON.parse(jsonArray(['__proto__'], rowsOf([['v']])))).toEqual([JSON.parse('{"__proto__":"v"}')]);
  });
});
