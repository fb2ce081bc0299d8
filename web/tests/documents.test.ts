// @vitest-environment jsdom
import { isolateHistory, undo } from '@codemirror/commands';
import { Compartment, EditorSelection, Facet, StateEffect, StateField } from '@codemirror/state';

const probe = () => Facet.define<number, number>({ combine: (values) => values[0] ?? 0 });
import { describe, expect, it, vi } from 'vitest';
import { App } from '../src/services/app';
import type { Document } from '../src/services/documents/document';
import { middleChange } from '../src/services/documents/reload-text';
import { resolveAnsiEncoding } from '../src/services/documents/encoding-labels';
import { MemoryBackend } from '../src/backend/memory/memory-backend';
import type { MessageOptions } from '../src/services/ui/dialogs';
import { mapStore } from './support/memory-store';

async function setup(files: Record<string, string | Uint8Array> = {}) {
  const backend = new MemoryBackend({ store: mapStore() });
  backend.writeFiles(files);
  const app = new App(backend, await backend.bootstrap());
  const answers: string[] = [];
  const asked: { title: string; message: string; buttons: string[] }[] = [];
  app.dialogs.message = vi.fn(async (options: MessageOptions) => {
    asked.push({ title: options.title, message: options.message, buttons: options.buttons.map((b) => b.label) });
    return answers.shift() ?? options.cancelId;
  });
  const errors = () => app.notifications.items.get().map((n) => `${n.kind}: ${n.message}`);
  return { app, backend, docs: app.docs, answers, asked, errors };
}

// Each call is an undo step of its own.
const type = (doc: Document, text: string, at = doc.state.doc.length) =>
  doc.dispatch({
    changes: { from: at, insert: text },
    selection: EditorSelection.cursor(at + text.length),
    userEvent: 'input.type',
    annotations: isolateHistory.of('full'),
  });

describe('untitled documents', () => {
  it('numbers untitled documents with the lowest free number and titles them "new n"', async () => {
    const { docs } = await setup();
    const one = docs.newDocument();
    const two = docs.newDocument();
    expect([docs.title(one), docs.title(two)]).toEqual(['new 1', 'new 2']);
    docs.removeDoc(one);
    expect(docs.title(docs.newDocument())).toBe('new 1');
    expect(docs.title(docs.newDocument())).toBe('new 3');
  });

  it('fills the lowest gap among many untitled documents, also one past numbers restored out of range', async () => {
    const { docs } = await setup();
    const made = docs.batch(() => Array.from({ length: 40 }, () => docs.newDocument()));
    expect(made.map((d) => d.untitledNumber)).toEqual(Array.from({ length: 40 }, (_, i) => i + 1));
    for (const n of [7, 3, 30]) docs.removeDoc(made[n - 1]!);
    expect([1, 2, 3].map(() => docs.newDocument().untitledNumber)).toEqual([3, 7, 30]);
    made[0]!.untitledNumber = 1000;
    expect(docs.newDocument().untitledNumber).toBe(1);
    expect(docs.newDocument().untitledNumber).toBe(41);
  });

  it('gives the lowest free number through closes, renames and numbers set, in and across batches', async () => {
    const { docs } = await setup();
    const lowestFree = () => {
      const taken = new Set(docs.all().map((d) => d.untitledNumber));
      let n = 1;
      while (taken.has(n)) n++;
      return n;
    };
    // A fixed pseudo-random run of steps; each new document must take the number a full scan finds.
    let seed = 7;
    const random = (below: number) => {
      seed = (seed * 1103515245 + 12345) % 2147483648;
      return seed % below;
    };
    const pick = () => docs.all()[random(docs.all().length)]!;
    const steps: Array<() => void> = [
      () => {
        const expected = lowestFree();
        expect(docs.newDocument().untitledNumber).toBe(expected);
      },
      () => docs.removeDoc(pick()),
      () => {
        const doc = pick();
        if (doc.isUntitled) docs.rename(doc, `/named/${doc.id}.txt`);
      },
      // Restored sessions set numbers on open documents, also one already taken.
      () => {
        const doc = pick();
        if (doc.isUntitled) doc.untitledNumber = 1 + random(12);
      },
    ];
    for (let round = 0; round < 30; round++) {
      const run = () => {
        for (let i = 0; i < 12; i++) steps[random(5) === 0 ? 1 + random(3) : 0]!();
      };
      if (round % 2) docs.batch(run);
      else run();
    }
    expect(docs.all().length).toBeGreaterThan(100);
    // A document made but never opened holds no number.
    const loose = docs.createDocument();
    expect(docs.createDocument().untitledNumber).toBe(loose.untitledNumber);
    expect(docs.newDocument().untitledNumber).toBe(loose.untitledNumber);
  });

  it.each([
    ['Untitled {{n}} (draft)', 'Untitled 4 (draft)'],
    ['{{n}}', '4'],
    ['Draft', 'Draft'],
    ['{{n}} of {{n}}', '4 of 4'],
  ])('titles untitled documents in the language switched to, whose text is %j', async (text, title) => {
    const { app, docs } = await setup();
    const doc = Array.from({ length: 4 }, () => docs.newDocument())[3]!;
    expect(docs.title(doc)).toBe('new 4');
    app.i18n.instance.addResourceBundle('xx', 'common', { untitled: text }, true, true);
    await app.i18n.instance.changeLanguage('xx');
    expect(docs.title(doc)).toBe(title);
  });

  it('creates a fresh untitled document when the last one closes, but not while quitting', async () => {
    const { app, docs } = await setup();
    const only = docs.newDocument();
    docs.removeDoc(only);
    expect(docs.all()).toHaveLength(1);
    expect(docs.title(docs.all()[0]!)).toBe('new 1');
    app.isQuitting = true;
    docs.removeDoc(docs.all()[0]!);
    expect(docs.all()).toHaveLength(0);
  });

  it('puts "*" before a modified document in the window title', async () => {
    const { docs } = await setup();
    const doc = docs.newDocument();
    expect(document.title).toBe('new 1 - Fennimar+');
    type(doc, 'x');
    await Promise.resolve();
    expect(document.title).toBe('*new 1 - Fennimar+');
  });
});

describe('opening', () => {
  it('replaces a lone empty untitled tab, but keeps a modified or named one', async () => {
    const { docs } = await setup({ '/w/a.txt': 'alpha\n', '/w/b.txt': 'beta\n' });
    docs.newDocument();
    const a = await docs.open('/w/a.txt');
    expect(docs.ordered().map((d) => docs.title(d))).toEqual(['a.txt']);
    expect(a?.text).toBe('alpha\n');
    docs.removeDoc(a!);
    type(docs.all()[0]!, 'typed');
    await docs.open('/w/b.txt');
    expect(docs.ordered().map((d) => docs.title(d))).toEqual(['new 1', 'b.txt']);
  });

  it('activates an already open document instead of reading it again', async () => {
    const { docs, backend } = await setup({ '/w/a.txt': 'alpha' });
    const first = await docs.open('/w/a.txt');
    const reads = backend.calls.filter((c) => c.method === 'openFile').length;
    expect(await docs.open('/w/a.txt/')).toBe(first);
    expect(backend.calls.filter((c) => c.method === 'openFile').length).toBe(reads);
  });

  it('keeps paths that differ only in case apart on Linux', async () => {
    const { docs } = await setup({ '/w/A.txt': 'upper', '/w/a.txt': 'lower' });
    const upper = await docs.open('/w/A.txt');
    const lower = await docs.open('/w/a.txt');
    expect(upper).not.toBe(lower);
  });

  it('reports a missing file with the error text and answers null', async () => {
    const { docs, errors } = await setup();
    expect(await docs.open('/nowhere/x.txt')).toBeNull();
    expect(errors()).toEqual(['error: File not found: /nowhere/x.txt']);
  });

  it('reports a URI without a provider with the provider text', async () => {
    const { docs, errors } = await setup();
    expect(await docs.open('sftp://host/x.txt')).toBeNull();
    expect(errors()[0]).toBe(
      'error: There is no extension to open "sftp://" files. Turn on the Remote Files extension.',
    );
  });

  it('goes to the requested line and column', async () => {
    const { docs } = await setup({ '/w/a.txt': 'one\ntwo\nthree\n' });
    const doc = await docs.open({ path: '/w/a.txt', line: 3, column: 3 });
    expect(doc!.state.selection.main.head).toBe(10);
  });

  it('chooses the editor, restricted mode or the paged viewer by size', async () => {
    const { docs, backend } = await setup({ '/w/big.log': 'x\n', '/w/huge.log': 'x\n', '/w/refused.log': 'x\n' });
    const sizes: Record<string, number> = {
      '/w/big.log': 20 * 1048576,
      '/w/huge.log': 70 * 1048576,
      '/w/refused.log': 100,
    };
    const realStat = backend.stat.bind(backend);
    vi.spyOn(backend, 'stat').mockImplementation(async (path) => {
      const stat = await realStat(path);
      return stat ? { ...stat, size: sizes[path] ?? stat.size } : null;
    });
    const realOpen = backend.openFile.bind(backend);
    vi.spyOn(backend, 'openFile').mockImplementation(async (path, options) => {
      if (path === '/w/refused.log') throw { code: 'tooLarge', message: 'file is 300 bytes', path };
      const opened = await realOpen(path, options);
      return { ...opened, stat: { ...opened.stat, size: sizes[path] ?? opened.stat.size } };
    });
    const opened: string[] = [];
    const openPaged = async (path: string) => {
      opened.push(path);
      const info = {
        id: 1,
        path,
        size: sizes[path]!,
        encoding: 'utf-8',
        bom: false,
        eol: 'lf' as const,
        detectedBy: 'utf8',
        binary: false,
        stat: { size: sizes[path]!, mtimeMs: 0, readonly: false },
      };
      return { info, navigator: null, refresh: async () => null, reopen: async () => null, close: () => undefined };
    };
    docs.largeFileViewer = async () => ({ openPaged });
    expect((await docs.open('/w/big.log'))!.largeFile).toEqual({ mode: 'restricted', size: 20 * 1048576 });
    expect((await docs.open('/w/huge.log'))!.largeFile).toEqual({ mode: 'paged', size: 70 * 1048576 });
    expect((await docs.open('/w/refused.log'))!.paged).not.toBeNull();
    expect(opened).toEqual(['/w/huge.log', '/w/refused.log']);
  });
});

describe('the wait for the large-file viewer', () => {
  it('makes no document of a large file before the viewer is there; a small file does not ask for it', async () => {
    const { app, docs, backend } = await setup({ '/w/small.txt': 'x\n', '/w/big.txt': 'y'.repeat(2048) });
    app.settings.set('largeFile.restrictedThresholdMB', 1 / 1024);
    let asks = 0;
    let arrive!: () => void;
    const arrived = new Promise<void>((ok) => (arrive = ok));
    docs.largeFileViewer = async () => {
      asks++;
      await arrived;
      return undefined;
    };
    expect((await docs.open('/w/small.txt'))!.largeFile).toBeNull();
    expect(asks).toBe(0);

    const opening = docs.open('/w/big.txt');
    await vi.waitFor(() => expect(asks).toBe(1));
    expect(docs.findByPath('/w/big.txt')).toBeNull();
    arrive();
    expect((await opening)!.largeFile).toEqual({ mode: 'restricted', size: 2048 });

    // A document whose file is read later waits for it as its text is read.
    backend.writeFiles({ '/w/later.txt': 'z'.repeat(4096) });
    const later = docs.createDocument({
      path: '/w/later.txt',
      pending: { state: 'waiting', error: null, encoding: null },
    });
    docs.add(later, 'main');
    expect(await docs.loadPending(later)).toBe(true);
    expect(asks).toBe(2);
    expect(later.largeFile).toEqual({ mode: 'restricted', size: 4096 });
  });
});

describe('large files shown from their start', () => {
  // 200 KB of numbered lines, reported 5 MiB large: shown from its start while the whole text,
  // held back by the test, is read.
  const LINES = Array.from({ length: 8000 }, (_, i) => `line ${i} of the file`);
  const WHOLE = LINES.join('\n') + '\n';

  async function loading(options: { whole?: string; headEncoding?: string } = {}) {
    const env = await setup({ '/w/big.txt': WHOLE });
    const { backend, docs } = env;
    const realStat = backend.stat.bind(backend);
    vi.spyOn(backend, 'stat').mockImplementation(async (path) => {
      const stat = await realStat(path);
      return stat && path === '/w/big.txt' ? { ...stat, size: 5 * 1048576 } : stat;
    });
    const realHead = backend.openFileHead.bind(backend);
    vi.spyOn(backend, 'openFileHead').mockImplementation(async (path, opts) => {
      const head = await realHead(path, opts);
      return options.headEncoding ? { ...head, meta: { ...head.meta, encoding: options.headEncoding } } : head;
    });
    let deliver!: () => void;
    let refuse!: (error: unknown) => void;
    const realOpen = backend.openFile.bind(backend);
    vi.spyOn(backend, 'openFile').mockImplementation(async (path, opts) => {
      const opened = await realOpen(path, opts);
      await new Promise<void>((ok, no) => {
        deliver = ok;
        refuse = no;
      });
      return options.whole === undefined ? opened : { ...opened, text: options.whole };
    });
    const events: string[] = [];
    docs.onDidOpen((d) => d.path && events.push(`open ${d.path}`));
    docs.onDidClose((d) => d.path && events.push(`close ${d.path}`));
    const opening = docs.open('/w/big.txt');
    const doc = await vi.waitFor(() => {
      const shown = docs.findByPath('/w/big.txt');
      if (!shown || !deliver) throw new Error('not shown and read yet');
      return shown;
    });
    return { ...env, doc, opening, events, deliver: () => deliver(), refuse: (e: unknown) => refuse(e) };
  }

  it('shows whole lines of the start, then makes the whole text the document without an edit', async () => {
    const { doc, docs, opening, events, deliver } = await loading();
    const shown = doc.state.doc.toString();
    expect(shown.length).toBeGreaterThan(1000);
    expect(shown.length).toBeLessThan(WHOLE.length);
    expect(WHOLE.startsWith(shown) && shown.endsWith('\n')).toBe(true);
    expect(docs.active()).toBe(doc);
    expect(events).toEqual([]);
    deliver();
    expect(await opening).toBe(doc);
    expect(doc.state.doc.toString()).toBe(WHOLE);
    expect(doc.isDirty()).toBe(false);
    expect(docs.runHistory(undo, doc)).toBe(false);
    expect(doc.loading).toBeNull();
    expect(events).toEqual(['open /w/big.txt']);
  });

  it('keeps what was typed on the start while the rest loaded', async () => {
    const { doc, docs, opening, deliver } = await loading();
    const at = doc.state.doc.length;
    type(doc, 'typed ', 0);
    type(doc, 'at the end');
    deliver();
    await opening;
    expect(doc.state.doc.toString()).toBe(`typed ${WHOLE.slice(0, at)}at the end${WHOLE.slice(at)}`);
    expect(doc.isDirty()).toBe(true);
    docs.runHistory(undo, doc);
    docs.runHistory(undo, doc);
    expect(doc.state.doc.toString()).toBe(WHOLE);
    expect(doc.isDirty()).toBe(false);
  });

  it('replaces the start when the whole text does not begin with it, keeping the edits made', async () => {
    // As when the file changed between the two reads: its second line differs.
    const whole = WHOLE.replace('line 1 of', 'LINE ONE of');
    const { doc, opening, deliver } = await loading({ whole });
    type(doc, '> ', 0);
    deliver();
    await opening;
    expect(doc.state.doc.toString()).toBe(`> ${whole}`);
    expect(doc.isDirty()).toBe(true);
  });

  it('takes the verdicts of the whole file, unmodified', async () => {
    // An ASCII start may be taken for the legacy encoding; the whole file says otherwise.
    const { doc, docs, opening, deliver } = await loading({ headEncoding: 'windows-1252' });
    expect(doc.meta.encoding).toBe('windows-1252');
    deliver();
    await opening;
    expect(doc.meta.encoding).toBe('utf-8');
    expect(docs.state.get().docs[doc.id]!.encoding).toBe('utf-8');
    expect(doc.isDirty()).toBe(false);
  });

  it('stops loading a document closed meanwhile', async () => {
    const { doc, docs, opening, events, deliver } = await loading();
    expect(await docs.close(doc)).toBe(true);
    deliver();
    expect(await opening).toBeNull();
    expect(docs.findByPath('/w/big.txt')).toBeNull();
    expect(doc.loading).toBeNull();
    expect(events).toEqual([]);
  });

  it('saves the whole text: a save asked for meanwhile waits for it', async () => {
    const { doc, docs, opening, deliver, backend } = await loading();
    type(doc, '#', 0);
    let saved: boolean | null = null;
    const saving = docs.save(doc).then((ok) => (saved = ok));
    await new Promise((ok) => setTimeout(ok, 0));
    expect(saved).toBeNull();
    deliver();
    await opening;
    await saving;
    expect(saved).toBe(true);
    expect(backend.readFileText('/w/big.txt')).toBe(`#${WHOLE}`);
  });

  it('drops the start and reports the error when the whole read fails', async () => {
    const { docs, opening, events, refuse, errors } = await loading();
    refuse({ code: 'permissionDenied', message: 'no access', path: '/w/big.txt' });
    expect(await opening).toBeNull();
    expect(docs.findByPath('/w/big.txt')).toBeNull();
    expect(events).toEqual([]);
    expect(errors()).toHaveLength(1);
  });

  it('opens smaller files, and files asked for at a line, whole as before', async () => {
    const { docs, backend } = await setup({ '/w/small.txt': WHOLE, '/w/big.txt': WHOLE });
    const realStat = backend.stat.bind(backend);
    vi.spyOn(backend, 'stat').mockImplementation(async (path) => {
      const stat = await realStat(path);
      return stat && path === '/w/big.txt' ? { ...stat, size: 5 * 1048576 } : stat;
    });
    await docs.open('/w/small.txt');
    await docs.open({ path: '/w/big.txt', line: 3 });
    expect(backend.calls.filter((c) => c.method === 'openFileHead')).toEqual([]);
  });
});

describe('modified state and format changes', () => {
  it('follows the text back to its saved form', async () => {
    const { docs } = await setup({ '/w/a.txt': 'abc' });
    const doc = (await docs.open('/w/a.txt'))!;
    expect(doc.isDirty()).toBe(false);
    type(doc, 'd');
    expect(doc.isDirty()).toBe(true);
    expect(docs.state.get().docs[doc.id]!.dirty).toBe(true);
    docs.runHistory(undo, doc);
    expect(doc.text).toBe('abc');
    expect(doc.isDirty()).toBe(false);
    expect(docs.state.get().docs[doc.id]!.dirty).toBe(false);
  });

  it('compares a text with the saved text once, however often the modified state is asked', async () => {
    const { docs } = await setup({ '/w/a.txt': 'abc\n'.repeat(1000) });
    const doc = (await docs.open('/w/a.txt'))!;
    const all = doc.state.doc.length;
    // Every line changed, then changed back in one edit: equal to the saved text again.
    doc.dispatch({ changes: { from: 0, to: all, insert: 'xyz\n'.repeat(1000) } });
    const eq = vi.spyOn(
      Object.getPrototypeOf(Object.getPrototypeOf(doc.state.doc)) as { eq(o: unknown): boolean },
      'eq',
    );
    try {
      doc.dispatch({ changes: { from: 0, to: all, insert: 'abc\n'.repeat(1000) } });
      const calls = eq.mock.calls.length;
      for (let i = 0; i < 5; i++) expect(doc.isDirty()).toBe(false);
      expect(eq.mock.calls.length - calls).toBeLessThanOrEqual(1);
      type(doc, 'd');
      expect(doc.isDirty()).toBe(true);
      docs.runHistory(undo, doc);
      expect(doc.isDirty()).toBe(false);
    } finally {
      eq.mockRestore();
    }
  });

  it('compares a coming text with the saved text ahead in steps, and the dispatch uses the answer', async () => {
    const saved = 'line\n'.repeat(40_000);
    const { docs } = await setup({ '/w/a.txt': saved });
    const doc = (await docs.open('/w/a.txt'))!;
    const replaceWith = (insert: string) =>
      doc.state.update({ changes: { from: 0, to: doc.state.doc.length, insert } });
    const cases = [
      { name: 'the saved text again', insert: saved, dirty: false },
      { name: 'the same length, the last line differs', insert: 'line\n'.repeat(39_999) + 'lime\n', dirty: true },
    ];
    for (const { name, insert, dirty } of cases) {
      doc.dispatchTransaction(replaceWith('LINE\n'.repeat(40_000)));
      const tr = replaceWith(insert);
      let steps = 0;
      for (const _ of doc.compareWithSavedSteps(tr.newDoc)) steps++;
      expect(steps, name).toBeGreaterThan(1);
      const eq = vi.spyOn(Object.getPrototypeOf(Object.getPrototypeOf(tr.newDoc)) as { eq(o: unknown): boolean }, 'eq');
      try {
        doc.dispatchTransaction(tr);
        expect(doc.hasUnsavedEdits(), name).toBe(dirty);
        expect(eq, name).not.toHaveBeenCalled();
      } finally {
        eq.mockRestore();
      }
    }
    // Saved while the steps ran: their answer is not kept for the new saved text.
    doc.dispatchTransaction(replaceWith('LINE\n'.repeat(40_000)));
    const tr = replaceWith(saved);
    const steps = doc.compareWithSavedSteps(tr.newDoc);
    steps.next();
    doc.savedDoc = doc.state.doc;
    for (const _ of steps);
    doc.dispatchTransaction(tr);
    expect(doc.hasUnsavedEdits()).toBe(true);
  });

  it('makes an encoding conversion one undo step that undo takes back completely', async () => {
    const { docs } = await setup({ '/w/a.txt': 'abc' });
    const doc = (await docs.open('/w/a.txt'))!;
    expect(docs.convertEncoding(doc, 'windows-1252', false)).toBe(true);
    expect(doc.meta.encoding).toBe('windows-1252');
    expect(doc.isDirty()).toBe(true);
    docs.runHistory(undo, doc);
    expect(doc.meta.encoding).toBe('utf-8');
    expect(doc.isDirty()).toBe(false);
  });

  it('unifies preserved mixed line endings when the style is set', async () => {
    const { docs, app } = await setup({ '/w/m.txt': 'a\r\nb\rc\n' });
    app.settings.set('files.preserveMixedEol', true);
    const doc = (await docs.open('/w/m.txt'))!;
    expect(doc.meta.eolPreserved).toBe(true);
    docs.setEol(doc, 'crlf');
    expect(doc.text).toBe('a\nb\nc\n');
    expect(doc.meta).toMatchObject({ eol: 'crlf', eolPreserved: false, mixedEol: false });
  });
});

describe('clones', () => {
  it('mirrors edits both ways and keeps one undo history in the primary', async () => {
    const { docs } = await setup({ '/w/a.txt': 'one\n' });
    const doc = (await docs.open('/w/a.txt'))!;
    docs.cloneToOtherView(doc);
    expect(docs.clonePaneOf(doc)).toBe('sub');
    expect(docs.panesOf(doc)).toEqual(['main', 'sub']);
    doc.current = doc.clone!;
    type(doc, 'two\n');
    expect(doc.primary.state.doc.toString()).toBe('one\ntwo\n');
    doc.current = doc.primary;
    type(doc, 'three\n');
    expect(doc.clone!.state.doc.toString()).toBe('one\ntwo\nthree\n');
    doc.current = doc.clone!;
    docs.runHistory(undo, doc);
    expect(doc.clone!.state.doc.toString()).toBe('one\ntwo\n');
    expect(doc.clone!.state.selection.main.head).toBe(8);
    docs.runHistory(undo, doc);
    expect(doc.primary.state.doc.toString()).toBe('one\n');
    expect(doc.isDirty()).toBe(false);
  });

  it('copies a compartment switch to the clone unless the compartment is view-local', async () => {
    const { app, docs } = await setup({ '/w/a.txt': 'one\n' });
    const local = new Compartment();
    const shared = new Compartment();
    const [localValue, sharedValue] = [probe(), probe()];
    app.editor.registerExtension([local.of(localValue.of(4)), shared.of(sharedValue.of(4))]);
    const values = (facet: typeof localValue) => [doc.primary.state.facet(facet), doc.clone!.state.facet(facet)];
    docs.markViewLocal(local);
    const doc = (await docs.open('/w/a.txt'))!;
    docs.cloneToOtherView(doc);
    docs.dispatchToSlot(doc, doc.primary, [
      { effects: [local.reconfigure(localValue.of(2)), shared.reconfigure(sharedValue.of(8))] },
    ]);
    expect(values(localValue)).toEqual([2, 4]);
    expect(values(sharedValue)).toEqual([8, 8]);
  });

  it("keeps a feature extension's state when another feature registers one later", async () => {
    const { app, docs } = await setup({ '/w/a.txt': 'one\n' });
    const bump = StateEffect.define<null>();
    // A provider that builds its field per document, as hover tooltips and mark fields do.
    app.editor.registerExtension(() =>
      StateField.define<number>({
        create: () => 0,
        update: (value, tr) => value + tr.effects.filter((e) => e.is(bump)).length,
        provide: (field) => counted.from(field),
      }),
    );
    const counted = probe();
    const doc = (await docs.open('/w/a.txt'))!;
    doc.dispatch({ effects: [bump.of(null), bump.of(null)] });
    expect(doc.state.facet(counted)).toBe(2);
    const late = probe();
    app.editor.registerExtension(() => late.of(7));
    expect(doc.state.facet(late)).toBe(7);
    expect(doc.state.facet(counted)).toBe(2);
  });

  it('keeps the clone and its selection when the primary tab closes', async () => {
    const { docs } = await setup({ '/w/a.txt': 'hello world' });
    const doc = (await docs.open('/w/a.txt'))!;
    docs.cloneToOtherView(doc);
    docs.dispatchToSlot(doc, doc.clone!, [{ selection: EditorSelection.range(6, 11) }]);
    await docs.close(doc, false, 'main');
    expect(docs.get(doc.id)).toBe(doc);
    expect(doc.clone).toBeNull();
    expect(doc.primary.state.selection.main).toMatchObject({ from: 6, to: 11 });
    expect(docs.state.get().panes.main.tabs).toEqual([doc.id]);
    expect(docs.state.get().panes.sub.tabs).toEqual([]);
  });
});

describe('the active document and batches', () => {
  /** Records each active-document event with what the listener could read at that moment. */
  function watch(docs: Awaited<ReturnType<typeof setup>>['docs'], backend: MemoryBackend) {
    const seen: { arg: string | null; active: string | null; paneActive: string | null }[] = [];
    docs.onDidChangeActive((doc) => {
      const s = docs.state.get();
      seen.push({
        arg: doc ? docs.title(doc) : null,
        active: docs.active()?.id ?? null,
        paneActive: s.panes[s.activePane].active,
      });
      expect(docs.active()).toBe(doc);
    });
    let stateChanges = 0;
    docs.state.subscribe(() => stateChanges++);
    const setTitle = vi.spyOn(backend, 'setTitle');
    return { seen, titles: () => setTitle.mock.calls.map((c) => c[0]), stateChanges: () => stateChanges };
  }

  const files = { '/w/a.txt': 'a\n', '/w/b.txt': 'b\n', '/w/c.txt': 'c\n' };

  it.each([
    {
      name: 'a new document that is added and activated',
      run: async (docs: Awaited<ReturnType<typeof setup>>['docs']) => void docs.newDocument(),
      events: ['new 2'],
    },
    {
      name: 'a file opened after another',
      run: async (docs: Awaited<ReturnType<typeof setup>>['docs']) => void (await docs.open('/w/b.txt')),
      events: ['b.txt'],
    },
    {
      name: 'a document added without activation to a pane that has an active tab',
      run: async (docs: Awaited<ReturnType<typeof setup>>['docs']) =>
        void docs.add(docs.createDocument(), 'main', false),
      events: [],
    },
    {
      name: 'activating the document that is already active',
      run: async (docs: Awaited<ReturnType<typeof setup>>['docs']) => docs.activate(docs.active()!),
      events: [],
    },
    {
      name: 'a batch of three new documents',
      run: async (docs: Awaited<ReturnType<typeof setup>>['docs']) =>
        docs.batch(() => {
          for (let i = 0; i < 3; i++) docs.newDocument();
        }),
      events: ['new 4'],
    },
    {
      name: 'a batch that ends on the document it started with',
      run: async (docs: Awaited<ReturnType<typeof setup>>['docs']) => {
        const first = docs.active()!;
        docs.batch(() => {
          docs.newDocument();
          docs.activate(first);
        });
      },
      events: [],
    },
    {
      name: 'opening three files at once',
      run: async (docs: Awaited<ReturnType<typeof setup>>['docs']) =>
        void (await docs.openMany([
          '/w/b.txt',
          '/w/c.txt',
          '/w/missing.txt',
          { request: { path: '/w/d.txt' }, options: { activate: false } },
        ])),
      events: ['c.txt'],
    },
  ])('fires the event once per real change: $name', async ({ run, events }) => {
    const { docs, backend } = await setup({ ...files, '/w/d.txt': 'd' });
    await docs.open('/w/a.txt');
    docs.newDocument();
    docs.activate(docs.findByPath('/w/a.txt')!);
    const { seen } = watch(docs, backend);
    await run(docs);
    expect(seen.map((e) => e.arg)).toEqual(events);
    for (const e of seen) expect(e.paneActive).toBe(e.active);
  });

  it('updates the tab state and the window title once for a batch, and the last file ends active', async () => {
    const { docs, backend } = await setup(files);
    docs.newDocument();
    const { seen, titles, stateChanges } = watch(docs, backend);
    const opened = await docs.openMany(['/w/a.txt', '/w/b.txt', '/w/c.txt']);
    expect(stateChanges()).toBe(1);
    expect(titles()).toEqual(['/w/c.txt - Fennimar+']);
    expect(seen.map((e) => e.arg)).toEqual(['c.txt']);
    // The lone empty untitled tab gave way to the first file.
    expect(docs.state.get().panes.main).toEqual({ tabs: opened.map((d) => d!.id), active: opened[2]!.id });
  });

  it('keeps queries current inside a batch while its listeners wait', async () => {
    const { docs, backend } = await setup(files);
    const { seen, stateChanges } = watch(docs, backend);
    docs.batch(() => {
      const doc = docs.newDocument();
      expect(docs.active()).toBe(doc);
      expect(docs.state.get().panes.main.active).toBe(doc.id);
      expect(stateChanges()).toBe(0);
      expect(seen).toEqual([]);
    });
    expect(stateChanges()).toBe(1);
    expect(seen).toHaveLength(1);
  });
});

describe('panes', () => {
  it('moves tabs between panes and refills an emptied main pane from the sub pane', async () => {
    const { docs } = await setup({ '/w/a.txt': 'a', '/w/b.txt': 'b', '/w/c.txt': 'c' });
    const a = (await docs.open('/w/a.txt'))!;
    const b = (await docs.open('/w/b.txt'))!;
    const c = (await docs.open('/w/c.txt'))!;
    docs.moveToOtherView(b);
    expect(docs.state.get().panes).toEqual({
      main: { tabs: [a.id, c.id], active: c.id },
      sub: { tabs: [b.id], active: b.id },
    });
    expect(docs.activePane()).toBe('sub');
    docs.moveTab(c.id, 'sub', 0);
    expect(docs.state.get().panes.sub.tabs).toEqual([c.id, b.id]);
    docs.cloneToOtherView(b);
    expect(docs.state.get().clones).toEqual({ [b.id]: 'main' });
    docs.removeDoc(a);
    // Main held only the clone of b; closing its tab empties main, so the sub pane moves over.
    docs.removeTab(b, 'main');
    expect(docs.state.get().panes).toEqual({
      main: { tabs: [c.id, b.id], active: c.id },
      sub: { tabs: [], active: null },
    });
    expect(docs.activePane()).toBe('main');
    expect(docs.state.get().clones).toEqual({});
  });

  it('following a growing file keeps an unmodified document unmodified', async () => {
    const { docs } = await setup({ '/w/log.txt': 'one\n' });
    const doc = (await docs.open('/w/log.txt'))!;
    docs.appendFromDisk(doc, 'two\n', { size: 8, mtimeMs: 1, readonly: false });
    expect(doc.text).toBe('one\ntwo\n');
    expect(doc.isDirty()).toBe(false);
    type(doc, 'mine');
    docs.appendFromDisk(doc, 'three\n', { size: 14, mtimeMs: 2, readonly: false });
    expect(doc.isDirty()).toBe(true);
  });
});

describe('saving', () => {
  it('writes the text in the document format and clears the modified state', async () => {
    const { docs, backend } = await setup({ '/w/a.txt': 'a\r\nb\r\n' });
    const doc = (await docs.open('/w/a.txt'))!;
    type(doc, 'c');
    expect(await docs.save(doc)).toBe(true);
    expect(backend.readFileText('/w/a.txt')).toBe('a\r\nb\r\nc');
    expect(doc.isDirty()).toBe(false);
  });

  it('asks for a path for an untitled document and renames it', async () => {
    const { docs, backend } = await setup();
    const doc = docs.newDocument();
    type(doc, 'print(1)\n');
    backend.queueSaveDialog('/w/script.py');
    expect(await docs.save(doc)).toBe(true);
    expect(doc.path).toBe('/w/script.py');
    expect(doc.untitledNumber).toBeNull();
    expect(doc.meta.languageId).toBe('python');
    expect(backend.dialogLog.at(-1)?.options).toMatchObject({ title: 'Save As', defaultPath: '/home/user/new 1.txt' });
  });

  it('refuses to save over another open document', async () => {
    const { docs, errors } = await setup({ '/w/a.txt': 'a' });
    await docs.open('/w/a.txt');
    const doc = docs.newDocument();
    type(doc, 'x');
    expect(await docs.saveAs(doc, '/w/a.txt')).toBe(false);
    expect(errors()).toContain('error: "/w/a.txt" is already open in another tab.');
  });

  it('does not save a document with the read-only flag', async () => {
    const { docs, errors, backend } = await setup({ '/w/a.txt': 'a' });
    const doc = (await docs.open('/w/a.txt'))!;
    type(doc, 'b');
    docs.setReadOnly(doc, true);
    expect(await docs.save(doc)).toBe(false);
    expect(backend.readFileText('/w/a.txt')).toBe('a');
    expect(errors()[0]).toMatch(/^warning: "\/w\/a.txt" is set to read-only/);
  });

  describe('characters the encoding cannot hold', () => {
    async function unmappable(answer: string) {
      const env = await setup({ '/w/w.txt': Uint8Array.from([0x63, 0x61, 0x66, 0xe9, 0x0a]) });
      const doc = (await env.docs.open('/w/w.txt'))!;
      expect(doc.meta.encoding).toBe('windows-1252');
      expect(doc.text).toBe('café\n');
      type(doc, 'Ωmega');
      env.answers.push(answer);
      const ok = await env.docs.save(doc);
      return { ...env, doc, ok };
    }

    it('shows the dialog and, on Cancel, leaves the file and moves the cursor there', async () => {
      const { ok, asked, backend, doc } = await unmappable('cancel');
      expect(ok).toBe(false);
      expect(asked[0]).toEqual({
        title: 'Characters cannot be saved',
        message: 'The Windows-1252 encoding cannot represent "Ω" (line 2, column 1; 1 character(s) in total).',
        buttons: ['Save as UTF-8', 'Replace with ?', 'Cancel'],
      });
      expect(backend.readFileText('/w/w.txt')).toBe('caf\uFFFD\n');
      expect(doc.state.selection.main.head).toBe(5);
      expect(doc.isDirty()).toBe(true);
    });

    it('saves as UTF-8 without a byte-order mark', async () => {
      const { ok, backend, doc } = await unmappable('utf8');
      expect(ok).toBe(true);
      expect(backend.readFileText('/w/w.txt')).toBe('café\nΩmega');
      expect(doc.meta).toMatchObject({ encoding: 'utf-8', bom: false });
      expect(doc.isDirty()).toBe(false);
    });

    it('writes "?" for them and then shows the document as it is on disk', async () => {
      const { ok, backend, doc } = await unmappable('replace');
      expect(ok).toBe(true);
      expect(backend.readFileText('/w/w.txt')).toBe('caf\uFFFD\n?mega');
      expect(doc.text).toBe('café\n?mega');
      expect(doc.meta.encoding).toBe('windows-1252');
      expect(doc.isDirty()).toBe(false);
    });
  });

  it('saveAll saves every modified document and goes on after a failure', async () => {
    const { docs, backend } = await setup({ '/w/a.txt': 'a', '/w/b.txt': 'b' });
    const a = (await docs.open('/w/a.txt'))!;
    const b = (await docs.open('/w/b.txt'))!;
    type(a, '1');
    type(b, '2');
    backend.setFileReadOnly('/w/a.txt', true);
    expect(await docs.saveAll()).toBe(false);
    expect(backend.readFileText('/w/b.txt')).toBe('b2');
  });
});

describe('reloading and renaming', () => {
  it('reloads keeping every selection as line and column', async () => {
    const { docs, backend } = await setup({ '/w/a.txt': 'one\ntwo\nthree\n' });
    const doc = (await docs.open('/w/a.txt'))!;
    doc.dispatch({ selection: EditorSelection.cursor(10) });
    backend.writeFiles({ '/w/a.txt': 'zero\none\ntwo!\nthree\n' });
    expect(await docs.reload(doc, undefined, undefined, { keepPosition: true })).toBe(true);
    expect(doc.text).toBe('zero\none\ntwo!\nthree\n');
    expect(doc.state.doc.lineAt(doc.state.selection.main.head).number).toBe(3);
    expect(doc.isDirty()).toBe(false);
  });

  it('finds the differing middle without splitting a surrogate pair', () => {
    const cases: [string, string, { from: number; to: number; insert: string }][] = [
      ['abcdef', 'abXdef', { from: 2, to: 3, insert: 'X' }],
      ['a😀b', 'a😁b', { from: 1, to: 3, insert: '😁' }],
      [
        'x'.repeat(9000) + 'A' + 'y'.repeat(9000),
        'x'.repeat(9000) + 'BB' + 'y'.repeat(9000),
        { from: 9000, to: 9001, insert: 'BB' },
      ],
      ['same', 'same', { from: 4, to: 4, insert: '' }],
    ];
    for (const [a, b, expected] of cases) expect(middleChange(a, b)).toEqual(expected);
  });

  it('renames on disk and refuses a cross-device move with its own text', async () => {
    const { docs, backend, errors } = await setup({ '/w/a.txt': 'a' });
    const doc = (await docs.open('/w/a.txt'))!;
    expect(await docs.renameOnDisk(doc, '/w/b.md')).toBe(true);
    expect(doc.path).toBe('/w/b.md');
    expect(doc.meta.languageId).toBe('markdown');
    expect(backend.readFileText('/w/b.md')).toBe('a');
    vi.spyOn(backend, 'renamePath').mockRejectedValue({ code: 'crossDevice', message: 'EXDEV', path: '/mnt/c.md' });
    expect(await docs.renameOnDisk(doc, '/mnt/c.md')).toBe(false);
    expect(errors()).toContain(
      'error: Rename cannot move a file to another drive ("/mnt/c.md"). Use Save As to save it there.',
    );
  });
});

describe('closing', () => {
  it("asks before closing a modified document and honours Cancel, Save and Don't Save", async () => {
    const { docs, answers, asked, backend } = await setup({ '/w/a.txt': 'a' });
    const doc = (await docs.open('/w/a.txt'))!;
    type(doc, 'b');
    answers.push('cancel');
    expect(await docs.close(doc)).toBe(false);
    expect(docs.get(doc.id)).toBe(doc);
    expect(asked[0]).toMatchObject({
      title: 'Save changes?',
      message: 'Save changes to "/w/a.txt"?',
      buttons: ['Save', "Don't Save", 'Cancel'],
    });
    answers.push('save');
    expect(await docs.close(doc)).toBe(true);
    expect(backend.readFileText('/w/a.txt')).toBe('ab');
    expect(docs.get(doc.id)).toBeUndefined();
  });

  it("closeMany offers Save All and Don't Save Any, which decide for the rest", async () => {
    const { docs, answers, asked, backend } = await setup({ '/w/a.txt': 'a', '/w/b.txt': 'b', '/w/c.txt': 'c' });
    const list = [];
    for (const name of ['a', 'b', 'c']) {
      const doc = (await docs.open(`/w/${name}.txt`))!;
      type(doc, '!');
      list.push(doc);
    }
    answers.push('dontSave');
    answers.push('saveAll');
    expect(await docs.closeMany(list)).toBe(true);
    expect(asked).toHaveLength(2);
    expect(asked[0]!.buttons).toEqual(['Save', "Don't Save", 'Save All', "Don't Save Any", 'Cancel']);
    expect([
      backend.readFileText('/w/a.txt'),
      backend.readFileText('/w/b.txt'),
      backend.readFileText('/w/c.txt'),
    ]).toEqual(['a', 'b!', 'c!']);
  });
});

describe('legacy encoding for detection', () => {
  it('resolves the setting by the catalogue and the UI language', () => {
    const catalogue = [
      { id: 'utf-8', group: 'unicode' },
      { id: 'windows-1250', group: 'centralEuropean' },
      { id: 'windows-874', group: 'thai' },
      { id: 'koi8-r', group: 'cyrillic' },
    ];
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => undefined);
    const cases: [unknown, string, string][] = [
      ['auto', 'en', 'windows-1252'],
      ['', 'tr-TR', 'windows-1254'],
      ['utf-8', 'tr', 'windows-1254'],
      [' KOI8-R ', 'en', 'koi8-r'],
      ['cp1250', 'en', 'windows-1250'],
      ['Win 874', 'en', 'windows-874'],
      ['windows_1250', 'en', 'windows-1250'],
      ['klingon', 'en', 'windows-1252'],
    ];
    for (const [setting, locale, expected] of cases)
      expect(resolveAnsiEncoding(setting, locale, catalogue)).toBe(expected);
    expect(warn).toHaveBeenCalledTimes(1);
    expect(warn).toHaveBeenCalledWith('[vantorel] files.ansiEncoding: unknown encoding "klingon", using windows-1252');
    warn.mockRestore();
  });
});
