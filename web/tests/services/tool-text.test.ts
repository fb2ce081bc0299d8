// @vitest-environment jsdom
import { undo, undoDepth } from '@codemirror/commands';
import { EditorSelection, StateEffect } from '@codemirror/state';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { App } from '../../src/services/app';
import { MemoryBackend } from '../../src/backend/memory/memory-backend';
import { clipboardHandler } from '../../src/services/clipboard/clipboard';
import { copyText, insertText } from '../../src/services/editor/tool-text';
import { openInView } from '../support/app-views';
import { mapStore } from '../support/memory-store';

const detachers: Array<() => void> = [];
afterEach(() => {
  while (detachers.length) detachers.pop()!();
  vi.restoreAllMocks();
});

function clipboard(writeText: (text: string) => Promise<void>) {
  Object.defineProperty(navigator, 'clipboard', { configurable: true, value: { writeText } });
}

describe('copyText', () => {
  it('answers true once the clipboard holds the text', async () => {
    let held = '';
    clipboard(async (text) => void (held = text));
    expect(await copyText('a\nb')).toBe(true);
    expect(held).toBe('a\nb');
  });

  it('answers false and logs when the clipboard refuses', async () => {
    const logged = vi.spyOn(console, 'error').mockImplementation(() => undefined);
    clipboard(() => Promise.reject(new Error('denied')));
    expect(await copyText('x')).toBe(false);
    expect(logged).toHaveBeenCalledWith('[vantorel] clipboard write failed', expect.any(Error));
  });
});

describe('insertText', () => {
  async function open(text: string) {
    const backend = new MemoryBackend({ store: mapStore() });
    const app = new App(backend, await backend.bootstrap());
    const shown = openInView(app, text);
    detachers.push(shown.detach);
    return { app, ...shown };
  }

  it('replaces every selected range as one undo step and keeps CR characters as text', async () => {
    const { app, view } = await open('one two three');
    view.dispatch({ selection: EditorSelection.create([EditorSelection.range(0, 3), EditorSelection.range(8, 13)]) });
    expect(insertText(app, 'x\r\ny')).toBe(true);
    expect(view.state.doc.toString()).toBe('x\r\ny two x\r\ny');
    expect(view.state.doc.lines).toBe(3);
    expect(undoDepth(view.state)).toBe(1);
    undo(view);
    expect(view.state.doc.toString()).toBe('one two three');
  });

  it('does nothing on a read-only document', async () => {
    const { app, doc, view } = await open('keep');
    doc.meta.readOnly = true;
    expect(insertText(app, 'x')).toBe(false);
    expect(view.state.doc.toString()).toBe('keep');
  });

  it('goes through the paste handling when asked to', async () => {
    const { app, view } = await open('ab');
    const handler = {
      copy: () => null,
      paste: (_: unknown, text: string) => ({ changes: { from: 0, insert: `<${text}>` } }),
    };
    view.dispatch({
      selection: EditorSelection.cursor(1),
      effects: StateEffect.appendConfig.of(clipboardHandler.of(handler)),
    });
    expect(insertText(app, 'p', { paste: true, focus: true })).toBe(true);
    expect(view.state.doc.toString()).toBe('<p>ab');
    expect(insertText(app, 'q')).toBe(true);
    expect(view.state.doc.toString()).toBe('<p>aqb');
  });
});
