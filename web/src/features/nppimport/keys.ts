// Notepad++ keys (modifiers and a Windows virtual-key code) into this editor's key strings, and
// the problems that keep a key from becoming a shortcut.
import type { NppImportOptions, NppKey } from './types';

const NAMED: Record<number, string> = {
  8: 'Backspace',
  9: 'Tab',
  13: 'Enter',
  27: 'Escape',
  32: 'Space',
  33: 'PageUp',
  34: 'PageDown',
  35: 'End',
  36: 'Home',
  37: 'ArrowLeft',
  38: 'ArrowUp',
  39: 'ArrowRight',
  40: 'ArrowDown',
  45: 'Insert',
  46: 'Delete',
  106: '*',
  107: '+',
  109: '-',
  110: '.',
  111: '/',
  186: ';',
  187: '=',
  188: ',',
  189: '-',
  190: '.',
  191: '/',
  192: '`',
  219: '[',
  220: '\\',
  221: ']',
  222: "'",
};

/** The key name of a virtual-key code, or null when this editor has none. */
export function keyName(code: number): string | null {
  if (code >= 48 && code <= 57) return String(code - 48);
  if (code >= 65 && code <= 90) return String.fromCharCode(code + 32);
  if (code >= 96 && code <= 105) return String(code - 96);
  if (code >= 112 && code <= 135) return `F${code - 111}`;
  return NAMED[code] ?? null;
}

/** The key as Notepad++ shows it: "Ctrl+Shift+K", arrows without "Arrow", an unnamed code as "#" and the code. */
export function nppKeyLabel(key: NppKey): string {
  const name = keyName(key.key);
  const shown = name === null ? `#${key.key}` : name.length === 1 ? name.toUpperCase() : name.replace(/^Arrow/, '');
  return [key.ctrl ? 'Ctrl' : '', key.alt ? 'Alt' : '', key.shift ? 'Shift' : '', shown].filter(Boolean).join('+');
}

const MAC_RESERVED = new Set([
  'Mod-h',
  'Mod-Alt-h',
  'Mod-q',
  'Mod-Shift-q',
  'Mod-m',
  'Mod-Space',
  'Mod-Alt-Space',
  'Mod-Tab',
  'Mod-Shift-Tab',
  'Mod-`',
  'Mod-Shift-`',
  'Mod-Shift-3',
  'Mod-Shift-4',
  'Mod-Shift-5',
  'Ctrl-Space',
  'Ctrl-ArrowLeft',
  'Ctrl-ArrowUp',
  'Ctrl-ArrowRight',
  'Ctrl-ArrowDown',
]);

export type KeyProblem = 'unknownKey' | 'needsModifier' | 'reserved';

export type ConvertedKey =
  { kind: 'key'; binding: string } | { kind: 'none' } | { kind: 'problem'; problem: KeyProblem; label: string };

/** The binding string of a Notepad++ key ("Mod-Shift-k"), or why there is none. */
export function convertKey(key: NppKey, options: NppImportOptions): ConvertedKey {
  if (!key.key) return { kind: 'none' };
  const label = nppKeyLabel(key);
  const name = keyName(key.key);
  if (name === null) return { kind: 'problem', problem: 'unknownKey', label };
  const macos = options.system === 'macos';
  const ctrl = key.ctrl ? (macos && options.keepCtrl ? 'Ctrl-' : 'Mod-') : '';
  const binding = `${ctrl}${key.alt ? 'Alt-' : ''}${key.shift ? 'Shift-' : ''}${name}`;
  if (!key.ctrl && !key.alt && (name === 'Space' || name.length === 1))
    return { kind: 'problem', problem: 'needsModifier', label };
  if (macos && MAC_RESERVED.has(binding)) return { kind: 'problem', problem: 'reserved', label };
  return { kind: 'key', binding };
}
