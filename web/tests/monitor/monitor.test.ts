// @vitest-environment jsdom
import { isolateHistory } from '@codemirror/commands';
import type { ReactElement } from 'react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { App } from '../../src/services/app';
import type { Document } from '../../src/services/documents/document';
import type { MessageOptions } from '../../src/services/ui/dialogs';
import { MemoryBackend } from '../../src/backend/memory/memory-backend';
import type { FileChangePromptProps } from '../../src/features/monitor/FileChangePrompt';
import { registerMonitor, type MonitorFeature } from '../../src/features/monitor/register';
import { normalizeAppended } from '../../src/features/monitor/tail-monitor';
import { registerFrameContextKeys } from '../../src/features/window/context-keys';
import { followMonitored } from '../../src/frame/open-requests';
import { WINDOW } from '../../src/services/backend-domains';
import { mapStore } from '../support/memory-store';

const MODIFIED = 'This file has been modified by another program.\nDo you want to reload it?';
const MODIFIED_DIRTY =
  'This file has been modified by another program.\nDo you want to reload it and lose the changes made in Fennimar+?';
const DELETED = "This file doesn't exist anymore.\nKeep this file in editor?";

let running: MonitorFeature | null = null;

afterEach(() => {
  running?.dispose();
  running = null;
  vi.useRealTimers();
});

async function setup(files: Record<string, string>, settings: Record<string, unknown> = {}) {
  const backend = new MemoryBackend({ store: mapStore() });
  backend.writeFiles(files);
  const app = new App(backend, await backend.bootstrap());
  // The context keys its command's `when` reads are the frame's; open requests come through it.
  registerFrameContextKeys(app);
  app.service(WINDOW).onOpenRequest((requests) => void followMonitored(app, requests));
  const monitor = registerMonitor(app);
  running = monitor;
  for (const [key, value] of Object.entries(settings)) app.settings.set(key, value);
  const messages: MessageOptions[] = [];
  const answers: string[] = [];
  app.dialogs.message = async (options) => {
    messages.push(options);
    return answers.shift() ?? options.cancelId;
  };
  const open = async (path: string) => (await app.docs.open(path))!;
  vi.useFakeTimers();
  const advance = (ms: number) => vi.advanceTimersByTimeAsync(ms);
  /** The file-change questions on screen. */
  const prompts = () =>
    app.dialogs.stack.get().map((entry) => {
      const element = entry.render(entry.close) as ReactElement<FileChangePromptProps>;
      return { ...element.props, answer: (value: 'yes' | 'no') => entry.close(value) };
    });
  /** Every question that reached the screen, in order. */
  const seen: string[] = [];
  let known = new Set<unknown>();
  app.dialogs.stack.subscribe(() => {
    const entries = app.dialogs.stack.get();
    for (const entry of entries) {
      if (known.has(entry)) continue;
      const element = entry.render(entry.close) as ReactElement<FileChangePromptProps>;
      seen.push(element.props.kind);
    }
    known = new Set(entries);
  });
  return { app, backend, docs: app.docs, monitor, open, advance, prompts, messages, answers, seen };
}

const type = (doc: Document, text: string) =>
  doc.dispatch({
    changes: { from: doc.state.doc.length, insert: text },
    userEvent: 'input.type',
    annotations: isolateHistory.of('full'),
  });

describe('outside changes of open documents', () => {
  it('asks to reload a clean document rewritten by another program, and reloads on Yes', async () => {
    const { backend, open, advance, prompts } = await setup({ '/w/a.txt': 'one\n' });
    const doc = await open('/w/a.txt');
    backend.writeFiles({ '/w/a.txt': 'two\n' });
    await advance(200);
    expect(prompts()).toHaveLength(1);
    expect(prompts()[0]).toMatchObject({
      kind: 'modified',
      dirty: false,
      title: 'Reload',
      text: MODIFIED,
      path: '/w/a.txt',
      yes: 'Yes',
      no: 'No',
    });
    prompts()[0]!.answer('yes');
    await advance(50);
    expect(doc.text).toBe('two\n');
    expect(doc.isDirty()).toBe(false);
  });

  it('reloads silently with "files.updateSilently"', async () => {
    const { backend, open, advance, prompts } = await setup({ '/w/a.txt': 'one\n' }, { 'files.updateSilently': true });
    const doc = await open('/w/a.txt');
    backend.writeFiles({ '/w/a.txt': 'two\n' });
    await advance(200);
    expect(prompts()).toHaveLength(0);
    expect(doc.text).toBe('two\n');
  });

  it('always asks with the dirty text for unsaved edits; No leaves it diverged until the file changes again', async () => {
    const { backend, open, advance, prompts } = await setup({ '/w/a.txt': 'one\n' }, { 'files.updateSilently': true });
    const doc = await open('/w/a.txt');
    type(doc, 'mine');
    backend.writeFiles({ '/w/a.txt': 'two\n' });
    await advance(200);
    expect(prompts()[0]).toMatchObject({ kind: 'modified', dirty: true, text: MODIFIED_DIRTY });
    prompts()[0]!.answer('no');
    await advance(10);
    expect(doc.diskState).toBe('diverged');
    expect(doc.text).toBe('one\nmine');
    // The same status again raises nothing.
    await running!.fullCheck();
    await advance(1500);
    expect(prompts()).toHaveLength(0);
    backend.writeFiles({ '/w/a.txt': 'three\n' });
    await advance(200);
    expect(prompts()[0]).toMatchObject({ kind: 'modified', dirty: true });
  });

  it.each([
    ['deleted and re-created within 300 ms counts as modified', true, 'modified', MODIFIED],
    ['deleted for good asks whether to keep it', false, 'deleted', DELETED],
  ])('%s', async (_name, recreate, kind, text) => {
    const { backend, open, advance, prompts, seen } = await setup({ '/w/a.txt': 'one\n' });
    await open('/w/a.txt');
    await backend.trashPath('/w/a.txt');
    await advance(100);
    if (recreate) backend.writeFiles({ '/w/a.txt': 'new\n' });
    await advance(400);
    expect(prompts().map((p) => [p.kind, p.text])).toEqual([[kind, text]]);
    expect(seen).toEqual([kind]);
  });

  it.each([
    ['Yes keeps the document, marked missing', 'yes', true],
    ['No closes it', 'no', false],
  ] as const)('a deleted file: %s', async (_name, answer, kept) => {
    const { backend, docs, open, advance, prompts } = await setup({ '/w/a.txt': 'one\n', '/w/b.txt': 'b' });
    await open('/w/b.txt');
    const doc = await open('/w/a.txt');
    await backend.trashPath('/w/a.txt');
    await advance(500);
    prompts()[0]!.answer(answer);
    await advance(10);
    expect(docs.isOpen(doc)).toBe(kept);
    if (kept) expect(doc.diskState).toBe('missing');
  });

  it("raises no question for the editor's own save, also when the watch event arrives during it", async () => {
    const { docs, open, advance, prompts, backend } = await setup({ '/w/a.txt': 'one\n' });
    const doc = await open('/w/a.txt');
    type(doc, 'more');
    expect(await docs.save(doc)).toBe(true);
    await advance(2000);
    expect(prompts()).toHaveLength(0);
    await running!.fullCheck();
    expect(prompts()).toHaveLength(0);
    expect(new TextDecoder().decode(backend.fs.files.get('/w/a.txt')!.bytes)).toBe('one\nmore');
  });

  it.each([
    ['No keeps the editor text and saves over the file', 'no', 'one\nmine', true, false],
    ['Yes reloads the file and does not write', 'yes', 'outside\n', false, false],
    ["the watcher's question already on screen decides the save: No writes", 'no', 'one\nmine', true, true],
    ["the watcher's question already on screen decides the save: Yes does not write", 'yes', 'outside\n', false, true],
  ] as const)(
    'a save over a file changed since it was read asks first: %s',
    async (_name, answer, expected, saved, watcherFirst) => {
      const { docs, open, advance, prompts, backend, seen } = await setup(
        { '/w/a.txt': 'one\n' },
        { 'files.autoDetect': watcherFirst ? 'all' : 'off' },
      );
      const doc = await open('/w/a.txt');
      type(doc, 'mine');
      if (watcherFirst) {
        backend.writeFiles({ '/w/a.txt': 'outside\n' });
        await advance(200);
        expect(prompts()).toHaveLength(1);
      } else {
        backend.writeFileSilently('/w/a.txt', 'outside\n');
      }
      const save = docs.save(doc);
      await advance(50);
      expect(prompts().map((p) => [p.kind, p.dirty])).toEqual([['modified', true]]);
      expect(new TextDecoder().decode(backend.fs.files.get('/w/a.txt')!.bytes)).toBe('outside\n');
      prompts()[0]!.answer(answer);
      await advance(500);
      expect(await save).toBe(saved);
      expect(new TextDecoder().decode(backend.fs.files.get('/w/a.txt')!.bytes)).toBe(expected);
      expect(doc.text).toBe(expected);
      expect(doc.isDirty()).toBe(false);
      // One question for the one change, the save's own write raising none.
      expect(seen).toEqual(['modified']);
    },
  );

  it('refreshes a paged document through its large-file view without asking, and never monitors it', async () => {
    const { app, backend, docs, advance, prompts } = await setup({ '/w/big.log': 'big\n' });
    const stat = (await backend.stat('/w/big.log'))!;
    const handle = {
      info: {
        id: 1,
        path: '/w/big.log',
        size: stat.size,
        encoding: 'utf-8',
        bom: false,
        eol: 'lf' as const,
        detectedBy: 'utf8',
        binary: false,
        stat,
      },
      navigator: null,
      refresh: vi.fn(async () => {
        handle.info.stat = (await backend.stat('/w/big.log'))!;
      }),
      reopen: vi.fn(async () => undefined),
      close: () => undefined,
    };
    const doc = docs.add(docs.createPagedDocument(handle), 'main');
    backend.writeFiles({ '/w/big.log': 'bigger\n' });
    await advance(200);
    expect(prompts()).toHaveLength(0);
    expect(handle.refresh).toHaveBeenCalledTimes(1);
    expect(doc.diskStat).toEqual(await backend.stat('/w/big.log'));
    // Not available for it (the when-clause), and the monitor itself refuses it.
    expect(await app.commands.execute('view.toggleMonitoring', { docId: doc.id, on: true })).toBeFalsy();
    expect(await running!.tail.start(doc)).toBe(false);
    expect(doc.monitoring).toBe(false);
  });

  it('checks only the active document on focus with "active", and a tab switch checks the new one', async () => {
    const { backend, docs, open, advance, prompts } = await setup(
      { '/w/a.txt': 'a', '/w/b.txt': 'b' },
      { 'files.autoDetect': 'active' },
    );
    const a = await open('/w/a.txt');
    const b = await open('/w/b.txt');
    backend.writeFileSilently('/w/a.txt', 'A');
    backend.writeFileSilently('/w/b.txt', 'B');
    window.dispatchEvent(new Event('focus'));
    await advance(100);
    expect(prompts().map((p) => p.path)).toEqual(['/w/b.txt']);
    prompts()[0]!.answer('yes');
    docs.activate(a);
    await advance(100);
    expect(prompts().map((p) => p.path)).toEqual(['/w/a.txt']);
    expect(b.text).toBe('B');
  });

  it('runs focus checks at most once per second, deferring the last one', async () => {
    const { app, open, advance } = await setup({ '/w/a.txt': 'a' });
    await open('/w/a.txt');
    const stat = vi.spyOn(app.backend, 'stat');
    const focus = () => window.dispatchEvent(new Event('focus'));
    focus();
    await advance(10);
    expect(stat).toHaveBeenCalledTimes(1);
    focus();
    focus();
    await advance(500);
    expect(stat).toHaveBeenCalledTimes(1);
    await advance(600);
    expect(stat).toHaveBeenCalledTimes(2);
  });
});

describe('start-up', () => {
  it('adopts restored documents with unsaved edits: changes made while closed raise no question', async () => {
    const { app, backend, docs, advance, prompts } = await setup({ '/w/a.txt': 'one\n', '/w/gone.txt': 'x' });
    vi.useRealTimers();
    const edited = (await docs.open('/w/a.txt'))!;
    const gone = (await docs.open('/w/gone.txt'))!;
    // Restored with their unsaved edits, as the session does.
    for (const doc of [edited, gone]) {
      type(doc, 'restored');
      doc.restoredDirty = true;
    }
    backend.writeFileSilently('/w/a.txt', 'changed while closed\n');
    await backend.trashPath('/w/gone.txt');
    await app.start();
    await new Promise((resolve) => setTimeout(resolve, 50));
    vi.useFakeTimers();
    expect(gone.diskState).toBe('missing');
    await running!.fullCheck();
    await advance(500);
    expect(prompts()).toHaveLength(0);
    backend.writeFiles({ '/w/a.txt': 'changed again\n' });
    await advance(200);
    expect(prompts().map((p) => [p.path, p.kind, p.dirty])).toEqual([['/w/a.txt', 'modified', true]]);
  });

  it('opens files handed over with "monitor" in the background and follows them', async () => {
    const { app, backend, docs, advance } = await setup({ '/w/a.txt': 'a', '/w/log.txt': 'one\n' });
    vi.useRealTimers();
    const first = (await docs.open('/w/a.txt'))!;
    backend.emitOpenRequest([{ path: '/w/log.txt', monitor: true }]);
    await new Promise((resolve) => setTimeout(resolve, 50));
    vi.useFakeTimers();
    const log = docs.findByPath('/w/log.txt')!;
    expect(log.monitoring).toBe(true);
    expect(docs.active()).toBe(first);
    expect(app.context.get('monitoring')).toBe(false);
    backend.appendFile('/w/log.txt', 'two\n');
    await advance(100);
    expect(log.text).toBe('one\ntwo\n');
  });
});

describe('following a growing file', () => {
  it.each([
    ['plain text', 'b\n', false, 'b\n', false],
    ['a CR at the end waits for its LF', 'b\r', false, 'b\n', true],
    ['the LF completing a CR is dropped', '\nc', true, 'c', false],
    ['a slice that is only that LF clears the flag', '\n', true, '', false],
    ['an empty slice keeps the flag', '', true, '', true],
    ['CR LF and lone CR become LF', 'x\r\ny\rz', false, 'x\ny\nz', false],
  ])('normalises appended line endings: %s', (_name, text, pendingCR, expected, after) => {
    expect(normalizeAppended(text, pendingCR)).toEqual({ text: expected, pendingCR: after });
  });

  it('appends what the file gains, reloads it whole when it shrinks, and asks when it is deleted', async () => {
    const { app, backend, docs, open, advance, prompts } = await setup(
      { '/w/log.txt': 'one\n' },
      { 'files.autoDetect': 'off' },
    );
    const doc = await open('/w/log.txt');
    expect(await app.commands.execute('view.toggleMonitoring', { docId: doc.id, on: true })).toBe(true);
    expect(doc.monitoring).toBe(true);
    expect(doc.isReadOnly()).toBe(true);
    backend.appendFile('/w/log.txt', 'two\r');
    await advance(100);
    expect(doc.text).toBe('one\ntwo\n');
    backend.appendFile('/w/log.txt', '\nthree\n');
    await advance(100);
    expect(doc.text).toBe('one\ntwo\nthree\n');
    expect(doc.isDirty()).toBe(false);
    expect(doc.state.selection.main.head).toBe(doc.state.doc.length);
    // Appended without any event: the one-second poll picks it up.
    backend.writeFileSilently('/w/log.txt', 'one\ntwo\r\nthree\nfour\n');
    await advance(1100);
    expect(doc.text).toBe('one\ntwo\nthree\nfour\n');
    backend.writeFiles({ '/w/log.txt': 'new\n' });
    await advance(100);
    expect(doc.text).toBe('new\n');
    await backend.trashPath('/w/log.txt');
    await advance(500);
    expect(doc.monitoring).toBe(false);
    expect(prompts().map((p) => p.kind)).toEqual(['deleted']);
    expect(docs.isOpen(doc)).toBe(true);
  });

  it('reloads a file replaced by a bigger one even when the poll read its tail before the event came', async () => {
    const { app, backend, open, advance } = await setup({ '/w/app.log': 'fresh\n' }, { 'files.autoDetect': 'off' });
    const doc = await open('/w/app.log');
    expect(await app.commands.execute('view.toggleMonitoring', { docId: doc.id, on: true })).toBe(true);
    // Renamed over the old file: the poll sees a bigger file first and takes its tail as growth.
    backend.writeFileSilently('/w/app.log', 'other content\n');
    await advance(1100);
    expect(doc.text).toBe('fresh\ncontent\n');
    backend.fs.emit('rename', '/w/app.log');
    await advance(500);
    expect(doc.text).toBe('other content\n');
    backend.appendFile('/w/app.log', 'after\n');
    await advance(100);
    expect(doc.text).toBe('other content\nafter\n');
  });

  it('asks first for a document with unsaved edits: Cancel leaves it, Discard Changes reloads and starts', async () => {
    const { app, open, answers, messages } = await setup({ '/w/log.txt': 'one\n' });
    const doc = await open('/w/log.txt');
    type(doc, 'edit');
    expect(await app.commands.execute('view.toggleMonitoring', { docId: doc.id })).toBe(false);
    expect(messages[0]).toMatchObject({
      title: 'Monitoring (tail -f)',
      message:
        '"/w/log.txt" has unsaved changes. Monitoring follows the file on disk: save the changes first, or discard them?',
    });
    expect(messages[0]!.buttons.map((b) => b.label)).toEqual(['Save', 'Discard Changes', 'Cancel']);
    expect(doc.text).toBe('one\nedit');
    answers.push('discard');
    expect(await app.commands.execute('view.toggleMonitoring', { docId: doc.id })).toBe(true);
    expect(doc.text).toBe('one\n');
    expect(doc.monitoring).toBe(true);
    expect(await app.commands.execute('view.toggleMonitoring', { docId: doc.id })).toBe(true);
    expect(doc.monitoring).toBe(false);
  });

  it('reports pending questions and received event batches from the check command', async () => {
    const { app, backend, open, advance } = await setup({ '/w/a.txt': 'a' }, { 'files.autoDetect': 'off' });
    await open('/w/a.txt');
    backend.writeFileSilently('/w/a.txt', 'changed');
    const answer = app.commands.execute('file.checkExternalChanges');
    await advance(100);
    expect(await answer).toEqual({ prompts: 1, events: 0 });
  });
});
