// @vitest-environment jsdom
import { undo } from '@codemirror/commands';
import { afterEach, describe, expect, it } from 'vitest';
import { App } from '../../src/services/app';
import { MemoryBackend } from '../../src/backend/memory/memory-backend';
import { CsvTableModel } from '../../src/features/csvtable/model';
import { registerCsvTable } from '../../src/features/csvtable/register';
import { menuLabels, openInView } from '../support/app-views';
import { mapStore } from '../support/memory-store';

const detachers: Array<() => void> = [];
afterEach(() => {
  while (detachers.length) detachers.pop()!();
});

async function open(text: string) {
  const backend = new MemoryBackend({ store: mapStore() });
  const app = new App(backend, await backend.bootstrap());
  registerCsvTable(app);
  const model = new CsvTableModel(app);
  const { doc, view, detach } = openInView(app, text);
  detachers.push(detach);
  detachers.push(() => attached.dispose());
  const attached = model.attach();
  return { app, model, doc, view };
}

describe('the table model', () => {
  it('parses the active document with the detected delimiter and its header row', async () => {
    const { model } = await open('name;qty\nb;10\na;2\n;\n');
    const state = model.state.get();
    expect([state.detected, state.headers, state.types, state.total]).toEqual([
      ';',
      ['name', 'qty'],
      ['text', 'number'],
      3,
    ]);
    model.sortBy(1);
    expect(model.state.get().rows.map((r) => r.cells[1])).toEqual(['2', '10', '']);
    expect(model.state.get().announcement).toBe('Sorted by qty, ascending, 3 rows');
    expect(model.state.get().stats).toMatchObject({ nonEmpty: 2, sum: 12, min: 2, max: 10 });
    model.sortBy(1);
    expect(model.state.get().announcement).toBe('Sorted by qty, descending, 3 rows');
    model.setDelimiter(',');
    expect(model.state.get().headers).toEqual(['name;qty']);
  });

  it('writes an edited cell back as one undo step, quoting where needed', async () => {
    const { model, view } = await open('a,b\n1,2\n3\n');
    model.startEdit(2, 1);
    model.changeEdit('x, y');
    expect(model.commitEdit()).toBe(true);
    expect(view.state.doc.toString()).toBe('a,b\n1,2\n3,"x, y"\n');
    expect(model.state.get().rows.map((r) => r.cells)).toEqual([
      ['1', '2'],
      ['3', 'x, y'],
    ]);
    // An unchanged value writes nothing.
    model.startEdit(1, 0);
    expect(model.commitEdit()).toBe(false);
    undo(view);
    expect(view.state.doc.toString()).toBe('a,b\n1,2\n3\n');
  });

  it('adds and deletes rows; a text without a final line feed keeps none', async () => {
    const { model, view } = await open('a\tb\n1\t2');
    expect(model.addRow()).toBe(true);
    expect(view.state.doc.toString()).toBe('a\tb\n1\t2\n\t');
    expect(model.deleteRow(1)).toBe(true);
    expect(view.state.doc.toString()).toBe('a\tb\n\t');
  });

  it('adds a row to a one-column table without a final line feed', async () => {
    const { model, view } = await open('a');
    expect(model.addRow()).toBe(true);
    expect(view.state.doc.toString()).toBe('a\n""');
    expect(model.state.get().total).toBe(1);
  });

  it('keeps the line ending of every row when it writes the table back', async () => {
    const { model, view } = await open('a,b\r\n1,2\n3,4\r\n');
    expect(view.state.doc.toString()).toBe('a,b\r\n1,2\n3,4\r\n');
    model.startEdit(1, 1);
    model.changeEdit('x');
    expect(model.commitEdit()).toBe(true);
    expect(view.state.doc.toString()).toBe('a,b\r\n1,x\n3,4\r\n');
    // A new row ends like the row before it; a deleted row takes its own ending along.
    expect(model.addRow()).toBe(true);
    expect(view.state.doc.toString()).toBe('a,b\r\n1,x\n3,4\r\n,\r\n');
    expect(model.deleteRow(1)).toBe(true);
    expect(view.state.doc.toString()).toBe('a,b\r\n3,4\r\n,\r\n');
  });

  it('writes nothing on a read-only document or a cut-short parse', async () => {
    const { model, doc, view } = await open('a,b\n1,2\n');
    doc.meta.readOnly = true;
    model.reparse();
    expect(model.state.get().editable).toBe(false);
    model.startEdit(1, 0);
    expect(model.state.get().editing).toBeNull();
    expect(model.addRow()).toBe(false);
    expect(view.state.doc.toString()).toBe('a,b\n1,2\n');

    const big = await open('x,1\n'.repeat(50_001));
    expect(big.model.state.get().parse?.truncated).toBe(true);
    expect(big.model.state.get().editable).toBe(false);
    expect(big.model.deleteRow(0)).toBe(false);
  });

  it('parses the text typed since the last parse before it writes', async () => {
    const { model, view } = await open('a,b\n1,2\n');
    view.dispatch({ changes: { from: view.state.doc.length, insert: '3,4\n' } });
    expect(model.deleteRow(1)).toBe(true);
    expect(view.state.doc.toString()).toBe('a,b\n3,4\n');
  });

  it('starts over on another document but keeps the filter and the header choice', async () => {
    const { app, model } = await open('a,b\n1,2\n3,4\n');
    model.sortBy(0);
    model.showMore();
    model.setFilter('3');
    model.setHeaderRow(false);
    const other = app.docs.newDocument('main', 'x;y\n30;40\n');
    app.docs.activate(other);
    const state = model.state.get();
    expect([state.docId, state.sort, state.statsColumn, state.limit]).toEqual([other.id, null, null, 250]);
    expect([state.filter, state.headerRow, state.detected, state.rows.map((r) => r.cells)]).toEqual([
      '3',
      false,
      ';',
      [['30', '40']],
    ]);
  });

  it('registers the command in the developer submenu', async () => {
    const { app } = await open('');
    expect(menuLabels(app, 'tools/devStudio')).toContain('Table View (CSV / TSV)');
    expect(app.commands.get('tools.csvTable')?.recordable).toBe(false);
  });
});
