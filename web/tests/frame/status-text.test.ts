import { EditorSelection, EditorState } from '@codemirror/state';
import { describe, expect, test } from 'vitest';
import { encodingLabel } from '../../src/services/documents/encoding-labels';
import {
  eolText,
  lengthText,
  numberFormat,
  positionFigures,
  positionText,
  visualColumn,
} from '../../src/frame/status/status-text';
import english from '../../src/locales/en/common.json';

const texts = english.status as Record<string, string>;
const t = (key: string, options: Record<string, unknown> = {}) =>
  (texts[key.replace('common:status.', '')] ?? key).replace(/\{\{(\w+)\}\}/g, (_, name: string) =>
    String(options[name]),
  );
const plain = (n: number) => String(n);

describe('status-bar texts', () => {
  test.each([
    ['abc', 0, 4, 1],
    ['abc', 3, 4, 4],
    ['\tx', 1, 4, 5],
    ['ab\tx', 3, 4, 5],
    ['abcd\tx', 5, 4, 9],
    ['\t\t', 2, 8, 17],
  ])('column of %j at %i with tab size %i is %i', (line, offset, size, col) => {
    expect(visualColumn(line, offset, size)).toBe(col);
  });

  test('a new document shows line 1, column 1, position 1 and an empty selection', () => {
    const state = EditorState.create({ doc: '' });
    expect(positionText(positionFigures(state), t, plain)).toBe('Ln: 1    Col: 1    Pos: 1 Sel: 0 | 0');
    expect(lengthText(state, t, plain)).toBe('length: 0    lines: 1');
  });

  test('selection figures count characters and the line spans of non-empty ranges', () => {
    const state = EditorState.create({
      doc: 'one\ntwo\nthree',
      selection: EditorSelection.create([EditorSelection.range(0, 5), EditorSelection.cursor(9)], 0),
      extensions: EditorState.allowMultipleSelections.of(true),
    });
    const figures = positionFigures(state);
    expect(figures).toMatchObject({ line: 2, col: 2, pos: 6, ranges: 2, chars: 5, lines: 2 });
    expect(positionText(figures, t, plain)).toBe('Ln: 2    Col: 2    Pos: 6 Sel: 2 ranges, 5 chars');
  });

  test('a tab before the cursor moves the column to the next tab stop', () => {
    const state = EditorState.create({ doc: 'a\tb', selection: { anchor: 2 }, extensions: EditorState.tabSize.of(4) });
    expect(positionFigures(state).col).toBe(5);
  });

  test.each([
    ['crlf', false, 'Windows (CR LF)'],
    ['lf', false, 'Unix (LF)'],
    ['cr', true, 'Macintosh (CR) *'],
    [undefined, false, 'Unix (LF)'],
  ] as const)('line ending %s (mixed %s) reads %s', (eol, mixed, text) => {
    expect(eolText(eol, mixed)).toBe(text);
  });

  test.each([
    ['utf-8', false, 'UTF-8'],
    ['utf-8', true, 'UTF-8-BOM'],
    ['utf-16le', true, 'UTF-16 LE BOM'],
    ['utf-16le', false, 'UTF-16 LE'],
    ['windows-1252', false, 'ANSI'],
    ['koi8-r', false, 'koi8-r'],
  ] as const)('encoding %s with mark %s is labelled %s', (encoding, bom, label) => {
    const catalogue = [
      { id: 'utf-16le', label: 'UTF-16 LE' },
      { id: 'windows-1252', label: 'Windows-1252' },
    ];
    expect(encodingLabel(encoding, bom, 'windows-1252', catalogue)).toBe(label);
  });
});

describe('status-bar numbers', () => {
  // Small numbers skip Intl for some languages; every locale must still read as Intl writes it.
  const locales = [
    'en',
    'en-US',
    'en-GB',
    'en-IN',
    'en-001',
    'tr',
    'tr-TR',
    'de',
    'fr',
    'ar-EG',
    'fa',
    'hi-IN',
    'en-u-nu-arab',
  ];
  const numbers = [0, 1, 7, 42, 999, 1000, 1234, 98765, 1234567, 2.5, -3];
  test.each(locales)('%s', (locale) => {
    const format = numberFormat(locale);
    const intl = new Intl.NumberFormat(locale);
    for (const n of numbers) expect(format(n), `${n}`).toBe(intl.format(n));
  });
});
