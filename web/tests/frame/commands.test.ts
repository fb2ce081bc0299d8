// @vitest-environment jsdom
import { EditorSelection, EditorState } from '@codemirror/state';
import { afterEach, describe, expect, test, vi } from 'vitest';
import { lineBreakOf } from '../../src/services/documents/format';
import { clipboardText, onCopy } from '../../src/services/clipboard/clipboard';
import { registerEdit } from '../../src/features/clipboard/register';
import { registerFileCommands } from '../../src/features/file/register';
import { shouldBlockSaveKey } from '../../src/features/file/save-keys';
import { registerSplit } from '../../src/features/split/register';
import { registerView, showMenuBar } from '../../src/features/viewtoggles/register';
import { registerFrameContextKeys } from '../../src/features/window/context-keys';
import { registerWorkbench } from '../../src/features/window/register';
import { menuContext } from '../../src/frame/menubar/menu-context';
import { frameServices, runFromFrame } from '../../src/frame/frame-services';
import { failureShown } from '../../src/services/commands/commands';
import { scriptDialogs } from '../support/dialogs';
import type { FakeDocument } from '../support/fake-docs';
import { makeFrameApp, type TestFrameApp } from '../support/frame-app';

async function setup(files: Record<string, string> = {}): Promise<TestFrameApp> {
  const app = await makeFrameApp({ files });
  registerFrameContextKeys(app);
  registerFileCommands(app);
  registerEdit(app);
  registerView(app);
  registerWorkbench(app);
  registerSplit(app);
  return app;
}

const titles = (app: TestFrameApp, pane: 'main' | 'sub' = 'main') =>
  app.docs.state.get().panes[pane].tabs.map((id) => app.docs.title(app.docs.get(id)!));

afterEach(() => vi.restoreAllMocks());

describe('context keys', () => {
  test('the frame keys follow the documents, panes and dialogs', async () => {
    const app = await setup();
    const key = (name: string) => app.context.get(name);
    expect([
      key('hasDocument'),
      key('docCount'),
      key('editorWritable'),
      key('hasSubView'),
      key('isDesktop'),
      key('nativeMenu'),
    ]).toEqual([false, 0, false, false, false, false]);
    const doc = app.docs.newDocument('main', 'abc');
    app.docs.newDocument('sub');
    expect([
      key('hasDocument'),
      key('docCount'),
      key('hasSubView'),
      key('activePane'),
      key('isUntitled'),
      key('hasFilePath'),
    ]).toEqual([true, 2, true, 'sub', true, false]);
    app.docs.activate(doc);
    app.docs.setReadOnly(doc, true);
    expect([key('editorReadOnly'), key('editorWritable'), key('hasSelection')]).toEqual([true, false, false]);
    expect(key('dialogOpen')).toBe(false);
    scriptDialogs(app.dialogs);
    void app.dialogs.message({ title: 't', message: 'm', buttons: [], cancelId: 'x' });
    expect(key('dialogOpen')).toBe(true);
  });
});

describe('large-file context keys', () => {
  test("follow the active document's mode and turn Word Wrap off where the editor cannot wrap", async () => {
    const app = await setup();
    const docs = {
      plain: app.docs.newDocument('main', 'small'),
      restricted: app.docs.newDocument('main', 'big'),
      paged: app.docs.newDocument('main', ''),
    };
    docs.restricted.largeFile = { mode: 'restricted', size: 30 << 20 };
    docs.paged.largeFile = { mode: 'paged', size: 80 << 20 };
    const cases: Array<[keyof typeof docs, boolean, boolean]> = [
      ['restricted', true, false],
      ['plain', false, false],
      ['paged', false, true],
      ['restricted', true, false],
    ];
    for (const [name, largeFile, paged] of cases) {
      app.docs.activate(docs[name]);
      expect([app.context.get('largeFile'), app.context.get('pagedDocument')], name).toEqual([largeFile, paged]);
      expect(app.commands.isEnabled('view.toggleWordWrap'), name).toBe(!largeFile && !paged);
    }
    // "Enable All Features" clears the mode; the key follows without a switch.
    docs.restricted.largeFile = null;
    expect([app.context.get('largeFile'), app.commands.isEnabled('view.toggleWordWrap')]).toEqual([false, true]);
  });
});

describe('tab and window commands', () => {
  test('goToTab: 12 goes to the last tab, 0 and fractions do nothing', async () => {
    const app = await setup();
    for (let i = 0; i < 4; i++) app.docs.newDocument('main');
    app.docs.activate(app.docs.all()[1]!);
    const active = () => app.docs.title(app.docs.active()!);
    await app.commands.execute('window.goToTab', { index: 12 });
    expect(active()).toBe('new 4');
    await app.commands.execute('window.goToTab', { index: 0 });
    await app.commands.execute('window.goToTab', { index: 1.5 });
    expect(active()).toBe('new 4');
    await app.commands.execute('window.goToTab', { index: 2 });
    expect(active()).toBe('new 2');
  });

  test('next and previous wrap; moving a tab stops at the ends', async () => {
    const app = await setup();
    for (let i = 0; i < 3; i++) app.docs.newDocument('main');
    await app.commands.execute('window.nextTab');
    expect(app.docs.title(app.docs.active()!)).toBe('new 1');
    await app.commands.execute('window.previousTab');
    expect(app.docs.title(app.docs.active()!)).toBe('new 3');
    await app.commands.execute('window.moveTabForward');
    expect(titles(app)).toEqual(['new 1', 'new 2', 'new 3']);
    await app.commands.execute('window.moveTabBackward');
    expect(titles(app)).toEqual(['new 1', 'new 3', 'new 2']);
  });

  test('with MRU switching off the switcher commands step through the tabs', async () => {
    const app = await setup();
    for (let i = 0; i < 3; i++) app.docs.newDocument('main');
    app.settings.set('tabs.mruSwitching', false);
    await app.commands.execute('window.docSwitcherNext', undefined, 'key');
    expect(frameServices(app).switcher.isOpen).toBe(false);
    expect(app.docs.title(app.docs.active()!)).toBe('new 1');
  });

  test('the Window menu lists documents with "&" doubled and checks the active one', async () => {
    const app = await setup({ '/w/R&D notes.txt': 'x' });
    app.docs.newDocument('main');
    await app.docs.open('/w/R&D notes.txt');
    const window = app.menus.resolve('window', menuContext(app));
    const docs = window.filter((e) => e.type === 'command' && e.command === 'window.activateDocument');
    expect(docs.map((e) => e.type === 'command' && [e.label, e.checked])).toEqual([
      ['1 new 1', false],
      ['2 R&&D notes.txt', true],
    ]);
    const goTo = window.find((e) => e.type === 'submenu');
    expect(goTo?.type === 'submenu' && goTo.items.map((e) => e.type === 'command' && e.label)).toEqual([
      'Tab 1',
      'Tab 2',
      'Tab 3',
      'Tab 4',
      'Tab 5',
      'Tab 6',
      'Tab 7',
      'Tab 8',
      'Last Tab',
    ]);
  });

  test('the Help menu has About only without a native menu', async () => {
    const app = await setup();
    const labels = () =>
      app.menus.resolve('help', menuContext(app)).map((e) => (e.type === 'command' ? e.command : e.type));
    expect(labels()).toEqual([
      'help.openWebsite',
      'help.sendFeedback',
      'separator',
      'help.debugInfo',
      'separator',
      'help.about',
    ]);
    app.context.set('nativeMenu', true);
    expect(labels()).not.toContain('help.about');
  });

  test('a failing full-screen call keeps the checked state', async () => {
    const app = await setup();
    const error = vi.spyOn(console, 'error').mockImplementation(() => undefined);
    app.backend.setFullscreen = async () => {
      throw new Error('no');
    };
    await app.commands.execute('view.toggleFullScreen');
    expect(app.commands.isChecked('view.toggleFullScreen')).toBe(false);
    expect(error.mock.calls[0]![0]).toBe('[vantorel] window state change failed');
  });
});

describe('file commands', () => {
  test('closeLeft on the first tab closes nothing; closeOthers works in the named pane', async () => {
    const app = await setup();
    const [a, b, c] = [app.docs.newDocument('main'), app.docs.newDocument('main'), app.docs.newDocument('main')];
    const d = app.docs.newDocument('sub');
    const e = app.docs.newDocument('sub');
    await app.commands.execute('file.closeLeft', { docId: a.id });
    expect(titles(app)).toEqual(['new 1', 'new 2', 'new 3']);
    await app.commands.execute('file.closeOthers', { docId: d.id, pane: 'sub' });
    expect(titles(app, 'sub')).toEqual(['new 4']);
    await app.commands.execute('file.closeRight', { docId: b.id });
    expect(titles(app)).toEqual(['new 1', 'new 2']);
    expect(app.docs.get(c.id)).toBeUndefined();
    expect(app.docs.get(e.id)).toBeUndefined();
  });

  test('renaming an untitled document refuses blanks and trims the answer', async () => {
    const app = await setup();
    const dialogs = scriptDialogs(app.dialogs);
    const doc = app.docs.newDocument('main');
    const run = app.commands.execute('file.rename');
    await Promise.resolve();
    const prompt = dialogs.asked[0] as { validate(v: string): string | null; value: string; label: string };
    expect(prompt.value).toBe('new 1');
    expect(prompt.label).toBe('New name');
    expect(prompt.validate('   ')).toBe('Please enter a name.');
    expect(prompt.validate(' x ')).toBeNull();
    dialogs.answer('  notes  ');
    await run;
    expect(app.docs.title(doc)).toBe('notes');
  });

  test('reloading a modified document asks first; Cancel leaves it', async () => {
    const app = await setup({ '/w/a.txt': 'abc' });
    const dialogs = scriptDialogs(app.dialogs);
    const doc = await app.docs.open('/w/a.txt');
    (doc as unknown as FakeDocument).stateValue = doc!.state.update({ changes: { from: 0, insert: 'x' } }).state;
    const run = app.commands.execute('file.reload');
    await Promise.resolve();
    expect((dialogs.asked[0] as { message: string }).message).toBe(
      '"a.txt" has unsaved changes. Reload it from disk and lose them?',
    );
    dialogs.answer('cancel');
    await run;
    expect(app.docs.log).not.toContain(`reload ${doc!.id}`);
  });

  test('a save key is kept from the web view while file.save cannot run (a dialog is open)', async () => {
    const app = await setup();
    app.docs.newDocument('main');
    await Promise.resolve();
    const event = new KeyboardEvent('keydown', { key: 's', code: 'KeyS', ctrlKey: true });
    expect(shouldBlockSaveKey(app, event)).toBe(false);
    scriptDialogs(app.dialogs);
    void app.dialogs.message({ title: 't', message: 'm', buttons: [], cancelId: 'x' });
    expect(shouldBlockSaveKey(app, event)).toBe(true);
    expect(shouldBlockSaveKey(app, new KeyboardEvent('keydown', { key: 'k', code: 'KeyK', ctrlKey: true }))).toBe(
      false,
    );
  });
});

describe('edit commands', () => {
  test('the clipboard text joins non-empty ranges with the given line break; empty cursors give nothing', () => {
    const multi = EditorState.allowMultipleSelections.of(true);
    const two = EditorState.create({
      doc: 'alpha\nbeta',
      selection: EditorSelection.create([EditorSelection.range(0, 2), EditorSelection.range(6, 8)]),
      extensions: multi,
    });
    expect(clipboardText(two, '\r\n')).toBe('al\r\nbe');
    const cursors = EditorState.create({
      doc: 'abc',
      selection: EditorSelection.create([
        EditorSelection.cursor(0),
        EditorSelection.cursor(1),
        EditorSelection.cursor(2),
      ]),
      extensions: multi,
    });
    expect(clipboardText(cursors, '\n')).toBe('');
  });

  test("the document's line break follows its line-ending style, and is LF while mixed endings are kept", () => {
    const cases: Array<[{ eol: 'crlf' | 'cr' | 'lf'; eolPreserved?: boolean }, string]> = [
      [{ eol: 'crlf' }, '\r\n'],
      [{ eol: 'cr' }, '\r'],
      [{ eol: 'lf' }, '\n'],
      [{ eol: 'crlf', eolPreserved: true }, '\n'],
    ];
    for (const [meta, expected] of cases) expect(lineBreakOf(meta), JSON.stringify(meta)).toBe(expected);
  });

  test('paste: an empty clipboard does nothing, a read-only document is left alone, a failed read is reported', async () => {
    const app = await setup();
    const doc = app.docs.newDocument('main');
    document.body.innerHTML = '<div id="host"></div>';
    const detach = app.views.attach('main', document.getElementById('host')!);
    app.backend.setClipboardText('');
    await app.commands.execute('edit.paste');
    expect(doc.state.doc.toString()).toBe('');
    app.backend.setClipboardText('pasted');
    await app.commands.execute('edit.paste');
    expect(doc.state.doc.toString()).toBe('pasted');
    app.docs.setReadOnly(doc, true);
    await app.commands.execute('edit.paste');
    expect(doc.state.doc.toString()).toBe('pasted');
    app.docs.setReadOnly(doc, false);
    app.backend.setClipboardText(null);
    vi.spyOn(console, 'error').mockImplementation(() => undefined);
    await app.commands.execute('edit.paste');
    expect(app.notifications.items.get().map((n) => n.message)).toEqual(['The clipboard could not be read.']);
    detach();
  });

  test('a failed clipboard write reports and deletes nothing', async () => {
    const app = await setup();
    const doc = app.docs.newDocument('main', 'hello');
    document.body.innerHTML = '<div id="host"></div>';
    const detach = app.views.attach('main', document.getElementById('host')!);
    doc.view!.dispatch({ selection: { anchor: 0, head: 5 } });
    await app.commands.execute('edit.cut');
    expect(doc.state.doc.toString()).toBe('hello');
    expect(app.notifications.items.get().map((n) => n.message)).toEqual([
      'The text could not be put on the clipboard.',
    ]);
    detach();
  });

  test('copy and cut tell the copy listeners of their own App only', async () => {
    const app = await setup();
    const other = await setup();
    const copied: string[] = [];
    const elsewhere: string[] = [];
    onCopy(app, (text) => copied.push(text));
    onCopy(other, (text) => elsewhere.push(text));
    const written: string[] = [];
    vi.stubGlobal('navigator', {
      ...navigator,
      clipboard: { writeText: async (text: string) => void written.push(text) },
    });
    const doc = app.docs.newDocument('main', 'hello world');
    document.body.innerHTML = '<div id="host"></div>';
    const detach = app.views.attach('main', document.getElementById('host')!);
    try {
      doc.view!.dispatch({ selection: { anchor: 0, head: 5 } });
      await app.commands.execute('edit.copy');
      doc.view!.dispatch({ selection: { anchor: 5, head: 11 } });
      await app.commands.execute('edit.cut');
    } finally {
      vi.unstubAllGlobals();
    }
    expect(written).toEqual(['hello', ' world']);
    expect(copied).toEqual(['hello', ' world']);
    expect(elsewhere).toEqual([]);
    expect(doc.state.doc.toString()).toBe('hello');
    detach();
  });
});

describe('view and split commands', () => {
  test('F10 without a menu opens File without highlighting; again closes; a named menu highlights its first item', async () => {
    const app = await setup();
    const bar = frameServices(app).menuBar;
    app.settings.set('view.menuBar', false);
    showMenuBar(app, undefined);
    expect(bar.state.get()).toMatchObject({ open: 'file', first: false, keyboard: true, revealed: true });
    showMenuBar(app, undefined);
    expect(bar.state.get().open).toBeNull();
    showMenuBar(app, { menu: 'edit' });
    expect(bar.state.get()).toMatchObject({ open: 'edit', first: true });
  });

  test('the document list panel and its setting follow each other', async () => {
    const app = await setup();
    await app.commands.execute('view.toggleDocumentList');
    expect(app.settings.get('view.documentList')).toBe(true);
    app.settings.set('view.documentList', false);
    expect(app.panels.isOpen('documentList')).toBe(false);
  });

  test('the split commands are enabled only while both views are shown', async () => {
    const app = await setup();
    const splitCommands = ['view.rotateSplit', 'view.syncVerticalScrolling', 'view.syncHorizontalScrolling'];
    const enabled = () => splitCommands.map((id) => app.commands.isEnabled(id));
    app.docs.newDocument('main');
    expect(enabled()).toEqual([false, false, false]);
    const sub = app.docs.newDocument('sub');
    expect(enabled()).toEqual([true, true, true]);
    await app.commands.execute('view.rotateSplit');
    expect(app.settings.get('view.splitOrientation')).toBe('horizontal');
    await app.docs.close(sub);
    expect(enabled()).toEqual([false, false, false]);
  });

  test('closing the last tab of the sub pane switches sync scrolling off', async () => {
    const app = await setup();
    app.docs.newDocument('main');
    const sub = app.docs.newDocument('sub');
    await app.commands.execute('view.syncVerticalScrolling');
    expect(app.commands.isChecked('view.syncVerticalScrolling')).toBe(true);
    await app.docs.close(sub);
    expect(app.commands.isChecked('view.syncVerticalScrolling')).toBe(false);
  });
});

describe('running a command from a menu or the toolbar', () => {
  test('shows a failure, but not one the command already showed itself', async () => {
    const app = await setup();
    const error = vi.spyOn(app.notifications, 'error');
    const logged = vi.spyOn(console, 'error').mockImplementation(() => undefined);
    app.commands.register({
      id: 'test.shown',
      title: 'Shown',
      run: () => Promise.reject(failureShown(new Error('shown by the command'))),
    });
    app.commands.register({ id: 'test.fails', title: 'Fails', run: () => Promise.reject(new Error('it broke')) });
    runFromFrame(app, 'test.shown', undefined, 'menu');
    runFromFrame(app, 'test.fails', undefined, 'toolbar');
    await vi.waitFor(() => expect(error).toHaveBeenCalledWith('it broke'));
    await new Promise((resolve) => setTimeout(resolve, 0));
    expect(error).toHaveBeenCalledTimes(1);
    expect(logged).toHaveBeenCalledTimes(1);
  });
});
