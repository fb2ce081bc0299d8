// @vitest-environment jsdom
import { afterEach, describe, expect, it } from 'vitest';
import { App } from '../../src/services/app';
import { MemoryBackend } from '../../src/backend/memory/memory-backend';
import { JsonTreeModel, ROW_PAGE } from '../../src/features/jsontree/model';
import english from '../../src/features/jsontree/locales/en.json';
import { openInView } from '../support/app-views';
import { until } from '../support/dialogs';
import { mapStore } from '../support/memory-store';

const detachers: Array<() => void> = [];
afterEach(() => {
  while (detachers.length) detachers.pop()!();
});

async function setup(text: string) {
  const backend = new MemoryBackend({ store: mapStore() });
  const app = new App(backend, await backend.bootstrap());
  app.i18n.addBundle('jsontree', { en: english });
  const shown = openInView(app, text);
  detachers.push(shown.detach);
  const model = new JsonTreeModel(app);
  const attached = model.attach();
  detachers.push(() => attached.dispose());
  const paths = () => model.state.get().rows.map((row) => row.node.path);
  const selected = () => model.state.get().selected;
  return { app, model, paths, selected, ...shown };
}

describe('the tree panel model', () => {
  it('copies the whole value of a node even when the tree was cut short', async () => {
    let copied = '';
    Object.defineProperty(navigator, 'clipboard', {
      configurable: true,
      value: { writeText: async (text: string) => void (copied = text) },
    });
    const numbers = Array.from({ length: 30_000 }, (_, i) => i);
    const { app, model } = await setup(JSON.stringify({ list: numbers }));
    expect(model.root()!.children[0]!.children).toHaveLength(24_998);
    expect(await model.copyValue(model.root()!.children[0]!)).toBe(true);
    expect(JSON.parse(copied)).toEqual(numbers);
    expect(await model.copyPath(model.root()!.children[0]!)).toBe(true);
    expect(copied).toBe('$.list');
    expect(app.notifications.items.get().map((n) => n.message)).toEqual([
      'Copied node value to clipboard.',
      'Copied path: $.list',
    ]);
  });

  it('says where a cut tree stops and filters over the whole document', async () => {
    // 2 + 8 × 4,503 = 36,026 nodes: the tree stops inside the items of the sixth partition.
    const partitions = Array.from({ length: 8 }, (_, p) => ({ partitionName: `p${p}`, items: Array(4500).fill(p) }));
    const { model, paths, selected } = await setup(JSON.stringify({ partitions }));
    const state = () => model.state.get();
    expect(state().parsed).toMatchObject({ ok: true, truncated: true, nodeCount: 36_026 });
    const cutPartitions = model.root()!.children[0]!;
    expect(cutPartitions.preview).toBe('[6 of 8]');
    expect(cutPartitions.children[5]!.children[1]!.preview).toBe('[2480 of 4500]');
    expect(state().wholeSearch).toBe(false);

    const names = partitions.map((_, p) => `$.partitions[${p}].partitionName`);
    model.setFilter('$.partitions[*].partitionName');
    expect(state().filtered!.matches.map((n) => n.path)).toEqual(names);
    expect(state().wholeSearch).toBe(true);
    expect(paths().filter((path) => path.endsWith('.partitionName'))).toEqual(names);
    expect(state().rows.find((row) => row.node.path === '$.partitions')!.node.preview).toBe('[8]');
    model.setFilter('$..partitionName');
    expect(state().filtered!.matches).toHaveLength(8);
    model.setFilter('P7');
    expect(state().filtered!.matches.map((n) => n.path)).toEqual(['$.partitions[7].partitionName']);
    model.setFilter('$.partitions[7].items[4499]');
    expect(paths().at(-1)).toBe('$.partitions[7].items[4499]');
    // The keys move through the whole tree the rows come from.
    model.select(state().rows.at(-1)!.node);
    model.left();
    expect(selected()).toBe('$.partitions[7].items');

    // Without a filter the cut tree is back, and a selection it lacks goes to the root.
    model.setFilter('');
    expect(state()).toMatchObject({ wholeSearch: false, filtered: null, selected: '$' });
    expect(model.root()!.children[0]!.preview).toBe('[6 of 8]');
  });

  it('says a document is not JSON or YAML instead of reporting a syntax error', async () => {
    const { app, model, doc } = await setup('name,size\nfirst,1\n');
    app.docs.setLanguage(doc, 'csv');
    await until(() => model.state.get().notJsonOrYaml);
    expect(model.state.get().parsed).toMatchObject({ ok: false });
    app.docs.setLanguage(doc, 'json');
    await until(() => !model.state.get().notJsonOrYaml);
    expect(model.state.get().parsed).toMatchObject({ ok: false, format: 'json', message: "Unexpected token 'n'" });
  });

  it('moves with the arrow keys, expanding and collapsing on the way', async () => {
    const { model, paths, selected } = await setup('{"a": {"b": [1]}, "c": 2}');
    expect(paths()).toEqual(['$', '$.a', '$.a.b', '$.c']);
    expect(selected()).toBe('$');
    model.move(1);
    model.move(1);
    expect(selected()).toBe('$.a.b');
    model.right();
    expect(paths()).toEqual(['$', '$.a', '$.a.b', '$.a.b[0]', '$.c']);
    model.right();
    expect(selected()).toBe('$.a.b[0]');
    model.left();
    expect(selected()).toBe('$.a.b');
    model.left();
    expect(paths()).toEqual(['$', '$.a', '$.a.b', '$.c']);
    model.left();
    expect(selected()).toBe('$.a');
    model.move(-1);
    model.move(-1);
    expect(selected()).toBe('$');
    model.collapseAll();
    expect(paths()).toEqual(['$', '$.a', '$.c']);
    model.expandAll();
    expect(paths()).toHaveLength(5);
  });

  it('selects a short node in the editor and puts only the cursor at a long one', async () => {
    const long = 'x'.repeat(130);
    const { model, view } = await setup(`{"s": "short", "l": "${long}"}`);
    const [short, longNode] = model.root()!.children;
    model.jump(short!);
    expect(view.state.sliceDoc(view.state.selection.main.from, view.state.selection.main.to)).toBe('"s": "short"');
    model.jump(longNode!);
    expect(view.state.selection.main.empty).toBe(true);
    expect(view.state.selection.main.head).toBe(longNode!.from);
  });

  it('rebuilds after edits, keeps the state of the same document and resets the row limit for another', async () => {
    const { app, model, view, paths } = await setup(JSON.stringify(Array.from({ length: 1200 }, (_, i) => i)));
    expect(model.state.get().rows).toHaveLength(1201);
    expect(model.state.get().limit).toBe(ROW_PAGE);
    model.showMore();
    model.move(1);
    expect(model.state.get().limit).toBe(2 * ROW_PAGE);
    view.dispatch({ changes: { from: 0, to: view.state.doc.length, insert: '{"a": [1, 2], "b": 3}' } });
    await until(() => paths().join() === '$,$.a,$.b');
    expect(model.state.get()).toMatchObject({ limit: 2 * ROW_PAGE, selected: '$' });
    view.dispatch({ changes: { from: 0, insert: '!' } });
    await until(() => model.state.get().parsed?.ok === false);
    expect(model.state.get().parsed).toMatchObject({ message: "Unexpected token '!'", line: 1, col: 1 });

    const other = openInView(app, 'k: v');
    detachers.push(other.detach);
    app.docs.activate(other.doc);
    await until(() => model.state.get().docId === other.doc.id);
    expect(model.state.get()).toMatchObject({ limit: ROW_PAGE, selected: '$', parsed: { format: 'yaml' } });
  });
});
