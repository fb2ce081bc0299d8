import { describe, expect, it } from 'vitest';
import type { Keybinding, UserKeybinding } from '../../src/services/keybindings/keybindings';
import {
  assignKey,
  clearKeys,
  needsModifier,
  resetKeys,
  shortcutConflicts,
} from '../../src/services/keybindings/user-bindings';

const d = (key: string, command: string, extra: Partial<Keybinding> = {}): Keybinding => ({
  key,
  raw: key,
  command,
  source: 'default',
  ...extra,
});

const defaults: Keybinding[] = [
  d('Ctrl-s', 'file.save'),
  d('F3', 'search.next', { when: 'editorFocus' }),
  d('Ctrl-d', 'edit.duplicate'),
  d('Ctrl-Shift-d', 'edit.duplicate'),
  d('Ctrl-1', 'view.zoom', { args: { level: 1 } }),
  d('Ctrl-0', 'view.zoom'),
];

describe('the user-binding algebra', () => {
  it.each<[string, UserKeybinding[], (u: UserKeybinding[]) => UserKeybinding[], UserKeybinding[]]>([
    [
      'assigning replaces the default key with a removal entry and keeps its when',
      [],
      (u) => assignKey(u, { command: 'search.next' }, 'F5', defaults, 'linux'),
      [
        { key: 'F3', command: '-search.next' },
        { key: 'F5', command: 'search.next', when: 'editorFocus' },
      ],
    ],
    [
      'assigning the single default key goes back to the default',
      [
        { key: 'F3', command: '-search.next' },
        { key: 'F5', command: 'search.next' },
      ],
      (u) => assignKey(u, { command: 'search.next' }, 'f3', defaults, 'linux'),
      [],
    ],
    [
      'a command with two default keys gets removal entries for both',
      [],
      (u) => assignKey(u, { command: 'edit.duplicate' }, 'Ctrl-d', defaults, 'linux'),
      [
        { key: 'Ctrl-d', command: '-edit.duplicate' },
        { key: 'Ctrl-Shift-d', command: '-edit.duplicate' },
        { key: 'Ctrl-d', command: 'edit.duplicate' },
      ],
    ],
    [
      'clearing removes the default keys and the user keys of the row only',
      [
        { key: 'F9', command: 'file.save' },
        { key: 'F8', command: 'other.cmd' },
      ],
      (u) => clearKeys(u, { command: 'file.save' }, defaults, 'linux'),
      [
        { key: 'F8', command: 'other.cmd' },
        { key: 'Ctrl-s', command: '-file.save' },
      ],
    ],
    [
      'resetting removes only the row bindings',
      [
        { key: 'Ctrl-s', command: '-file.save' },
        { key: 'F9', command: 'file.save' },
        { key: 'F8', command: 'other.cmd' },
      ],
      (u) => resetKeys(u, { command: 'file.save' }, defaults, 'linux'),
      [{ key: 'F8', command: 'other.cmd' }],
    ],
    [
      'an argument variant owns its bindings and the removal of its own default key',
      [
        { key: 'Ctrl-1', command: '-view.zoom' },
        { key: 'F1', command: 'view.zoom', args: { level: 1 } },
        { key: 'F2', command: 'view.zoom' },
      ],
      (u) => resetKeys(u, { command: 'view.zoom', args: { level: 1 } }, defaults, 'linux'),
      [{ key: 'F2', command: 'view.zoom' }],
    ],
    [
      'the variant without arguments leaves the removal of another variant’s key alone',
      [
        { key: 'Ctrl-1', command: '-view.zoom' },
        { key: 'Ctrl-0', command: '-view.zoom' },
      ],
      (u) => resetKeys(u, { command: 'view.zoom' }, defaults, 'linux'),
      [{ key: 'Ctrl-1', command: '-view.zoom' }],
    ],
    [
      'assigning to a variant writes its arguments',
      [],
      (u) => assignKey(u, { command: 'view.zoom', args: { level: 1 } }, 'Alt-1', defaults, 'linux'),
      [
        { key: 'Ctrl-1', command: '-view.zoom' },
        { key: 'Alt-1', command: 'view.zoom', args: { level: 1 } },
      ],
    ],
    [
      'an editor command without a default key is bound under editorFocus',
      [],
      (u) => assignKey(u, { command: 'editor.foo' }, 'Alt-q', defaults, 'linux'),
      [{ key: 'Alt-q', command: 'editor.foo', when: 'editorFocus' }],
    ],
  ])('%s', (_name, user, change, expected) => {
    expect(change(user)).toEqual(expected);
  });

  it.each([
    ['Shift-a', true],
    ['a', true],
    ['Space', true],
    ['Shift-Space', true],
    ['F5', false],
    ['Ctrl-a', false],
    ['Alt-Shift-a', false],
    ['Ctrl-k c', true],
    ['Escape', false],
  ])('%s needs a modifier: %s', (key, expected) => {
    expect(needsModifier(key, 'linux')).toBe(expected);
  });

  it('lists the other bindings of a key once each', () => {
    const all = [...defaults, d('Ctrl-s', 'file.saveAll'), { ...d('Ctrl-s', 'file.saveAll'), source: 'user' as const }];
    expect(shortcutConflicts(all, 'ctrl-S', { command: 'file.save' }, 'linux').map((b) => b.command)).toEqual([
      'file.saveAll',
    ]);
  });
});
