// @vitest-environment jsdom
import { describe, expect, it, vi } from 'vitest';
import { CommandRegistry, type Command } from '../../src/services/commands/commands';
import { ContextKeyService } from '../../src/services/context/context-keys';
import { KeybindingService, type UserKeybinding } from '../../src/services/keybindings/keybindings';
import {
  acceleratorFor,
  canonicalKey,
  isAltGrEvent,
  keyLabelFor,
  plusJoinedKey,
  strokesForEvent,
  type KeyEventLike,
  type KeyOs,
} from '../../src/services/keybindings/keys';

describe('key strings', () => {
  it.each([
    ['Mod-s', 'linux', 'Ctrl-s'],
    ['Mod-s', 'macos', 'Meta-s'],
    ['Mod-s', 'windows', 'Ctrl-s'],
    ['Shift-Ctrl-K', 'linux', 'Ctrl-Shift-k'],
    ['ctrl-shift-k', 'linux', 'Ctrl-Shift-k'],
    ['m-a-s-c-X', 'linux', 'Ctrl-Alt-Shift-Meta-x'],
    ['Cmd-Option-Control-z', 'macos', 'Ctrl-Alt-Meta-z'],
    ['Ctrl--', 'linux', 'Ctrl--'],
    ['-', 'linux', '-'],
    ['Ctrl-plus', 'linux', 'Ctrl-+'],
    ['Ctrl-minus', 'linux', 'Ctrl--'],
    ['esc', 'linux', 'Escape'],
    ['Return', 'linux', 'Enter'],
    ['alt-up', 'linux', 'Alt-ArrowUp'],
    ['del', 'linux', 'Delete'],
    ['f5', 'linux', 'F5'],
    ['Shift-f12', 'linux', 'Shift-F12'],
    ['ctrl-space', 'linux', 'Ctrl-Space'],
    ['Ctrl-k  Ctrl-C', 'linux', 'Ctrl-k Ctrl-c'],
    ['Ctrl-MediaPlay', 'linux', 'Ctrl-MediaPlay'],
    ['ctrl-contextmenu', 'linux', 'Ctrl-ContextMenu'],
    ['F24', 'linux', 'F24'],
    ['Hyper-k', 'linux', null],
    // Names no key press gives never fire: "+" is not a separator, and a word is not a key.
    ['Ctrl+Alt+W', 'linux', null],
    ['Ctrl-Alt+W', 'linux', null],
    ['Ctrl-Wrap', 'linux', null],
    ['Ctrl-F25', 'linux', null],
    ['Ctrl-Unidentified', 'linux', null],
    ['Ctrl-k Ctrl+c', 'linux', null],
    ['Ctrl-+', 'linux', 'Ctrl-+'],
    ['+', 'linux', '+'],
    ['Ctrl-', 'linux', 'Ctrl--'],
    ['', 'linux', null],
  ] as const)('%s on %s is %s', (key, os, expected) => {
    expect(canonicalKey(key, os)).toBe(expected);
  });

  it.each([
    ['Ctrl+Alt+W', 'Ctrl-Alt-W'],
    ['ctrl+shift++', 'ctrl-shift-+'],
    ['Ctrl+k Ctrl+c', 'Ctrl-k Ctrl-c'],
    ['Ctrl-Alt-W', null],
    ['Ctrl+Wrap', null],
    ['+', null],
  ] as const)('%s joined with "-" is %s', (key, expected) => {
    expect(plusJoinedKey(key, 'linux')).toBe(expected);
  });

  it.each([
    ['Ctrl-Shift-k', 'linux', 'Ctrl+Shift+K'],
    ['Meta-k', 'linux', 'Super+K'],
    ['Meta-k', 'windows', 'Win+K'],
    ['Ctrl-Alt-ArrowUp', 'linux', 'Ctrl+Alt+Up'],
    ['Ctrl-k Ctrl-c', 'linux', 'Ctrl+K Ctrl+C'],
    ['Ctrl-Space', 'linux', 'Ctrl+Space'],
    ['Ctrl-Alt-Shift-Meta-Enter', 'macos', '⌃⌥⇧⌘↩'],
    ['Mod-ArrowLeft', 'macos', '⌘←'],
    ['Mod-Space', 'macos', '⌘Space'],
  ] as const)('label of %s on %s is %s', (key, os, expected) => {
    expect(keyLabelFor(key, os)).toBe(expected);
  });

  it.each([
    ['Ctrl-s', 'linux', 'CmdOrCtrl+S'],
    ['Meta-s', 'linux', 'Super+S'],
    ['Ctrl-s', 'macos', 'Ctrl+S'],
    ['Mod-s', 'macos', 'CmdOrCtrl+S'],
    ['Ctrl-Shift-+', 'linux', 'CmdOrCtrl+Shift+Plus'],
    ['Alt-Escape', 'linux', 'Alt+Esc'],
    ['Ctrl-ArrowDown', 'linux', 'CmdOrCtrl+Down'],
    ['F11', 'linux', 'F11'],
    ['Ctrl-k Ctrl-c', 'linux', undefined],
  ] as const)('accelerator of %s on %s is %s', (key, os, expected) => {
    expect(acceleratorFor(key, os)).toBe(expected);
  });
});

function ev(partial: Partial<KeyEventLike> & { key: string }): KeyEventLike {
  return { ctrlKey: false, altKey: false, shiftKey: false, metaKey: false, ...partial };
}

describe('key events to strokes', () => {
  it.each([
    ['plain letter', ev({ key: 'a', code: 'KeyA', keyCode: 65 }), ['a']],
    ['modifier alone', ev({ key: 'Control', ctrlKey: true, keyCode: 17 }), []],
    ['Ctrl-Shift-K', ev({ key: 'K', code: 'KeyK', keyCode: 75, ctrlKey: true, shiftKey: true }), ['Ctrl-Shift-k']],
    ['Cyrillic Ctrl-S', ev({ key: 'ы', code: 'KeyS', keyCode: 83, ctrlKey: true }), ['Ctrl-ы', 'Ctrl-s']],
    ['Cyrillic without key code', ev({ key: 'ы', code: 'KeyS', ctrlKey: true }), ['Ctrl-ы', 'Ctrl-s']],
    [
      'Ctrl-Shift-1 typing !',
      ev({ key: '!', code: 'Digit1', keyCode: 49, ctrlKey: true, shiftKey: true }),
      ['Ctrl-Shift-!', 'Ctrl-Shift-1'],
    ],
    ['mac Alt-s typing ß', ev({ key: 'ß', code: 'KeyS', keyCode: 83, altKey: true }), ['Alt-s']],
    ['Ctrl-Shift-É', ev({ key: 'É', code: 'Digit2', keyCode: 50, ctrlKey: true, shiftKey: true }), ['Ctrl-Shift-é']],
    ['space', ev({ key: ' ', code: 'Space', keyCode: 32, ctrlKey: true }), ['Ctrl-Space']],
    ['dead key with Ctrl', ev({ key: 'Dead', code: 'BracketLeft', keyCode: 219, ctrlKey: true }), ['Ctrl-[']],
    ['F5', ev({ key: 'F5', code: 'F5', keyCode: 116 }), ['F5']],
  ])('%s', (_, event, expected) => {
    expect(strokesForEvent(event)).toEqual(expected);
  });

  it('treats Ctrl+Alt typing on Windows as AltGr only', () => {
    const altGrAt = ev({ key: '@', code: 'KeyQ', keyCode: 81, ctrlKey: true, altKey: true });
    expect(isAltGrEvent(altGrAt, 'windows')).toBe(true);
    expect(isAltGrEvent(altGrAt, 'linux')).toBe(false);
    const ctrlAltQ = ev({ key: 'q', code: 'KeyQ', keyCode: 81, ctrlKey: true, altKey: true });
    expect(isAltGrEvent(ctrlAltQ, 'windows')).toBe(false);
    const reported = ev({
      key: 'q',
      code: 'KeyQ',
      keyCode: 81,
      ctrlKey: true,
      altKey: true,
      getModifierState: (k) => k === 'AltGraph',
    });
    expect(isAltGrEvent(reported, 'windows')).toBe(true);
  });
});

function setup(os: KeyOs = 'linux', commandList: Command[] = []) {
  const context = new ContextKeyService();
  const commands = new CommandRegistry(context.lookup);
  const keybindings = new KeybindingService(commands, context.lookup, os);
  const ran: string[] = [];
  const cmd = (id: string, keys: Command['keys'], extra: Partial<Command> = {}): Command => ({
    id,
    title: id,
    keys,
    run: (args: unknown) => {
      ran.push(args === undefined ? id : `${id}:${JSON.stringify(args)}`);
    },
    ...extra,
  });
  for (const c of commandList) commands.register(c);
  return { context, commands, keybindings, ran, cmd };
}

describe('binding resolution', () => {
  it('takes the platform field, canonicalises and skips bad keys with a log', () => {
    const { commands, keybindings, cmd } = setup('linux');
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => {});
    commands.register(
      cmd('file.save', [
        { key: 'Mod-s' },
        { key: 'Hyper-s' },
        { key: 'Mod-Alt-s', linux: 'Shift-Ctrl-S', mac: 'Cmd-Option-s' },
        { key: 'F2', linux: '' },
      ]),
    );
    expect(keybindings.defaultKeysFor('file.save').map((b) => b.key)).toEqual(['Ctrl-s', 'Ctrl-Shift-s']);
    expect(warn).toHaveBeenCalledWith('[vantorel] bad key "Hyper-s" for file.save');
    warn.mockRestore();
  });

  const defaults = (c: ReturnType<typeof setup>) => {
    c.commands.register(c.cmd('file.save', [{ key: 'Mod-s' }, { key: 'F12' }]));
    c.commands.register(c.cmd('file.open', [{ key: 'Mod-o' }]));
  };

  it.each<[string, UserKeybinding[], Record<string, string | undefined>]>([
    ['no user bindings', [], { 'Ctrl-s': 'file.save', F12: 'file.save', 'Ctrl-o': 'file.open' }],
    [
      'removing all keys of a command',
      [{ command: '-file.save' }],
      { 'Ctrl-s': undefined, F12: undefined, 'Ctrl-o': 'file.open' },
    ],
    ['removing one key', [{ key: 'ctrl-S', command: '-file.save' }], { 'Ctrl-s': undefined, F12: 'file.save' }],
    ['a user binding on a default key wins', [{ key: 'Ctrl-s', command: 'file.open' }], { 'Ctrl-s': 'file.open' }],
    [
      'a later user binding wins',
      [
        { key: 'Ctrl-s', command: 'file.open' },
        { key: 'Ctrl-s', command: 'file.save', args: { x: 1 } },
      ],
      { 'Ctrl-s': 'file.save:{"x":1}' },
    ],
    [
      'a user binding whose when fails falls back to the default',
      [{ key: 'Ctrl-s', command: 'file.open', when: 'nope' }],
      { 'Ctrl-s': 'file.save' },
    ],
  ])('%s', (_, user, expected) => {
    const c = setup();
    defaults(c);
    c.keybindings.setUserBindings(user);
    for (const [stroke, want] of Object.entries(expected)) {
      c.ran.length = 0;
      const handled = c.keybindings.runStroke(stroke);
      expect(handled).toBe(want !== undefined);
      expect(c.ran).toEqual(want === undefined ? [] : [want]);
    }
  });

  it('lets the next binding run when a command declines', () => {
    const c = setup();
    c.commands.register(c.cmd('a', [{ key: 'Ctrl-e' }]));
    c.commands.register({ id: 'b', title: 'b', keys: [{ key: 'Ctrl-e' }], run: () => false });
    expect(c.keybindings.runStroke('Ctrl-e')).toBe(true);
    expect(c.ran).toEqual(['a']);
  });

  it('drops bindings of removed commands and brings them back on re-registration', () => {
    const c = setup();
    const reg = c.commands.register(c.cmd('a', [{ key: 'Ctrl-e' }]));
    expect(c.keybindings.labelFor('a')).toBe('Ctrl+E');
    reg.dispose();
    expect(c.keybindings.all()).toEqual([]);
    c.commands.register(c.cmd('a', [{ key: 'Ctrl-e' }]));
    expect(c.keybindings.keysFor('a').map((b) => b.key)).toEqual(['Ctrl-e']);
  });

  it('orders keysFor as user bindings latest first, then defaults', () => {
    const c = setup();
    c.commands.register(c.cmd('a', [{ key: 'Ctrl-1' }, { key: 'Ctrl-2' }]));
    c.keybindings.setUserBindings([
      { key: 'Ctrl-3', command: 'a' },
      { key: 'Ctrl-4', command: 'a' },
    ]);
    c.keybindings.setExtraBindings('macros', [{ key: 'Ctrl-5', command: 'a' }]);
    expect(c.keybindings.keysFor('a').map((b) => `${b.key}/${b.source}`)).toEqual([
      'Ctrl-4/user',
      'Ctrl-3/user',
      'Ctrl-5/user',
      'Ctrl-1/default',
      'Ctrl-2/default',
    ]);
    expect(c.keybindings.labelFor('a')).toBe('Ctrl+4');
    expect(c.keybindings.acceleratorFor('a')).toBe('CmdOrCtrl+4');
  });

  it('announces once per batch and rebuilds only when asked', async () => {
    const c = setup();
    const fired = vi.fn();
    await Promise.resolve();
    c.keybindings.onDidChange(fired);
    // Each rebuild reads every command's keys: count the reads of one.
    let reads = 0;
    const watched = c.cmd('watched', [{ key: 'F7' }]);
    const keys = watched.keys;
    Object.defineProperty(watched, 'keys', { get: () => (reads++, keys) });
    c.commands.register(watched);
    for (let i = 0; i < 500; i++) c.commands.register(c.cmd(`cmd.${i}`, [{ key: `Ctrl-Alt-${i % 10}` }]));
    expect(fired).not.toHaveBeenCalled();
    await Promise.resolve();
    expect(fired).toHaveBeenCalledTimes(1);
    expect(reads).toBe(0);
    const keymap = c.keybindings.editorKeymap();
    expect(c.keybindings.all()).toHaveLength(501);
    expect(reads).toBe(1);
    // The editor keymap is kept until the bindings change, and built anew after.
    expect(c.keybindings.editorKeymap()).toBe(keymap);
    c.commands.register(c.cmd('later', [{ key: 'F8' }]));
    expect(c.keybindings.editorKeymap()).not.toBe(keymap);
    expect(reads).toBe(2);
    await Promise.resolve();
    expect(fired).toHaveBeenCalledTimes(2);
    c.keybindings.setExtraBindings('run', []);
    c.keybindings.setExtraBindings('run', [{ key: 'F9', command: 'cmd.1' }]);
    await Promise.resolve();
    c.keybindings.setExtraBindings('run', [{ key: 'F9', command: 'cmd.1' }]);
    await Promise.resolve();
    expect(fired).toHaveBeenCalledTimes(3);
    // A query right after a change sees the new state without waiting.
    c.commands.register(c.cmd('late', [{ key: 'F3' }]));
    expect(c.keybindings.keysFor('late')).toHaveLength(1);
  });

  it('reports conflicts except between two defaults that both have when-clauses', () => {
    const c = setup();
    c.commands.register(
      c.cmd('a', [{ key: 'Ctrl-1', when: 'x' }, { key: 'Ctrl-2' }, { key: 'Ctrl-3', args: { n: 1 } }]),
    );
    c.commands.register(
      c.cmd('b', [
        { key: 'Ctrl-1', when: 'y' },
        { key: 'Ctrl-2', when: 'y' },
      ]),
    );
    c.commands.register(c.cmd('c', [{ key: 'Ctrl-3', args: { n: 1 } }]));
    c.keybindings.setUserBindings([
      { key: 'Ctrl-4', command: 'a', args: { n: 1 } },
      { key: 'Ctrl-4', command: 'a', args: { n: 2 } },
      { key: 'Ctrl-5', command: 'a' },
      { key: 'Ctrl-5', command: 'a' },
    ]);
    expect([...c.keybindings.conflicts().keys()].sort()).toEqual(['Ctrl-2', 'Ctrl-3', 'Ctrl-4']);
  });
});

describe('global key handler', () => {
  function fire(target: Element, init: KeyboardEventInit) {
    const event = new KeyboardEvent('keydown', { bubbles: true, cancelable: true, ...init });
    target.dispatchEvent(event);
    return event;
  }

  it('runs letters only outside text fields and respects key scopes', () => {
    const c = setup();
    c.commands.register(c.cmd('letter', [{ key: 'x' }]));
    c.commands.register(c.cmd('save', [{ key: 'Ctrl-s' }]));
    c.commands.register(c.cmd('help', [{ key: 'F1' }]));
    document.body.innerHTML =
      '<input id="field"><div id="plain" tabindex="0"></div><div id="term"><span id="inner"></span></div><div class="cm-editor"><i id="ed"></i></div>';
    const handler = c.keybindings.handleGlobalKeydown;
    document.addEventListener('keydown', handler);
    const $ = (id: string) => document.getElementById(id)!;
    try {
      expect(fire($('field'), { key: 'x', code: 'KeyX' }).defaultPrevented).toBe(false);
      expect(fire($('field'), { key: 's', code: 'KeyS', ctrlKey: true }).defaultPrevented).toBe(true);
      expect(fire($('field'), { key: 'F1', code: 'F1' }).defaultPrevented).toBe(true);
      expect(fire($('plain'), { key: 'x', code: 'KeyX' }).defaultPrevented).toBe(true);
      expect(fire($('ed'), { key: 's', code: 'KeyS', ctrlKey: true }).defaultPrevented).toBe(false);
      expect(c.ran).toEqual(['save', 'help', 'letter']);
      const scope = c.keybindings.addKeyScope({
        contains: (el) => $('term').contains(el),
        allows: (b) => b.command === 'help',
      });
      expect(fire($('inner'), { key: 's', code: 'KeyS', ctrlKey: true }).defaultPrevented).toBe(false);
      expect(fire($('inner'), { key: 'F1', code: 'F1' }).defaultPrevented).toBe(true);
      scope.dispose();
      expect(fire($('inner'), { key: 's', code: 'KeyS', ctrlKey: true }).defaultPrevented).toBe(true);
      expect(
        c.keybindings.bindingFor(new KeyboardEvent('keydown', { key: 'ы', code: 'KeyS', ctrlKey: true }))?.command,
      ).toBe('save');
    } finally {
      document.removeEventListener('keydown', handler);
    }
  });

  it('answers the binding a scope lets through when a later one on the same key is not', () => {
    const c = setup();
    c.commands.register(c.cmd('shared', [{ key: 'Ctrl-k' }]));
    c.commands.register(c.cmd('later', [{ key: 'Ctrl-k' }]));
    const event = ev({ key: 'k', code: 'KeyK', ctrlKey: true });
    expect(c.keybindings.bindingFor(event)?.command).toBe('later');
    expect(c.keybindings.bindingFor(event, (b) => b.command === 'shared')?.command).toBe('shared');
    expect(c.keybindings.bindingFor(event, () => false)).toBeUndefined();
  });
});
