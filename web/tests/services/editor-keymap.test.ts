// @vitest-environment jsdom
import { EditorState } from '@codemirror/state';
import { EditorView } from '@codemirror/view';
import { describe, expect, it, vi } from 'vitest';
import { CommandRegistry } from '../../src/services/commands/commands';
import { ContextKeyService } from '../../src/services/context/context-keys';
import { KeybindingService } from '../../src/services/keybindings/keybindings';

function setup() {
  const context = new ContextKeyService();
  const commands = new CommandRegistry(context.lookup);
  const keybindings = new KeybindingService(commands, context.lookup, 'linux');
  const ran: string[] = [];
  const add = (id: string, key: string) =>
    commands.register({ id, title: id, keys: [{ key }], run: () => void ran.push(id) });
  return { commands, keybindings, ran, add };
}

function press(view: EditorView, init: KeyboardEventInit) {
  const event = new KeyboardEvent('keydown', { bubbles: true, cancelable: true, ...init });
  view.contentDOM.dispatchEvent(event);
  return event;
}

describe('editor keymap', () => {
  it('runs bindings inside the editor, also by the physical key on a non-Latin layout', () => {
    const { keybindings, ran, add } = setup();
    add('file.save', 'Mod-s');
    add('edit.upper', 'Ctrl-Shift-u');
    const view = new EditorView({
      state: EditorState.create({ extensions: keybindings.editorKeymap() }),
      parent: document.body,
    });
    try {
      expect(press(view, { key: 's', code: 'KeyS', keyCode: 83, ctrlKey: true }).defaultPrevented).toBe(true);
      expect(press(view, { key: 'ы', code: 'KeyS', keyCode: 83, ctrlKey: true }).defaultPrevented).toBe(true);
      // Without a legacy key code only the layout fallback finds the physical key.
      expect(press(view, { key: 'ы', code: 'KeyS', ctrlKey: true }).defaultPrevented).toBe(true);
      press(view, { key: 'U', code: 'KeyU', keyCode: 85, ctrlKey: true, shiftKey: true });
      expect(press(view, { key: 'x', code: 'KeyX', keyCode: 88, ctrlKey: true }).defaultPrevented).toBe(false);
      expect(ran).toEqual(['file.save', 'file.save', 'file.save', 'edit.upper']);
    } finally {
      view.destroy();
    }
  });

  it('keeps a single stroke and skips a chord that starts with it', () => {
    const { keybindings, add } = setup();
    add('a', 'Ctrl-k');
    add('b', 'Ctrl-k Ctrl-c');
    add('c', 'Ctrl-j Ctrl-c');
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => {});
    expect(() => EditorState.create({ extensions: keybindings.editorKeymap() })).not.toThrow();
    expect(warn).toHaveBeenCalledTimes(1);
    warn.mockRestore();
  });
});
