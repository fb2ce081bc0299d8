// @vitest-environment jsdom
import { undo } from '@codemirror/commands';
import { EditorState, StateEffect, type Extension } from '@codemirror/state';
import { EditorView } from '@codemirror/view';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { App } from '../../src/services/app';
import { MemoryBackend } from '../../src/backend/memory/memory-backend';
import { registerEditorCommands } from '../../src/features/editorcommands';
import { registerLineOps } from '../../src/features/lineops/register';
import { EndOfFileTest } from '../../src/features/macros/playback';
import { registerMacros } from '../../src/features/macros/register';
import { mapStore } from '../support/memory-store';

const detachers: Array<() => void> = [];
afterEach(() => {
  while (detachers.length) detachers.pop()!();
  vi.restoreAllMocks();
});

async function setup(text: string, extension?: Extension) {
  const backend = new MemoryBackend({ store: mapStore() });
  const app = new App(backend, await backend.bootstrap());
  app.context.set('editorWritable', () => app.docs.active()?.isReadOnly() === false);
  app.context.set('hasDocument', () => app.docs.active() !== null);
  app.context.set('editorFocus', true);
  registerEditorCommands(app);
  registerLineOps(app);
  const macros = registerMacros(app);
  if (extension) app.editor.registerExtension(extension);
  const doc = app.docs.newDocument('main', text);
  const parent = document.createElement('div');
  document.body.append(parent);
  detachers.push(app.views.attach('main', parent, doc, doc.primary));
  const view = app.views.view('main')!;
  return { app, macros, view, backend };
}

/** Types the way the editor does: the input handlers first, else a plain replacement. */
function type(view: EditorView, text: string) {
  const { from, to } = view.state.selection.main;
  for (const handler of view.state.facet(EditorView.inputHandler)) {
    if (handler(view, from, to, text, () => view.state.update(view.state.replaceSelection(text)))) return;
  }
  view.dispatch(view.state.replaceSelection(text), { userEvent: 'input.type' });
}

describe('recording', () => {
  it('records typed abc, Enter and Upper Case, and nothing that Upper Case runs itself', async () => {
    const { app, macros, view } = await setup('');
    await app.commands.execute('macro.startRecording');
    for (const ch of 'abc') type(view, ch);
    app.commands.executeSync('editor.insertNewlineAndIndent', undefined, 'key');
    view.dispatch({ selection: { anchor: 0, head: 3 } });
    await app.commands.execute('edit.upperCase', undefined, 'menu');
    await app.commands.execute('macro.stopRecording');
    expect(macros.current()).toEqual([
      { type: 'text', text: 'abc' },
      { type: 'command', id: 'editor.insertNewlineAndIndent' },
      { type: 'command', id: 'edit.upperCase' },
    ]);
  });

  it.each([
    [
      'a paste becomes its text',
      (view: EditorView) => view.dispatch(view.state.replaceSelection('pasted'), { userEvent: 'input.paste' }),
      [{ type: 'text', text: 'pasted' }],
    ],
    [
      'a cut without a selection becomes Delete Line',
      (view: EditorView) => view.dispatch({ changes: { from: 0, to: 4 }, userEvent: 'delete.cut' }),
      [{ type: 'command', id: 'editor.deleteLine' }],
    ],
    [
      'a cut of a selection becomes Cut',
      (view: EditorView) => {
        view.dispatch({ selection: { anchor: 0, head: 2 } });
        view.dispatch({ changes: { from: 0, to: 2 }, userEvent: 'delete.cut' });
      },
      [{ type: 'command', id: 'edit.cut' }],
    ],
    [
      'typing after another change starts a new run',
      (view: EditorView) => {
        type(view, 'x');
        view.dispatch({ changes: { from: 0, insert: '#' } });
        type(view, 'y');
      },
      [
        { type: 'text', text: 'x' },
        { type: 'text', text: 'y' },
      ],
    ],
    [
      'composition splices the run',
      (view: EditorView) => {
        type(view, 'ab');
        type(view, 'c');
      },
      [{ type: 'text', text: 'abc' }],
    ],
  ])('%s', async (_name, act, expected) => {
    const { app, macros, view } = await setup('one\ntwo\n');
    await app.commands.execute('macro.startRecording');
    act(view);
    await app.commands.execute('macro.stopRecording');
    expect(macros.current()).toEqual(expected);
  });

  it('skips commands run by a playback, plugins, macro commands, paste and cut', async () => {
    const { app, macros } = await setup('x');
    await app.commands.execute('macro.startRecording');
    app.commands.executeSync('editor.selectAll', undefined, 'macro');
    app.commands.executeSync('editor.selectAll', undefined, 'plugin');
    app.commands.executeSync('editor.selectAll', { n: 1 }, 'key');
    await app.commands.execute('macro.stopRecording');
    expect(macros.current()).toEqual([{ type: 'command', id: 'editor.selectAll', args: { n: 1 } }]);
  });
});

describe('playback', () => {
  it('to the end of the file edits lines 2 to 10, then the last line again, and stops', async () => {
    const { app, macros, view } = await setup(Array.from({ length: 10 }, (_, i) => `l${i + 1}`).join('\n'));
    // Moves by the document alone: the test page has no layout for the editor's own line moves.
    app.commands.register({
      id: 'test.lineDown',
      title: 'Line down',
      run: () => {
        const line = view.state.doc.lineAt(view.state.selection.main.head);
        if (line.number < view.state.doc.lines)
          view.dispatch({ selection: { anchor: view.state.doc.line(line.number + 1).from } });
      },
    });
    view.dispatch({ selection: { anchor: 0 } });
    const ok = await macros.play(
      [
        { type: 'command', id: 'test.lineDown' },
        { type: 'text', text: '*' },
      ],
      { untilEof: true },
    );
    expect(ok).toBe(true);
    expect(view.state.doc.toString()).toBe(
      ['l1', '*l2', '*l3', '*l4', '*l5', '*l6', '*l7', '*l8', '*l9', '**l10'].join('\n'),
    );
  });

  it('a macro that neither moves nor removes lines stops after one run without a message', async () => {
    const { app, macros, view } = await setup('a\nb\nc');
    const warn = vi.spyOn(app.notifications, 'warn');
    expect(await macros.play([{ type: 'text', text: 'x' }], { untilEof: true })).toBe(true);
    expect(view.state.doc.toString()).toBe('xa\nb\nc');
    expect(warn).not.toHaveBeenCalled();
  });

  it.each([
    // [line, count] per run after the start, expected verdict of the last run
    ['unchanged on the last line', [9, 10], [[9, 10]], 'finished'],
    ['unchanged elsewhere', [3, 10], [[3, 10]], 'stalled'],
    [
      'moving down',
      [0, 10],
      [
        [1, 10],
        [2, 10],
      ],
      null,
    ],
    [
      'deleting the current line from the top',
      [0, 3],
      [
        [0, 2],
        [0, 1],
      ],
      null,
    ],
    ['lines removed and the cursor moved up onto the last line', [5, 10], [[4, 5]], 'finished'],
    ['the count grew', [0, 3], [[1, 4]], 'stalled'],
  ])('the end-of-file test: %s', (_name, [line, count], runs, verdict) => {
    const test = new EndOfFileTest(line as number, count as number);
    let last: string | null = null;
    for (const [l, c] of runs as number[][]) last = test.next(l, c);
    expect(last).toBe(verdict);
  });

  // 1,200 changes outrun the history's depth of 1,000 events, so without the folds the start would
  // be lost; they cross the 500-change fold twice, the second time onto a folded change, and leave
  // a rest for the last fold. The time of long playbacks is the benchmark's
  // (bench/macro-playback.mjs), since every step redraws jsdom's editor here.
  it('plays a 300-step typing macro 4 times, folded every 500 changes, as one undo step', async () => {
    const { macros, view } = await setup('start\n');
    view.dispatch({ selection: { anchor: 0 } });
    type(view, '#');
    // Short words, as typed prose: one long word would make every keystroke rescan all of it for
    // matches of the word at the cursor, which is not what this checks.
    const letter = (i: number) => (i % 8 === 7 ? ' ' : String.fromCharCode(97 + (i % 26)));
    const steps = Array.from({ length: 300 }, (_, i) => ({ type: 'text' as const, text: letter(i) }));
    expect(await macros.play(steps, { times: 4 })).toBe(true);
    expect(view.state.doc.length).toBe('#start\n'.length + 1_200);
    undo(view);
    expect(view.state.doc.toString()).toBe('#start\n');
    undo(view);
    expect(view.state.doc.toString()).toBe('start\n');
  }, 120_000);

  const marked = StateEffect.define<null>();
  it.each<[string, Extension | undefined, string[]]>([
    ['folds the playback into one undo step', undefined, ['#start\n', 'start\n']],
    [
      'leaves the single steps when an extender adds effects to the changes',
      EditorState.transactionExtender.of((tr) => (tr.docChanged ? { effects: marked.of(null) } : null)),
      ['#xystart\n', '#xstart\n', '#start\n'],
    ],
  ])('%s', async (_, extension, afterUndos) => {
    const { macros, view } = await setup('start\n', extension);
    view.dispatch({ selection: { anchor: 0 } });
    type(view, '#');
    expect(
      await macros.play(
        [
          { type: 'text', text: 'x' },
          { type: 'text', text: 'y' },
          { type: 'text', text: 'z' },
        ],
        {},
      ),
    ).toBe(true);
    expect(view.state.doc.toString()).toBe('#xyzstart\n');
    const seen = afterUndos.map(() => {
      undo(view);
      return view.state.doc.toString();
    });
    expect(seen).toEqual(afterUndos);
  });

  it.each([
    [[{ type: 'command', id: 'no.such' }], 'Macro stopped at step 1: the command “no.such” does not exist.'],
    [
      [
        { type: 'text', text: 'a' },
        { type: 'command', id: 'edit.upperCase' },
      ],
      null,
    ],
  ])('reports a failed step: %j', async (steps, message) => {
    const { app, macros } = await setup('abc');
    const error = vi.spyOn(app.notifications, 'error');
    const ok = await macros.play(steps as never, {});
    expect(ok).toBe(message === null);
    if (message) expect(error).toHaveBeenCalledWith(message);
  });
});
