// @vitest-environment jsdom
// The palette against a real App with the in-memory backend: the modes, the preview, the
// registries and the commands.
import { undoDepth } from '@codemirror/commands';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { App } from '../../src/services/app';
import { failureShown } from '../../src/services/commands/commands';
import { registerQuickOpenSource } from '../../src/services/quickopen/sources';
import { registerSymbolProvider, type SymbolListing } from '../../src/services/quickopen/symbols';
import { MemoryBackend } from '../../src/backend/memory/memory-backend';
import { registerPalette } from '../../src/features/palette/register';
import { previewLineField } from '../../src/features/palette/preview';
import { mapStore } from '../support/memory-store';

afterEach(() => vi.restoreAllMocks());

async function setup() {
  const backend = new MemoryBackend({ store: mapStore() });
  const app = new App(backend, await backend.bootstrap());
  app.context.set('hasDocument', () => app.docs.active() !== null);
  app.context.set('dialogOpen', () => app.dialogs.isOpen);
  const palette = await registerPalette(app)();
  const open = (path: string | null, text = '') => {
    const doc = app.docs.createDocument({ path, text });
    app.docs.add(doc, 'main', true);
    return doc;
  };
  const rows = () => palette.state.get()?.items ?? [];
  const until = async (check: () => boolean) => {
    for (let i = 0; i < 200 && !check(); i++) await new Promise((r) => setTimeout(r, 5));
    expect(check()).toBe(true);
  };
  return { app, backend, palette, open, rows, until };
}

describe('files mode', () => {
  it('lists documents by recency, then recent files not open, then sources; selects the second row', async () => {
    const { app, backend, palette, open, rows, until } = await setup();
    await backend.configWrite('recent.json', JSON.stringify(['/p/c.ts', '/p/a.ts', '/p/d.md']));
    const a = open('/p/a.ts');
    const b = open('/p/b.ts');
    open(null);
    app.docs.activate(b);
    app.docs.activate(a);
    const opened = vi.fn();
    const asked: { text: string; listed: boolean[] }[] = [];
    registerQuickOpenSource(app, {
      id: 'ws',
      onOpen: opened,
      items: (text, { limit, isListed }) => {
        expect(limit).toBe(50);
        asked.push({
          text,
          listed: [isListed('/p/a.ts/'), isListed('/p/c.ts'), isListed('/p/zz.ts'), isListed('/P/c.ts')],
        });
        return [
          {
            key: 'workspace:/p/zz.ts',
            kind: 'file',
            label: 'zz.ts',
            action: { type: 'source', source: 'ws', value: '/p/zz.ts' },
          },
        ];
      },
      accept: () => undefined,
    });
    const error = vi.spyOn(console, 'error').mockImplementation(() => undefined);
    registerQuickOpenSource(app, {
      id: 'broken',
      items: () => {
        throw new Error('boom');
      },
      accept: () => undefined,
    });

    palette.open('');
    await until(() => rows().some((r) => r.kind === 'recent'));
    const keys = rows().map((r) => r.key);
    expect(keys.slice(0, 2)).toEqual([`document:${a.id}`, `document:${b.id}`]);
    expect(keys.slice(3)).toEqual(['recent:/p/c.ts', 'recent:/p/d.md', 'workspace:/p/zz.ts']);
    expect(rows()[2]!.description).toBe('Not saved yet');
    expect(palette.state.get()!.selected).toBe(1);
    expect(opened).toHaveBeenCalledTimes(1);
    expect(asked.at(-1)!.listed).toEqual([true, true, false, false]);
    expect(error).toHaveBeenCalledWith('[vantorel] quick-open source broken failed', expect.any(Error));

    palette.setInput('dmd');
    expect(rows().map((r) => r.key)).toEqual(['recent:/p/d.md', 'workspace:/p/zz.ts']);
    expect(rows()[0]!.descriptionMatches ?? rows()[0]!.labelMatches).toBeDefined();
    expect(palette.state.get()!.selected).toBe(0);
    expect(opened).toHaveBeenCalledTimes(1);
    palette.cancel();
    palette.open('');
    expect(opened).toHaveBeenCalledTimes(2);
  });

  it('activates a document row through the window command or the document service', async () => {
    const { app, palette, open } = await setup();
    const a = open('/p/a.ts');
    const b = open('/p/b.ts');
    palette.open('');
    await palette.accept();
    expect(app.docs.active()).toBe(a);
    expect(palette.isOpen).toBe(false);
    expect(b).toBeDefined();
  });
});

describe('help mode', () => {
  it('lists the five prefixes with "(none)" first, and filters by the help text', async () => {
    const { palette, rows } = await setup();
    palette.open('?');
    expect(rows().map((r) => r.label)).toEqual(['(none)', '>', ':', '@', '?']);
    palette.setInput('?symbol');
    expect(rows().map((r) => r.key)).toEqual(['prefix:symbols']);
    palette.setInput('?');
    palette.select(2);
    await palette.accept();
    expect(palette.state.get()).toMatchObject({ input: ':', mode: 'line' });
  });
});

describe('line mode', () => {
  const forty = Array.from({ length: 40 }, (_, i) => `line ${i + 1}`).join('\n');

  it('previews the target outside the undo history and restores the origin on cancel', async () => {
    const { app, palette, open, rows } = await setup();
    const doc = open('/p/a.txt', forty);
    doc.dispatch({ selection: { anchor: 12 } });
    palette.open(':');
    expect(rows()[0]).toMatchObject({ key: 'line:prompt', description: 'Current line: 2 of 40' });
    palette.setInput(':-1');
    expect(rows()[0]).toMatchObject({ key: 'line:go', label: 'Go to line 40' });
    const line40 = doc.state.doc.line(40);
    expect(doc.state.selection.main.head).toBe(line40.from);
    expect(doc.state.field(previewLineField).size).toBe(1);
    palette.setInput(':12:99');
    expect(rows()[0]!.label).toBe('Go to line 12, column 99');
    expect(doc.state.selection.main.head).toBe(doc.state.doc.line(12).to);
    palette.setInput(':0');
    expect(rows()[0]).toMatchObject({ key: 'line:invalid', label: 'Not a line number. Examples: 12, 12:5, -1' });
    expect(doc.state.selection.main.head).toBe(12);
    palette.setInput(':5');
    palette.cancel();
    expect(doc.state.selection.main.head).toBe(12);
    expect(doc.state.field(previewLineField).size).toBe(0);
    expect(undoDepth(doc.state)).toBe(0);
    expect(app.docs.active()).toBe(doc);
  });

  it('goes to the line on Enter and through palette.goTo', async () => {
    const { app, palette, open } = await setup();
    const doc = open('/p/a.txt', forty);
    palette.open(':');
    palette.setInput(':-1');
    await palette.accept();
    expect(doc.state.selection.main.head).toBe(doc.state.doc.line(40).from);
    expect(doc.state.field(previewLineField).size).toBe(0);
    expect(await app.commands.execute('palette.goTo', { line: 3.7, column: 2.9 })).toBe(true);
    expect(doc.state.selection.main.head).toBe(doc.state.doc.line(3).from + 1);
    expect(await app.commands.execute('palette.goTo', { line: 0 })).toBe(false);
    expect(await app.commands.execute('palette.goTo', { line: 'x' })).toBe(false);
    expect(await app.commands.execute('palette.goTo', { line: -2, column: 0 })).toBe(true);
    expect(doc.state.selection.main.head).toBe(doc.state.doc.line(39).from);
  });

  it('asks for a document when none is open', async () => {
    const { palette, rows } = await setup();
    palette.open(':');
    expect(rows()).toEqual([{ key: 'line:none', kind: 'hint', label: 'Open a document to go to a line' }]);
  });
});

describe('commands mode', () => {
  it('refocuses on a second open of the same mode and switches mode otherwise', async () => {
    const { palette } = await setup();
    palette.open('>');
    palette.setInput('>quick');
    const seq = palette.state.get()!.openSeq;
    palette.open('>');
    expect(palette.state.get()).toMatchObject({ input: '>quick', openSeq: seq + 1 });
    palette.open('');
    expect(palette.state.get()).toMatchObject({ input: '', mode: 'files' });
  });

  it('runs a command from the palette and remembers it first in "palette.recent"', async () => {
    const { app, palette, rows } = await setup();
    const run = vi.fn();
    app.commands.register({ id: 'test.hello', title: 'Say Hello', run });
    app.commands.register({ id: 'test.hidden', title: 'Hidden Hello', palette: false, run });
    app.commands.register({ id: 'test.off', title: 'Off Hello', when: 'false', run });
    app.settings.set('palette.recent', ['other']);
    palette.open('>');
    palette.setInput('>hello');
    expect(rows().map((r) => r.key)).toEqual(['command:test.hello']);
    await palette.accept();
    expect(run).toHaveBeenCalledWith(undefined, 'palette');
    expect(app.settings.get('palette.recent')).toEqual(['test.hello', 'other']);
  });

  it('is cancelled by a dialog opening, and shows a failing action as an error', async () => {
    const { app, palette } = await setup();
    palette.open('>');
    void app.dialogs.show(() => null, null);
    expect(palette.isOpen).toBe(false);
    app.dialogs.stack.get()[0]!.close();
    app.commands.register({ id: 'test.fail', title: 'Fail Now', run: () => Promise.reject(new Error('it broke')) });
    const error = vi.spyOn(app.notifications, 'error');
    palette.open('>');
    palette.setInput('>fail now');
    await palette.accept();
    expect(error).toHaveBeenCalledWith('it broke');
    // A command that showed its failure itself is not shown a second time.
    app.commands.register({
      id: 'test.shown',
      title: 'Fail Shown',
      run: () => Promise.reject(failureShown(new Error('shown by the command'))),
    });
    palette.open('>');
    palette.setInput('>fail shown');
    await palette.accept();
    expect(error).toHaveBeenCalledTimes(1);
  });
});

describe('symbols mode', () => {
  it('drops late answers, lists and filters symbols, and reports failures as a message', async () => {
    const { app, palette, open, rows, until } = await setup();
    const doc = open('/p/a.ts', 'function alpha() {}\nfunction beta() {}\n');
    const answers: ((listing: SymbolListing) => void)[] = [];
    const accepted = vi.fn();
    registerSymbolProvider(app, { symbols: () => new Promise((resolve) => answers.push(resolve)), accept: accepted });
    palette.open('@');
    expect(rows()[0]!.key).toBe('symbols:loading');
    palette.cancel();
    palette.open('@');
    const listing: SymbolListing = {
      symbols: [
        { key: 'a', name: 'alpha', kind: 'function', kindLabel: 'function', from: 9, to: 14 },
        { key: 'b', name: 'beta', container: 'mod', kind: 'function', kindLabel: 'function', from: 29, to: 33 },
      ],
    };
    answers[0]!({ symbols: [], message: 'stale' });
    await new Promise((r) => setTimeout(r, 0));
    expect(rows()[0]!.key).toBe('symbols:loading');
    answers[1]!(listing);
    await until(() => rows()[0]?.key === 'symbol:a');
    palette.setInput('@bet');
    expect(rows()).toHaveLength(1);
    expect(rows()[0]).toMatchObject({ label: 'beta', description: 'mod', badge: 'function', labelMatches: [0, 1, 2] });
    expect(doc.state.selection.main).toMatchObject({ from: 29, to: 33 });
    await palette.accept();
    expect(accepted).toHaveBeenCalledWith(doc, listing.symbols[1]);

    registerSymbolProvider(app, {
      symbols: () => {
        throw new Error('no parser');
      },
      accept: accepted,
    });
    palette.open('@');
    expect(rows()).toEqual([{ key: 'symbols:empty', kind: 'hint', label: 'no parser' }]);
  });
});
