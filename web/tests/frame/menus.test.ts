import { describe, expect, test } from 'vitest';
import type { ResolvedMenuEntry } from '../../src/services/ui/menus';
import { inTriangle, menuListKey, placeContextMenu, placeSubmenu } from '../../src/frame/menubar/menu-keys';
import {
  barMnemonics,
  displayLabel,
  eventMnemonicKey,
  listMnemonic,
  mnemonicKey,
} from '../../src/frame/menubar/mnemonics';
import { MenuBarState } from '../../src/frame/menubar/menubar-state';
import { inlineArrowKey } from '../../src/services/ui/direction';

describe('mnemonics', () => {
  test('two top menus beginning with the same letter get distinct keys', () => {
    const m = barMnemonics([
      'File',
      'Edit',
      'Search',
      'View',
      'Encoding',
      'Language',
      'Settings',
      'Tools',
      'Macro',
      'Run',
      'Plugins',
      'Window',
      '?',
    ]);
    expect(m.map((x) => x.key)).toEqual(['f', 'e', 's', 'v', 'n', 'l', 't', 'o', 'm', 'r', 'p', 'w', '?']);
    expect(new Set(m.map((x) => x.key)).size).toBe(13);
  });

  test('explicit mnemonics are reserved before automatic ones', () => {
    const m = barMnemonics(['Save', '&Search']);
    expect(m[1]).toMatchObject({ text: 'Search', index: 0, key: 's' });
    expect(m[0]).toMatchObject({ key: 'a', index: 1 });
  });

  test('"&" before the second word marks that word and is not shown', () => {
    expect(displayLabel('Close &All')).toBe('Close All');
    expect(listMnemonic('Close &All')).toEqual({ text: 'Close All', index: 6, key: 'a' });
    expect(displayLabel('Find & Replace')).toBe('Find & Replace');
    expect(listMnemonic('Find & Replace').key).toBe('f');
  });

  test.each([
    ['"Quoted"', 1, 'q'],
    ['…Öffnen', 1, 'ö'],
    ['«Çık»', 1, 'ç'],
    ['- 7 days', 2, '7'],
    ['¿Qué?', 1, 'q'],
    ['_ Ωmega', 2, 'ω'],
  ])('the first letter or digit of %j, past punctuation, is its mnemonic', (label, index, key) => {
    expect(listMnemonic(label)).toEqual({ text: label, index, key });
  });

  test('keys are one lower-cased character, decomposed when lower-casing lengthens it', () => {
    expect(mnemonicKey('Ä')).toBe('ä');
    expect(mnemonicKey('İ')).toBe('i');
    expect(mnemonicKey(' ')).toBeNull();
    expect(eventMnemonicKey({ key: 'F', shiftKey: true })).toBe('f');
    expect(eventMnemonicKey({ key: '?', shiftKey: true })).toBe('?');
    expect(eventMnemonicKey({ key: 'ArrowDown', shiftKey: false })).toBeNull();
  });
});

const cmd = (label: string): ResolvedMenuEntry => ({
  type: 'command',
  command: label,
  args: undefined,
  label,
  enabled: true,
  checked: false,
});
const items: ResolvedMenuEntry[] = [
  cmd('New'),
  cmd('Open'),
  { type: 'separator' },
  { type: 'submenu', id: 'sub', label: 'Close &Multiple', items: [cmd('Others')] },
  cmd('Save'),
  cmd('Save All'),
];

describe('menu list keys', () => {
  test.each([
    [-1, 'ArrowDown', { kind: 'highlight', index: 0 }],
    [-1, 'ArrowUp', { kind: 'highlight', index: 5 }],
    [1, 'ArrowDown', { kind: 'highlight', index: 3 }],
    [5, 'ArrowDown', { kind: 'highlight', index: 0 }],
    [0, 'ArrowUp', { kind: 'highlight', index: 5 }],
    [2, 'End', { kind: 'highlight', index: 5 }],
    [3, 'ArrowRight', { kind: 'activate', index: 3 }],
    [0, 'ArrowRight', { kind: 'result', result: 'next' }],
    [0, 'ArrowLeft', { kind: 'result', result: 'previous' }],
    [0, 'Escape', { kind: 'result', result: 'close' }],
    [1, 'Enter', { kind: 'activate', index: 1 }],
    [-1, 'Enter', { kind: 'none' }],
    [-1, 'm', { kind: 'activate', index: 3 }],
    [-1, 's', { kind: 'highlight', index: 4 }],
    [4, 's', { kind: 'highlight', index: 5 }],
    [5, 'S', { kind: 'highlight', index: 4 }],
  ] as const)('from %i, %s gives %j', (highlight, key, outcome) => {
    expect(menuListKey(items, highlight, key, false)).toEqual(outcome);
  });

  test('ArrowLeft closes a submenu', () => {
    expect(menuListKey(items, 0, 'ArrowLeft', true)).toEqual({ kind: 'result', result: 'close' });
  });

  test('submenus go right when they fit, else left; context menus flip above', () => {
    const win = { width: 1000, height: 800 };
    expect(placeSubmenu({ left: 100, right: 300, top: 50 }, { width: 200, height: 100 }, win, false)).toEqual({
      left: 300,
      top: 45,
      toLeft: false,
    });
    expect(placeSubmenu({ left: 700, right: 900, top: 50 }, { width: 200, height: 100 }, win, false)).toEqual({
      left: 500,
      top: 45,
      toLeft: true,
    });
    expect(placeSubmenu({ left: 300, right: 500, top: 2 }, { width: 200, height: 100 }, win, true)).toEqual({
      left: 100,
      top: 4,
      toLeft: true,
    });
    expect(
      placeContextMenu({ left: 900, right: 900, top: 700, bottom: 700 }, { width: 200, height: 200 }, win),
    ).toEqual({ left: 700, top: 500 });
    expect(placeContextMenu({ left: 10, right: 10, top: 10, bottom: 10 }, { width: 200, height: 200 }, win)).toEqual({
      left: 10,
      top: 10,
    });
  });

  test.each([
    { case: 'opens leftwards from the point', at: 900, rtl: true, left: 700 },
    { case: 'opens rightwards where the left has no room', at: 100, rtl: true, left: 100 },
    { case: 'opens rightwards from the point', at: 100, rtl: false, left: 100 },
    { case: 'opens leftwards where the right has no room', at: 900, rtl: false, left: 700 },
  ])('a context menu (right to left: $rtl) $case', ({ at, rtl, left }) => {
    const place = placeContextMenu(
      { left: at, right: at, top: 10, bottom: 10 },
      { width: 200, height: 100 },
      { width: 1000, height: 800 },
      rtl,
    );
    expect(place).toEqual({ left, top: 10 });
  });

  test('arrow keys follow the reading order of a right-to-left window', () => {
    const items = [{ type: 'submenu', label: 'Export', id: 'x', items: [] }] as never;
    expect(menuListKey(items, 0, inlineArrowKey('ArrowLeft', true), true)).toEqual({ kind: 'activate', index: 0 });
    expect(menuListKey(items, 0, inlineArrowKey('ArrowRight', true), true)).toEqual({
      kind: 'result',
      result: 'close',
    });
    expect(menuListKey(items, 0, inlineArrowKey('ArrowRight', false), true)).toEqual({ kind: 'activate', index: 0 });
    expect(inlineArrowKey('ArrowDown', true)).toBe('ArrowDown');
  });

  test('the safe triangle', () => {
    const a = { x: 0, y: 50 };
    expect(inTriangle({ x: 50, y: 50 }, a, { x: 100, y: 0 }, { x: 100, y: 100 })).toBe(true);
    expect(inTriangle({ x: 50, y: 5 }, a, { x: 100, y: 0 }, { x: 100, y: 100 })).toBe(false);
  });
});

describe('menu bar state', () => {
  test('keyboard opens raise seq and reveal; close keeps seq and drops reveal', () => {
    const bar = new MenuBarState();
    bar.openWithKeyboard('file', { first: false, reveal: true });
    bar.openWithKeyboard('edit', { first: true, reveal: false });
    expect(bar.state.get()).toEqual({ open: 'edit', keyboard: true, first: true, revealed: true, seq: 2 });
    bar.openWithMouse('view');
    expect(bar.state.get()).toMatchObject({ open: 'view', keyboard: false, first: false, revealed: true });
    bar.close();
    expect(bar.state.get()).toEqual({ open: null, keyboard: false, first: false, revealed: false, seq: 2 });
  });
});
