// Key strings, their canonical form, display labels and native accelerators,
// and the strokes derived from a keyboard event.

export type KeyOs = 'macos' | 'windows' | 'linux';

interface Stroke {
  ctrl: boolean;
  alt: boolean;
  shift: boolean;
  meta: boolean;
  key: string;
}

const KEY_NAMES: Record<string, string> = {
  esc: 'Escape',
  escape: 'Escape',
  return: 'Enter',
  enter: 'Enter',
  space: 'Space',
  ' ': 'Space',
  del: 'Delete',
  delete: 'Delete',
  backspace: 'Backspace',
  tab: 'Tab',
  up: 'ArrowUp',
  down: 'ArrowDown',
  left: 'ArrowLeft',
  right: 'ArrowRight',
  arrowup: 'ArrowUp',
  arrowdown: 'ArrowDown',
  arrowleft: 'ArrowLeft',
  arrowright: 'ArrowRight',
  pageup: 'PageUp',
  pagedown: 'PageDown',
  home: 'Home',
  end: 'End',
  insert: 'Insert',
  plus: '+',
  minus: '-',
};

// The other named keys a keyboard event can carry (its `key` value), by their lower-case form.
const EVENT_KEY_NAMES = new Map(
  [
    'Clear',
    'Copy',
    'Cut',
    'Paste',
    'Redo',
    'Undo',
    'Again',
    'Cancel',
    'ContextMenu',
    'Execute',
    'Find',
    'Help',
    'Pause',
    'Play',
    'Props',
    'Select',
    'ZoomIn',
    'ZoomOut',
    'Eject',
    'Power',
    'PrintScreen',
    'WakeUp',
    'NumLock',
    'ScrollLock',
    'MediaPlayPause',
    'MediaPlay',
    'MediaPause',
    'MediaStop',
    'MediaRecord',
    'MediaRewind',
    'MediaFastForward',
    'MediaTrackNext',
    'MediaTrackPrevious',
    'AudioVolumeUp',
    'AudioVolumeDown',
    'AudioVolumeMute',
    'BrowserBack',
    'BrowserForward',
    'BrowserRefresh',
    'BrowserStop',
    'BrowserSearch',
    'BrowserFavorites',
    'BrowserHome',
    'LaunchMail',
    'LaunchMediaPlayer',
    'LaunchApplication1',
    'LaunchApplication2',
  ].map((name) => [name.toLowerCase(), name]),
);

/** Normalises a key name the way key strings and events share. */
export function normalizeKeyName(name: string): string {
  const lower = name.toLowerCase();
  const known = KEY_NAMES[lower] ?? EVENT_KEY_NAMES.get(lower);
  if (known) return known;
  if (/^f\d{1,2}$/.test(lower)) return lower.toUpperCase();
  if ([...name].length === 1) return lower;
  return name;
}

/** Whether a normalised name is a key a stroke can end in: one character, a function key or a named key. */
function isKeyName(name: string): boolean {
  if ([...name].length === 1) return true;
  const f = /^F(\d{1,2})$/.exec(name);
  if (f) return Number(f[1]) >= 1 && Number(f[1]) <= 24;
  return Object.values(KEY_NAMES).includes(name) || EVENT_KEY_NAMES.has(name.toLowerCase());
}

function formatStroke(stroke: Stroke): string {
  return (
    (stroke.ctrl ? 'Ctrl-' : '') +
    (stroke.alt ? 'Alt-' : '') +
    (stroke.shift ? 'Shift-' : '') +
    (stroke.meta ? 'Meta-' : '') +
    stroke.key
  );
}

function parseStroke(text: string, os: KeyOs): Stroke | null {
  let key: string;
  let modText: string;
  if (text.endsWith('-')) {
    key = '-';
    modText = text.slice(0, -1).replace(/-$/, '');
  } else {
    const at = text.lastIndexOf('-');
    key = text.slice(at + 1);
    modText = at < 0 ? '' : text.slice(0, at);
  }
  if (key === '') return null;
  // A name no key event carries ("W+Alt", "Ctrl+Alt+W" read as one name) would bind a key that never fires.
  const name = normalizeKeyName(key);
  if (!isKeyName(name)) return null;
  const stroke: Stroke = { ctrl: false, alt: false, shift: false, meta: false, key: name };
  if (modText !== '') {
    for (const mod of modText.split('-')) {
      switch (mod.toLowerCase()) {
        case 'mod':
          if (os === 'macos') stroke.meta = true;
          else stroke.ctrl = true;
          break;
        case 'ctrl':
        case 'control':
        case 'c':
          stroke.ctrl = true;
          break;
        case 'alt':
        case 'option':
        case 'a':
          stroke.alt = true;
          break;
        case 'shift':
        case 's':
          stroke.shift = true;
          break;
        case 'meta':
        case 'cmd':
        case 'm':
          stroke.meta = true;
          break;
        default:
          return null;
      }
    }
  }
  return stroke;
}

function parseChord(key: string, os: KeyOs): Stroke[] | null {
  const parts = key.trim().split(/\s+/);
  if (parts.length === 0 || parts[0] === '') return null;
  const strokes: Stroke[] = [];
  for (const part of parts) {
    const stroke = parseStroke(part, os);
    if (!stroke) return null;
    strokes.push(stroke);
  }
  return strokes;
}

/** The canonical form of a key string ("Ctrl-Alt-Shift-Meta-x", strokes joined by a blank), or null. */
export function canonicalKey(key: string, os: KeyOs): string | null {
  const strokes = parseChord(key, os);
  return strokes ? strokes.map(formatStroke).join(' ') : null;
}

/**
 * For a key string that does not parse because it joins its parts with "+" ("Ctrl+Alt+W"), the
 * same key joined with "-" ("Ctrl-Alt-W"); null for any other key string. A "+" that is the key
 * itself ("Ctrl++", "+") stays.
 */
export function plusJoinedKey(key: string, os: KeyOs): string | null {
  if (canonicalKey(key, os) !== null) return null;
  const dashed = key
    .trim()
    .split(/\s+/)
    .map((stroke) => stroke.replace(/\+(?!$)/g, '-'))
    .join(' ');
  return dashed !== key.trim() && canonicalKey(dashed, os) !== null ? dashed : null;
}

const MAC_KEY_SYMBOLS: Record<string, string> = {
  ArrowUp: '↑',
  ArrowDown: '↓',
  ArrowLeft: '←',
  ArrowRight: '→',
  Enter: '↩',
  Backspace: '⌫',
  Delete: '⌦',
  Escape: '⎋',
  Tab: '⇥',
  PageUp: '⇞',
  PageDown: '⇟',
  Home: '↖',
  End: '↘',
};

function keyLabel(key: string, os: KeyOs): string {
  if (os === 'macos' && MAC_KEY_SYMBOLS[key]) return MAC_KEY_SYMBOLS[key];
  if ([...key].length === 1) return key.toUpperCase();
  return key.replace(/^Arrow/, '');
}

/** What menus and lists show for a key string; "" when it does not parse. */
export function keyLabelFor(key: string, os: KeyOs): string {
  const strokes = parseChord(key, os);
  if (!strokes) return '';
  return strokes
    .map((s) => {
      if (os === 'macos') {
        return (
          (s.ctrl ? '⌃' : '') + (s.alt ? '⌥' : '') + (s.shift ? '⇧' : '') + (s.meta ? '⌘' : '') + keyLabel(s.key, os)
        );
      }
      const parts: string[] = [];
      if (s.ctrl) parts.push('Ctrl');
      if (s.alt) parts.push('Alt');
      if (s.shift) parts.push('Shift');
      if (s.meta) parts.push(os === 'windows' ? 'Win' : 'Super');
      parts.push(keyLabel(s.key, os));
      return parts.join('+');
    })
    .join(' ');
}

const ACCELERATOR_KEYS: Record<string, string> = {
  ArrowUp: 'Up',
  ArrowDown: 'Down',
  ArrowLeft: 'Left',
  ArrowRight: 'Right',
  Escape: 'Esc',
  '+': 'Plus',
  Space: 'Space',
  ' ': 'Space',
};

/** The native menu accelerator of a one-stroke key string, or undefined. */
export function acceleratorFor(key: string, os: KeyOs): string | undefined {
  const strokes = parseChord(key, os);
  if (!strokes || strokes.length !== 1) return undefined;
  const s = strokes[0];
  const parts: string[] = [];
  if (s.ctrl) parts.push(os === 'macos' ? 'Ctrl' : 'CmdOrCtrl');
  if (s.meta) parts.push(os === 'macos' ? 'CmdOrCtrl' : 'Super');
  if (s.alt) parts.push('Alt');
  if (s.shift) parts.push('Shift');
  parts.push(ACCELERATOR_KEYS[s.key] ?? ([...s.key].length === 1 ? s.key.toUpperCase() : s.key));
  return parts.join('+');
}

/** The part of a KeyboardEvent that stroke derivation reads. */
export interface KeyEventLike {
  key: string;
  code?: string;
  keyCode?: number;
  ctrlKey: boolean;
  altKey: boolean;
  shiftKey: boolean;
  metaKey: boolean;
  getModifierState?(key: string): boolean;
}

const LEGACY_CODE_CHARS: Record<number, string> = {
  59: ';',
  61: '=',
  173: '-',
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

const PHYSICAL_CODE_CHARS: Record<string, string> = {
  Minus: '-',
  Equal: '=',
  BracketLeft: '[',
  BracketRight: ']',
  Backslash: '\\',
  Semicolon: ';',
  Quote: "'",
  Comma: ',',
  Period: '.',
  Slash: '/',
  Backquote: '`',
};

/** The character printed on the physical key, independent of the keyboard layout. */
export function physicalKeyChar(event: KeyEventLike): string | undefined {
  const code = event.keyCode ?? 0;
  if (code) {
    if (code >= 48 && code <= 57) return String.fromCharCode(code);
    if (code >= 65 && code <= 90) return String.fromCharCode(code + 32);
    return LEGACY_CODE_CHARS[code];
  }
  const physical = event.code ?? '';
  let match = /^Key([A-Z])$/.exec(physical);
  if (match) return match[1].toLowerCase();
  match = /^Digit([0-9])$/.exec(physical);
  if (match) return match[1];
  return PHYSICAL_CODE_CHARS[physical];
}

function isPrintableChar(key: string): boolean {
  return [...key].length === 1 && key !== ' ' && !/\p{C}/u.test(key);
}

function isLatinLetter(ch: string): boolean {
  return /^\p{L}$/u.test(ch) && /\p{Script=Latin}/u.test(ch);
}

const PLAIN_IGNORED = new Set(['Shift', 'Control', 'Alt', 'Meta', 'CapsLock', 'Dead']);
const LAYOUT_IGNORED = new Set(['Shift', 'Control', 'Alt', 'AltGraph', 'Meta', 'OS', 'CapsLock', 'Fn']);

function strokeOf(event: KeyEventLike, key: string): string | null {
  if (key === '') return null;
  const name = normalizeKeyName(key === ' ' ? 'Space' : key);
  return formatStroke({
    ctrl: event.ctrlKey,
    alt: event.altKey,
    shift: event.shiftKey,
    meta: event.metaKey,
    key: name,
  });
}

export function plainStroke(event: KeyEventLike): string | null {
  if (PLAIN_IGNORED.has(event.key)) return null;
  let key = event.key;
  if (event.altKey) {
    const match = /^(?:Key([A-Z])|Digit([0-9]))$/.exec(event.code ?? '');
    if (match) key = match[1] ? match[1].toLowerCase() : match[2];
  }
  return strokeOf(event, key);
}

/**
 * The stroke of the physical key, for bindings that must work on any layout
 * (Ctrl plus the S key on a Cyrillic layout is still Ctrl-s). Only with Ctrl, Alt or Meta.
 */
export function layoutIndependentStroke(event: KeyEventLike): string | null {
  if (!(event.ctrlKey || event.altKey || event.metaKey)) return null;
  if (LAYOUT_IGNORED.has(event.key)) return null;
  let key = event.key;
  const printable = isPrintableChar(key);
  // A non-Latin character is replaced too, so that Ctrl on a Cyrillic or Greek layout reaches the Latin bindings.
  const replace =
    key === 'Dead' ||
    key === 'Unidentified' ||
    (printable && (event.shiftKey || event.altKey)) ||
    (printable && key.charCodeAt(0) > 127 && !isLatinLetter(key));
  if (replace) {
    let replaced: string | undefined;
    if (!event.altKey && printable && isLatinLetter(key)) {
      const lower = key.toLowerCase();
      if ([...lower].length === 1) replaced = lower;
      else {
        const base = lower.normalize('NFD').replace(/\p{M}/gu, '');
        if ([...base].length === 1) replaced = base;
      }
    }
    replaced ??= physicalKeyChar(event);
    if (replaced !== undefined) key = replaced;
  }
  if (key === 'Dead' || key === 'Unidentified' || key === 'Process' || key === '') return null;
  return strokeOf(event, key);
}

/** The plain stroke and, when it differs, the layout-independent one. */
export function strokesForEvent(event: KeyEventLike): string[] {
  const strokes: string[] = [];
  const plain = plainStroke(event);
  if (plain) strokes.push(plain);
  const independent = layoutIndependentStroke(event);
  if (independent && independent !== plain) strokes.push(independent);
  return strokes;
}

/** On Windows, Ctrl+Alt producing a character is AltGr typing and runs no binding. */
export function isAltGrEvent(event: KeyEventLike, os: KeyOs): boolean {
  if (os !== 'windows' || !event.ctrlKey || !event.altKey || event.metaKey) return false;
  if (!isPrintableChar(event.key)) return false;
  if (event.getModifierState?.('AltGraph')) return true;
  const physical = physicalKeyChar(event);
  if (physical === undefined) return true;
  if (event.key === physical) return false;
  if (event.shiftKey && !/^\p{L}$/u.test(event.key)) return false;
  return true;
}

/** The key names the editor's own keymap matching tries for an event, in our modifier order. */
export function editorMatchedStrokes(event: KeyEventLike, os: KeyOs): string[] {
  const name = event.key === ' ' ? 'Space' : event.key;
  const isChar = isPrintableChar(event.key);
  const mods = (shift: boolean, key: string) =>
    formatStroke({ ctrl: event.ctrlKey, alt: event.altKey, shift, meta: event.metaKey, key });
  const strokes = [mods(isChar ? false : event.shiftKey, name)];
  const base = event.keyCode ? physicalKeyChar({ ...event, code: undefined }) : undefined;
  const viaBase =
    isChar &&
    (event.altKey || event.metaKey || event.ctrlKey) &&
    !(os === 'windows' && event.ctrlKey && event.altKey) &&
    !(os === 'macos' && event.altKey && !event.ctrlKey && !event.metaKey);
  if (viaBase) {
    if (base !== undefined && base !== name) strokes.push(mods(event.shiftKey, base));
  } else if (isChar && event.shiftKey) {
    strokes.push(mods(true, name));
  }
  return strokes;
}
