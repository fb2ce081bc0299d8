import { describe, expect, it } from 'vitest';
import { captureProblem, capturedStroke, heldModifiersLabel } from '../../src/services/ui/react/ShortcutCapture';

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

  const press = (key: string, extra: { keyCode?: number; code?: string } = {}) => ({
    key,
    ctrlKey: true,
    altKey: false,
    shiftKey: false,
    metaKey: false,
    ...extra,
  });

  it.each([
    ['a letter', press('s'), 'Ctrl-s'],
    ['a key the browser cannot name, by its physical key', press('Unidentified', { keyCode: 65 }), 'Ctrl-a'],
    ['a named key', press('ContextMenu'), 'Ctrl-ContextMenu'],
    ['a key no binding can hold', press('LaunchWebCam', { keyCode: 0, code: '' }), null],
  ] as const)('records %s as %s', (_, event, stroke) => {
    expect(capturedStroke(event, 'linux')).toBe(stroke);
  });
});
