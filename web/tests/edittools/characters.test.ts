import { describe, expect, it } from 'vitest';
import { moveCell } from '../../src/features/edittools/CharacterPanel';
import { characterTable, insertText } from '../../src/features/edittools/characters';

describe('character table', () => {
  it.each([
    ['windows-1252', 0x80, '€', false],
    ['CP1252', 0x9f, 'Ÿ', false],
    ['windows-1252', 0x81, null, false],
    ['windows-1252', 0x9d, null, false],
    ['iso-8859-1', 0x80, 'PAD', false],
    ['latin1', 0xe9, 'é', false],
    ['UTF-8', 0xe9, 'é', true],
    ['Shift_JIS', 0xe9, 'é', true],
    ['no-such-encoding', 0xe9, 'é', true],
    ['windows-1251', 0xc0, 'А', false],
    ['windows-1251', 0x98, null, false],
    ['iso-8859-7', 0xe1, 'α', false],
    ['utf-8', 0xa0, 'NBSP', true],
    ['utf-8', 0xad, 'SHY', true],
    ['utf-8', 0x00, 'NUL', true],
    ['utf-8', 0x7f, 'DEL', true],
  ])('%s code %i shows %j', (encoding, code, display, fallback) => {
    const table = characterTable(encoding);
    expect(table.rows).toHaveLength(256);
    expect(table.fallback).toBe(fallback);
    const entry = table.rows[code]!;
    if (display === null) expect(entry.codePoint).toBeNull();
    else expect(entry.display).toBe(display);
  });

  it.each([
    ['utf-8', 160, 'name', '&nbsp;'],
    ['utf-8', 1, 'name', '&#1;'],
    ['utf-8', 39, 'name', '&apos;'],
    ['windows-1252', 0x80, 'name', '&euro;'],
    ['windows-1252', 0x80, 'hex', '&#x20AC;'],
    ['windows-1252', 0x80, 'decimal', '&#8364;'],
    ['windows-1252', 0x85, 'char', '…'],
    ['windows-1252', 0x81, 'char', ''],
    ['iso-8859-7', 0xe1, 'name', '&alpha;'],
  ] as const)('%s code %i as %s inserts %j', (encoding, code, form, text) => {
    expect(insertText(characterTable(encoding).rows[code]!, form)).toBe(text);
  });

  it('keeps one table per encoding', () =>
    expect(characterTable(' Windows-1252 ')).toBe(characterTable('windows-1252')));

  it.each([
    [{ code: 65, column: 2 }, 'ArrowDown', false, { code: 66, column: 2 }],
    [{ code: 0, column: 2 }, 'ArrowUp', false, { code: 0, column: 2 }],
    [{ code: 250, column: 2 }, 'PageDown', false, { code: 255, column: 2 }],
    [{ code: 65, column: 5 }, 'ArrowRight', false, { code: 65, column: 5 }],
    [{ code: 65, column: 3 }, 'Home', false, { code: 65, column: 0 }],
    [{ code: 65, column: 3 }, 'Home', true, { code: 0, column: 0 }],
    [{ code: 65, column: 3 }, 'End', true, { code: 255, column: 5 }],
  ])('%j with %s (mod %s) moves to %j', (cell, key, mod, expected) => {
    expect(moveCell(cell, key, mod)).toEqual(expected);
  });
});
