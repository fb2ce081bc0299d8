import { expect, test } from 'vitest';
import { clickSelection, sortWindowsRows, type WindowsRow } from '../../src/frame/dialogs/windows-rows';

const row = (id: string, name: string, size: number, modified: boolean, position: number): WindowsRow => ({
  id,
  name,
  path: `/x/${name}`,
  type: 'Normal text file',
  size,
  modified,
  position,
});

test('Windows dialog sorting: numeric sizes, modified as 0/1, names by collator, ties in document order', () => {
  const rows = [row('a', 'file10', 5, true, 0), row('b', 'File2', 100, false, 1), row('c', 'file2', 5, false, 2)];
  const collator = new Intl.Collator('en', { sensitivity: 'base', numeric: true });
  expect(sortWindowsRows(rows, { column: 'size', descending: false }, collator).map((r) => r.id)).toEqual([
    'a',
    'c',
    'b',
  ]);
  expect(sortWindowsRows(rows, { column: 'size', descending: true }, collator).map((r) => r.id)).toEqual([
    'b',
    'a',
    'c',
  ]);
  expect(sortWindowsRows(rows, { column: 'modified', descending: false }, collator).map((r) => r.id)).toEqual([
    'b',
    'c',
    'a',
  ]);
  expect(sortWindowsRows(rows, { column: 'name', descending: false }, collator).map((r) => r.id)).toEqual([
    'b',
    'c',
    'a',
  ]);
});

test('Windows dialog selection: click, shift-click range from the anchor, ctrl-click toggles', () => {
  const order = ['a', 'b', 'c', 'd'];
  let s = clickSelection(order, new Set(['a']), 'a', 'c', { shift: true, toggle: false });
  expect([...s.selected]).toEqual(['a', 'b', 'c']);
  s = clickSelection(order, s.selected, s.anchor, 'b', { shift: false, toggle: true });
  expect([...s.selected].sort()).toEqual(['a', 'c']);
  s = clickSelection(order, s.selected, s.anchor, 'd', { shift: false, toggle: false });
  expect([...s.selected]).toEqual(['d']);
});
