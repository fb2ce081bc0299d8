// @vitest-environment jsdom
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { App } from '../../src/services/app';
import type { Document } from '../../src/services/documents/document';
import { registerDiagnostics } from '../../src/features/diagnostics/register';
import { ProblemsModel } from '../../src/features/diagnostics/problems';
import { CHECK_DELAY_MS, type DiagnosticsService } from '../../src/features/diagnostics/service';
import { diagnosticsField, SETTING_LIVE_DIAGNOSTICS } from '../../src/features/diagnostics/marks';
import { makeMemoryApp } from '../support/frame-app';
import { openInView } from '../support/app-views';

const detachers: Array<() => void> = [];
afterEach(() => {
  while (detachers.length) detachers.pop()!();
  vi.useRealTimers();
});

let app: App;
let service: DiagnosticsService;
beforeEach(async () => {
  app = await makeMemoryApp();
  service = registerDiagnostics(app);
  await service.checks();
  app.context.set('hasDocument', () => app.docs.active() !== null);
  app.context.set('pagedDocument', () => false);
});

function open(text: string, language: string): Document {
  const { doc, detach } = openInView(app, text);
  detachers.push(detach);
  app.docs.setLanguage(doc, language);
  return doc;
}

const messages = (doc: Document) => service.get(doc).map((d) => `${d.line}:${d.col} ${d.message}`);
const typeAt = (doc: Document, from: number, insert: string) => doc.dispatch({ changes: { from, insert } });

describe('scheduling', () => {
  it('checks documents opened before the checkers arrive once they do, unless an edit scheduled a check', async () => {
    app = await makeMemoryApp();
    const fresh = registerDiagnostics(app);
    const early = open('{"a": 1, "a": 2}', 'json');
    const edited = open('{"b": 1, "b": 2}', 'json');
    expect(fresh.checks.loaded).toBeUndefined();
    vi.useFakeTimers();
    typeAt(edited, 0, ' ');
    await fresh.checks();
    expect([fresh.get(early).length, fresh.get(edited).length]).toEqual([1, 0]);
    vi.advanceTimersByTime(CHECK_DELAY_MS);
    expect(fresh.get(edited).map((d) => d.message)).toEqual(['Duplicate key "b" (first defined on line 1).']);
  });

  it('checks at once on opening and 220 ms after the last change', () => {
    vi.useFakeTimers();
    const doc = open('{"a": 1}', 'json');
    expect(messages(doc)).toEqual([]);
    typeAt(doc, 7, ', "a": 2');
    vi.advanceTimersByTime(CHECK_DELAY_MS - 1);
    expect(messages(doc)).toEqual([]);
    // A newer change restarts the wait.
    typeAt(doc, 0, ' ');
    vi.advanceTimersByTime(CHECK_DELAY_MS - 1);
    expect(messages(doc)).toEqual([]);
    vi.advanceTimersByTime(1);
    expect(messages(doc)).toEqual(['1:11 Duplicate key "a" (first defined on line 1).']);
  });

  it('moves the marks with edits and takes their line and column again', () => {
    const doc = open('{"a": 1, "a": 2}', 'json');
    expect(service.get(doc)).toMatchObject([{ from: 9, to: 12, line: 1, col: 10 }]);
    typeAt(doc, 1, '\n  ');
    expect(service.get(doc)).toMatchObject([{ from: 12, to: 15, line: 2, col: 11 }]);
    // The view's marks follow as well.
    expect(doc.view!.dom.querySelector('.vl-diag-squiggle-warning')?.textContent).toBe('"a"');
  });

  it('shows one gutter dot per line, the error winning over a warning', () => {
    const doc = open('A=1\nA="open\nA=2', 'plaintext');
    doc.untitledName = '.env';
    app.docs.fireMetaChanged(doc);
    expect(service.get(doc).map((d) => [d.line, d.severity])).toEqual([
      [2, 'warning'],
      [2, 'error'],
      [3, 'warning'],
    ]);
    const dots = [...doc.view!.dom.querySelectorAll('.vl-diag-gutter .vl-diag-dot')].map((dot) => dot.className);
    expect(dots).toEqual(['vl-diag-dot vl-diag-dot-error', 'vl-diag-dot vl-diag-dot-warning']);
  });

  it('follows the setting per language and the language of the document', () => {
    const doc = open('f(', 'python');
    expect(messages(doc)).toEqual(['1:2 Unclosed "(" (expected ")").']);
    app.settings.set(SETTING_LIVE_DIAGNOSTICS, false);
    expect(messages(doc)).toEqual([]);
    expect(doc.primary.state.field(diagnosticsField, false)).toBeUndefined();
    app.settings.set(SETTING_LIVE_DIAGNOSTICS, true);
    expect(messages(doc)).toEqual(['1:2 Unclosed "(" (expected ")").']);
    app.docs.setLanguage(doc, 'markdown');
    expect(messages(doc)).toEqual([]);
  });

  it('clears a document that grows past the length limit and leaves restricted documents alone', () => {
    vi.useFakeTimers();
    const doc = open('(', 'python');
    expect(messages(doc)).toHaveLength(1);
    typeAt(doc, 1, ' '.repeat(524_288));
    vi.advanceTimersByTime(CHECK_DELAY_MS);
    expect(messages(doc)).toEqual([]);
    const other = open('(', 'python');
    other.largeFile = { mode: 'restricted', size: 1 };
    app.docs.fireMetaChanged(other);
    expect(messages(other)).toEqual([]);
  });
});

describe('stepping through problems', () => {
  it('goes to the next start after the cursor and wraps, and back', async () => {
    const doc = open('a)\nb)\nc)', 'c');
    const head = () => doc.view!.state.selection.main.head;
    doc.view!.dispatch({ selection: { anchor: 2 } });
    await app.commands.execute('tools.nextProblem');
    expect(head()).toBe(4);
    await app.commands.execute('tools.nextProblem');
    expect(head()).toBe(7);
    await app.commands.execute('tools.nextProblem');
    expect(head()).toBe(1);
    await app.commands.execute('tools.prevProblem');
    expect(head()).toBe(7);
    await app.commands.execute('tools.prevProblem');
    expect(head()).toBe(4);
  });

  it('says so when the document has no problems', async () => {
    open('fine()', 'c');
    await app.commands.execute('tools.nextProblem');
    expect(app.notifications.items.get().map((n) => n.message)).toEqual(['No problems found in this document.']);
  });
});

describe('the Problems panel model', () => {
  it('counts the scope, filters by severity and by message, source or title', () => {
    const json = open('{"a": 1, "a": 2}', 'json');
    const code = open('f(]', 'typescript');
    const model = new ProblemsModel(app, service);
    // The active file only by default.
    expect(model.view().counts).toEqual({ all: 2, error: 2, warning: 0 });
    model.setScope('all');
    model.checkUnchecked();
    const titles = [app.docs.title(json), app.docs.title(code)];
    expect(model.view().counts).toEqual({ all: 3, error: 2, warning: 1 });
    model.setSeverity('warning');
    expect(model.view().rows.map((r) => [r.title, r.item.message])).toEqual([
      [titles[0], 'Duplicate key "a" (first defined on line 1).'],
    ]);
    model.setSeverity('all');
    model.setFilter('BRACKETS');
    expect(model.view().rows.map((r) => r.title)).toEqual([titles[1], titles[1]]);
    model.setFilter(titles[0].toUpperCase());
    expect(model.view().rows.map((r) => r.title)).toEqual([titles[0]]);
  });

  it('drops a closed document', async () => {
    open('(', 'python');
    const doc = open('(', 'python');
    const model = new ProblemsModel(app, service);
    model.setScope('all');
    expect(model.view().counts.all).toBe(2);
    await app.docs.close(doc, true);
    expect(model.view().counts.all).toBe(1);
  });
});

describe('documents opened together', () => {
  const files = (count: number) =>
    Object.fromEntries(Array.from({ length: count }, (_, n) => [`/b/file${n}.json`, `{"k${n}": 1, "k${n}": 2}`]));

  async function openBatch(count: number): Promise<Document[]> {
    app = await makeMemoryApp({ files: files(count) });
    service = registerDiagnostics(app);
    await service.checks();
    await app.docs.openMany(Object.keys(files(count)));
    return app.docs.ordered();
  }
  const checkedCount = (docs: readonly Document[]) => docs.filter((doc) => service.get(doc).length > 0).length;

  it('checks the shown document at once, the others once the page is idle, and the panel lists them all', async () => {
    const docs = await openBatch(40);
    expect(docs).toHaveLength(40);
    const active = app.docs.active()!;
    expect(service.get(active).map((d) => d.message)).toEqual(['Duplicate key "k39" (first defined on line 1).']);
    expect(checkedCount(docs)).toBeLessThan(40);
    const model = new ProblemsModel(app, service);
    model.setScope('all');
    await vi.waitFor(() => expect(model.view().counts.all).toBe(40), { timeout: 10_000 });
    expect(model.view().rows.map((row) => row.title)).toEqual(docs.map((doc) => app.docs.title(doc)));
  });

  it('checks the document shown in the other pane after the batch, not only the active one', async () => {
    app = await makeMemoryApp();
    service = registerDiagnostics(app);
    await service.checks();
    const [left, right] = app.docs.batch(() => {
      const shownLeft = app.docs.createDocument({ untitledName: 'a.json', text: '{"a": 1, "a": 2}' });
      app.docs.add(app.docs.createDocument({ untitledName: 'hidden.json', text: '{"h": 1, "h": 2}' }), 'main');
      app.docs.add(shownLeft, 'main');
      const shownRight = app.docs.createDocument({ untitledName: 'b.json', text: '{"b": 1, "b": 2}' });
      app.docs.add(shownRight, 'sub');
      return [shownLeft, shownRight];
    });
    await Promise.resolve();
    const hidden = app.docs.ordered().find((doc) => doc.untitledName === 'hidden.json')!;
    expect([service.get(left).length, service.get(right).length, service.get(hidden).length]).toEqual([1, 1, 0]);
    await vi.waitFor(() => expect(service.get(hidden)).toHaveLength(1), { timeout: 10_000 });
  });

  it('skips a document closed before its turn and goes on with the rest', async () => {
    const errors = vi.spyOn(console, 'error');
    const docs = await openBatch(12);
    const closed = docs.filter((doc) => doc !== app.docs.active() && service.get(doc).length === 0).slice(0, 3);
    expect(closed).toHaveLength(3);
    for (const doc of closed) await app.docs.close(doc, true);
    const rest = app.docs.ordered();
    await vi.waitFor(() => expect(checkedCount(rest)).toBe(rest.length), { timeout: 10_000 });
    expect(closed.map((doc) => service.get(doc).length)).toEqual([0, 0, 0]);
    expect(errors).not.toHaveBeenCalled();
    errors.mockRestore();
  });
});
