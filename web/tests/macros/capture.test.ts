import { describe, expect, it } from 'vitest';
import { captureProblem, heldModifiersLabel } from '../../src/services/ui/react/ShortcutCapture';

const mods = (ctrlKey: boolean, altKey: boolean, shiftKey: boolean, metaKey: boolean) => ({
  ctrlKey,
  altKey,
  shiftKey,
  metaKey,
});

describe('the shortcut capture field', () => {
  it.each([
    [mods(true, true, true, false), 'linux', 'Ctrl+Alt+Shift+…'],
    [mods(false, false, false, true), 'linux', 'Super+…'],
    [mods(false, false, false, true), 'windows', 'Win+…'],
    [mods(true, true, true, true), 'macos', '⌃⌥⇧⌘…'],
  ] as const)('shows held modifiers %j on %s as %s', (event, os, label) => {
    expect(heldModifiersLabel(event, os)).toBe(label);
  });

  it.each([
    ['Shift-a', 'needsModifier'],
    ['F5', null],
    ['Ctrl-Alt-y', null],
    [null, null],
  ] as const)('%s: %s', (key, problem) => {
    expect(captureProblem(key, 'linux')).toBe(problem);
  });
});
