// @vitest-environment jsdom
import { afterEach, describe, expect, it, vi } from 'vitest';
import { App } from '../../src/services/app';
import { MemoryBackend } from '../../src/backend/memory/memory-backend';
import { registerLargeFile } from '../../src/features/largefile/register';
import { mapStore } from '../support/memory-store';

const FILLER = Array.from({ length: 120_000 }, (_, i) => `filler ${i}`).join('\n');

async function until(check: () => boolean): Promise<void> {
  const deadline = Date.now() + 20_000;
  while (!check()) {
    if (Date.now() > deadline) throw new Error('condition not reached');
    await new Promise((ok) => setTimeout(ok, 5));
  }
}

/** A paged document of `text` (paged from 1 MiB on), with its indexed viewer model. */
async function viewer(text: string, eol = '\n') {
  const backend = new MemoryBackend({ store: mapStore() });
  const app = new App(backend, await backend.bootstrap());
  const feature = registerLargeFile(app);
  app.settings.set('largeFile.pagedThresholdMB', 1);
  backend.writeFiles({ '/w/big.log': text.replace(/\n/g, eol) });
  const doc = (await app.docs.open('/w/big.log'))!;
  const model = feature.modelOf(doc)!;
  model.setGeometry(200, 20);
  await until(() => model.isComplete());
  const status = () => model.find.get().status;
  const notices = () => app.notifications.items.get().map((n) => n.message);
  return { app, backend, doc, model, status, notices, feature };
}

const query = (search: string, mode: 'normal' | 'extended' | 'regex' = 'normal') => ({
  search,
  mode,
  matchCase: false,
  wholeWord: false,
});

describe('the paged viewer model', () => {
  afterEach(() => vi.restoreAllMocks());

  it('finds forward past the match on the caret line, wraps once, and reports what it cannot find', async () => {
    const { model, status, notices } = await viewer(`a needle b needle\n${FILLER}\nlast needle`);
    expect(await model.findNext(false, query('needle'))).toBe(true);
    expect(model.match).toEqual({ line: 0, column: 2, length: 6 });
    expect(status()).toEqual({ kind: 'success', text: 'Line 1, column 3' });
    expect(await model.findNext(false, null)).toBe(true);
    expect(model.match).toMatchObject({ line: 0, column: 11 });
    expect(await model.findNext(false, null)).toBe(true);
    expect(model.match).toMatchObject({ line: 120_001, column: 5 });
    expect(model.currentLine()).toBe(120_002);
    expect(await model.findNext(false, null)).toBe(true);
    expect(model.match).toMatchObject({ line: 0, column: 2 });
    expect(status()).toMatchObject({
      kind: 'info',
      text: 'Reached the end of the file, continued from the top. Line 1, column 3',
    });
    expect(notices()).toContain('Reached the end of the file, continued from the top. Line 1, column 3');
    expect(await model.findNext(true, null)).toBe(true);
    expect(status()?.text).toBe('Reached the start of the file, continued from the bottom. Line 120002, column 6');
    expect(await model.findNext(false, query('z'.repeat(70)))).toBe(false);
    expect(status()).toEqual({ kind: 'warning', text: `Can't find "${'z'.repeat(57)}\u2026"` });
  });

  it('unescapes an extended query and maps a refused pattern to its message', async () => {
    const { model, status } = await viewer(`x\ty\n${FILLER}`);
    expect(await model.findNext(false, query('x\\ty', 'extended'))).toBe(true);
    expect(model.query()).toEqual({ search: 'x\ty', mode: 'normal', matchCase: false, wholeWord: false });
    expect(await model.findNext(false, query('(', 'regex'))).toBe(false);
    expect(status()).toMatchObject({ kind: 'error', text: 'Invalid regular expression.' });
    model.openFind(null);
    expect(await model.findNext(false, query(''))).toBe(false);
    expect(status()).toEqual({ kind: 'warning', text: 'Type the text to find.' });
  });

  it('counts, and forgets the count once the file grows', async () => {
    const { model, status, backend, doc } = await viewer(`${FILLER}\n`);
    model.openFind(null);
    expect(await model.count(query('filler 1'))).toBe(31_111);
    expect(status()).toEqual({ kind: 'info', text: '31111 matches' });
    backend.appendFile('/w/big.log', 'filler 1\n');
    await doc.paged!.refresh();
    expect(status()).toBeNull();
    expect(await model.count(query('nothing like it'))).toBe(0);
    expect(status()).toEqual({ kind: 'warning', text: '0 matches' });
  });

  it('follows a growing end and stops following when scrolled up', async () => {
    vi.useFakeTimers({ toFake: ['setInterval', 'clearInterval'] });
    const { model, backend } = await viewer(`${FILLER}\n`);
    model.setFollow(true);
    expect(model.sel.head).toBe(model.rows().rowCount - 1);
    backend.appendFile('/w/big.log', 'one more\n');
    // A poll every second; one still waiting for its answer skips the tick.
    await until(() => {
      vi.advanceTimersByTime(1_000);
      return model.isComplete() && model.lineCount() === 120_002;
    });
    expect(model.follow.get()).toBe(true);
    expect(model.sel.head).toBe(120_001);
    expect(model.top).toBe(model.rows().maxTop);
    model.setTop(model.top - 5);
    expect(model.follow.get()).toBe(false);
    vi.useRealTimers();
  });

  it('shows the end read backwards while the index is short of it, and the indexed rows once it is there', async () => {
    const writes: string[] = [];
    Object.defineProperty(navigator, 'clipboard', {
      configurable: true,
      value: { writeText: async (text: string) => void writes.push(text) },
    });
    const backend = new MemoryBackend({ store: mapStore() });
    const app = new App(backend, await backend.bootstrap());
    const feature = registerLargeFile(app);
    app.settings.set('largeFile.pagedThresholdMB', 1);
    backend.writeFiles({ '/w/big.log': `${FILLER}\r\nthe end` });
    backend.largeFileHoldIndexing(true);
    const doc = (await app.docs.open('/w/big.log'))!;
    const model = feature.modelOf(doc)!;
    model.setGeometry(200, 20);
    model.toEnd(false);
    await until(() => model.tailRows() !== null);
    expect(model.tailRows()!.start).toBeNull();
    expect(
      model
        .tailRows()!
        .lines.slice(-2)
        .map((l) => l.text),
    ).toEqual(['filler 119999', 'the end']);
    expect(await model.copyLines()).toBe(1);
    expect(writes).toEqual(['the end']);
    // Moving away shows the indexed rows again; going back to the end reads it again.
    model.toStart(false);
    expect(model.tailRows()).toBeNull();
    model.toEnd(false);
    await until(() => model.tailRows() !== null);
    backend.largeFileHoldIndexing(false);
    await until(() => model.isComplete());
    expect(model.tailRows()).toBeNull();
    expect(model.sel.head).toBe(120_000);
    expect(model.top).toBe(model.rows().maxTop);
  });

  it('keeps a go-to beyond the end of a complete index on the last line, and clamps after a rewrite', async () => {
    const { model, backend, doc } = await viewer(`${FILLER}\n`);
    model.goToLine(10_000_000);
    expect([model.currentLine(), model.pendingLine]).toEqual([120_001, null]);
    backend.writeFiles({ '/w/big.log': 'a\nb\n' });
    await doc.paged!.refresh();
    await until(() => model.isComplete() && model.lineCount() === 3);
    expect(model.progress().generation).toBe(1);
    // Clamped when the reset came, to the rows indexed then.
    expect([model.currentLine(), model.top]).toEqual([1, 0]);
    model.cache.prefetch(0, 2);
    await until(() => model.cache.peek(1)?.text === 'b');
  });

  it('copies within the limit: the start of an overlong first line, or the lines that fit', async () => {
    const writes: string[] = [];
    Object.defineProperty(navigator, 'clipboard', {
      configurable: true,
      value: { writeText: async (text: string) => void writes.push(text) },
    });
    const { model, notices } = await viewer(`abcdefghij\nklm\nnop\n${FILLER}`, '\r\n');
    model.copyMaxChars = 6;
    model.click(0, false);
    model.click(2, true);
    expect(await model.copyLines()).toBe(1);
    expect(writes.at(-1)).toBe('abcdef');
    expect(notices()).toContain('Only the start of line 1 was copied: copying is limited to 6 bytes.');
    model.click(1, false);
    model.click(2, true);
    expect(await model.copyLines()).toBe(1);
    expect(writes.at(-1)).toBe('klm');
    expect(notices()).toContain('Only 1 of 2 lines were copied: copying is limited to 6 bytes.');
    model.copyMaxChars = 100;
    expect(await model.copyLines()).toBe(2);
    expect(writes.at(-1)).toBe('klm\r\nnop');
    expect(notices()).toContain('Copied 2 lines.');
  });
});

describe("the paged viewer's print key", () => {
  it('is swallowed with a note in a paged document, and left to the print command elsewhere', async () => {
    const { app, backend, notices, feature } = await viewer(FILLER);
    const printed = vi.fn(() => true);
    app.commands.register({
      id: 'file.print',
      title: 'Print',
      when: 'hasDocument && !pagedDocument',
      keys: [{ key: 'Mod-p' }],
      run: printed,
    });
    const press = () => {
      const event = new KeyboardEvent('keydown', { key: 'p', ctrlKey: true, bubbles: true, cancelable: true });
      window.dispatchEvent(event);
      return event.defaultPrevented;
    };
    app.context.set('hasDocument', true);
    app.context.set('pagedDocument', true);
    expect(press()).toBe(true);
    expect(notices()).toContain('This file is open in the viewer for huge files, so it cannot be printed.');

    // A document the editor shows: the key is the print command's.
    backend.writeFiles({ '/w/small.txt': 'small' });
    await app.docs.open('/w/small.txt');
    app.context.set('pagedDocument', false);
    expect(press()).toBe(false);

    // Gone with the viewer.
    await app.docs.open('/w/big.log');
    app.context.set('pagedDocument', true);
    feature.dispose();
    expect(press()).toBe(false);
  });
});
