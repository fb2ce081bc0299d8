import { describe, expect, it } from 'vitest';
import { codeLabel, scanUnmappable } from '../../src/features/encoding/unmappable';
import { defaultBom, resolveChoice } from '../../src/features/encoding/choices';
import { encodingDisplayLabel, groupedCatalogue } from '../../src/services/documents/encoding-labels';
import { MEMORY_ENCODINGS as ENCODINGS } from '../../src/backend/memory/codec';

describe('unmappable pre-scan', () => {
  it.each([
    ['one character', 'plain\nabç ğ x', 'windows-1252', { count: 1, ch: 'ğ', code: 'U+011F', line: 2, column: 5 }],
    [
      'several characters, the first reported',
      'ağb\nğğ',
      'windows-1252',
      { count: 3, ch: 'ğ', code: 'U+011F', line: 1, column: 2 },
    ],
    ['columns count code points', '😀xğ', 'windows-1252', { count: 2, ch: '😀', code: 'U+1F600', line: 1, column: 1 }],
    ['Latin-1 holds 0-255 only', 'a€', 'iso-8859-1', { count: 1, ch: '€', code: 'U+20AC', line: 1, column: 2 }],
  ])('%s', (_name, text, encoding, expected) => {
    expect(scanUnmappable(text, encoding)).toEqual(expected);
  });
  it.each([
    ['text windows-1254 holds', 'ğüş', 'windows-1254'],
    ['Shift_JIS is not checked', 'ğ', 'shift_jis'],
    ['GB18030 is not checked', 'ğ', 'gb18030'],
    ['UTF encodings are not checked', 'ğ', 'utf-16le'],
    ['an encoding the decoder does not know is not checked', 'ğ', 'x-unknown'],
  ])('%s', (_name, text, encoding) => {
    expect(scanUnmappable(text, encoding)).toBeNull();
  });
  it('writes code points with at least four digits', () => {
    expect([codeLabel(0x41), codeLabel(0x11f), codeLabel(0x1f600)]).toEqual(['U+0041', 'U+011F', 'U+1F600']);
  });
});

describe('encoding choices', () => {
  it.each([
    [{ encoding: ' ANSI ' }, { encoding: 'windows-1252', bom: false }],
    [{ encoding: 'UTF-8' }, { encoding: 'utf-8', bom: undefined }],
    [
      { encoding: 'utf-16le', bom: true },
      { encoding: 'utf-16le', bom: true },
    ],
    [
      { encoding: 'windows-1251', bom: true },
      { encoding: 'windows-1251', bom: false },
    ],
    [{ encoding: 'klingon' }, null],
  ])('%j resolves to %j', (choice, expected) => {
    expect(resolveChoice(choice, 'windows-1252', ENCODINGS)).toEqual(expected);
  });
  it('labels the variants and the legacy encoding', () => {
    const label = (e: string, bom: boolean) => encodingDisplayLabel(e, bom, 'windows-1252', ENCODINGS);
    expect([
      label('utf-8', true),
      label('utf-8', false),
      label('utf-16le', true),
      label('windows-1252', false),
    ]).toEqual(['UTF-8-BOM', 'UTF-8', 'UTF-16 LE BOM', 'ANSI (Windows-1252)']);
    expect([defaultBom('utf-16be'), defaultBom('utf-8')]).toEqual([true, false]);
  });
  it('never offers the unicode group as a charset submenu', () => {
    const groups = groupedCatalogue(ENCODINGS);
    expect(groups.length).toBeGreaterThan(0);
    expect(groups.flatMap((g) => g.encodings).some((e) => e.group === 'unicode')).toBe(false);
  });
});
