// @vitest-environment jsdom
import { undo, undoDepth } from '@codemirror/commands';
import { EditorSelection } from '@codemirror/state';
import { afterEach, describe, expect, it } from 'vitest';
import { App } from '../../src/services/app';
import { MemoryBackend } from '../../src/backend/memory/memory-backend';
import { registerJsonTree } from '../../src/features/jsontree/register';
import { registerSmartOps } from '../../src/features/smartops/register';
import { rewriteJson } from '../../src/features/jsontree/json-tools';
import { menuLabels, openInView } from '../support/app-views';
import { mapStore } from '../support/memory-store';

const detachers: Array<() => void> = [];
afterEach(() => {
  while (detachers.length) detachers.pop()!();
});

async function setup() {
  const backend = new MemoryBackend({ store: mapStore() });
  const app = new App(backend, await backend.bootstrap());
  registerSmartOps(app);
  registerJsonTree(app);
  app.context.set('editorWritable', () => app.docs.active()?.isReadOnly() === false);
  app.context.set('hasDocument', () => app.docs.active() !== null);
  app.context.set('pagedDocument', () => false);
  return app;
}

/** Runs the command on the text with the given ranges selected (the cursor at 0 by default). */
async function runOn(text: string, command: string, ranges: Array<[number, number]> = [[0, 0]]) {
  const app = await setup();
  const { view, detach } = openInView(app, text);
  detachers.push(detach);
  view.dispatch({ selection: EditorSelection.create(ranges.map(([from, to]) => EditorSelection.range(from, to))) });
  const result = await app.commands.execute(command);
  const messages = app.notifications.items.get().map((n) => [n.kind, n.message, n.detail].filter(Boolean).join(' | '));
  return { app, view, result, messages };
}

describe('rewriting JSON', () => {
  it.each([
    ['format', 2, '{"b":[1,{}],"a":{"x":[]}}', '{\n  "b": [\n    1,\n    {}\n  ],\n  "a": {\n    "x": []\n  }\n}'],
    ['format', 4, '[1]', '[\n    1\n]'],
    ['minify', 2, '{\n  "a" : [ 1 , true , null ] ,\r\n "b":"x y" }', '{"a":[1,true,null],"b":"x y"}'],
    [
      'sortKeys',
      2,
      '{"b":1,"a":{"d":[{"z":1,"y":2}],"c":2}}',
      '{\n  "a": {\n    "c": 2,\n    "d": [\n      {\n        "y": 2,\n        "z": 1\n      }\n    ]\n  },\n  "b": 1\n}',
    ],
    ['minify', 2, '{"é":1,"e":2,"f":3,"E":4}', '{"é":1,"e":2,"f":3,"E":4}'],
    ['sortKeys', 2, '{"é":1,"f":3,"e":2}', '{\n  "e": 2,\n  "é": 1,\n  "f": 3\n}'],
    // Numbers and strings keep their text; duplicate keys stay.
    [
      'minify',
      2,
      '[1.50, 12345678901234567890, -0, 1E+2, "\\u00e9\\/"]',
      '[1.50,12345678901234567890,-0,1E+2,"\\u00e9\\/"]',
    ],
    ['sortKeys', 2, '{"a":2,"__proto__":{},"a":1}', '{\n  "__proto__": {},\n  "a": 2,\n  "a": 1\n}'],
  ] as const)('%s (indent %i) of %j', (tool, indent, input, expected) => {
    expect(rewriteJson(input, tool, indent)).toEqual({ ok: true, text: expected });
  });

  it.each([
    ['{"a":1,}', 'Expected string'],
    ['[1] // c', "Unexpected token '/'"],
    ['', 'Empty JSON input'],
  ])('refuses %j with the parser message', (input, message) => {
    expect(rewriteJson(input, 'format', 2)).toEqual({ ok: false, message });
  });
});

describe('the JSON commands', () => {
  it('formats the whole document as one undo step, keeping the white space around the value', async () => {
    const text = '\n{"a":[1,2]}\n';
    const { view, result } = await runOn(text, 'tools.jsonFormat');
    expect(result).toBe(true);
    const pad = ' '.repeat(Math.min(8, Math.max(1, view.state.tabSize)));
    expect(view.state.doc.toString()).toBe(`\n{\n${pad}"a": [\n${pad}${pad}1,\n${pad}${pad}2\n${pad}]\n}\n`);
    expect(undoDepth(view.state)).toBe(1);
    undo(view);
    expect(view.state.doc.toString()).toBe(text);
  });

  it('rewrites each selected range on its own and only the ranges that change', async () => {
    const text = 'x [{"a": 1}] y [{"b":2}] z [{"c" :3}]';
    const { view, messages } = await runOn(text, 'tools.jsonMinify', [
      [2, 12],
      [15, 24],
      [27, 37],
    ]);
    expect(messages).toEqual([]);
    expect(view.state.doc.toString()).toBe('x [{"a":1}] y [{"b":2}] z [{"c":3}]');
    expect(view.state.selection.ranges.map((r) => view.state.sliceDoc(r.from, r.to))).toEqual([
      '[{"a":1}]',
      '[{"b":2}]',
      '[{"c":3}]',
    ]);
    expect(undoDepth(view.state)).toBe(1);
  });

  it('says "Already formatted." and leaves no undo step when nothing changes', async () => {
    const text = '{"a":1,"b":2}';
    const { view, result, messages } = await runOn(text, 'tools.jsonMinify');
    expect(result).toBe(false);
    expect(messages).toEqual(['info | Already formatted.']);
    expect(view.state.doc.toString()).toBe(text);
    expect(undoDepth(view.state)).toBe(0);
  });

  it('changes nothing when one range is not JSON', async () => {
    const text = '[[1, 2]] [[1,]]';
    const { view, messages } = await runOn(text, 'tools.jsonFormat', [
      [0, 8],
      [9, 15],
    ]);
    expect(messages).toEqual(["error | Invalid JSON | Unexpected token ']'"]);
    expect(view.state.doc.toString()).toBe(text);
  });

  it('leaves a read-only document alone', async () => {
    const app = await setup();
    const { doc, view, detach } = openInView(app, '[1, 2]');
    detachers.push(detach);
    doc.meta.readOnly = true;
    view.dispatch({ effects: [] });
    expect(app.commands.isEnabled('tools.jsonFormat')).toBe(false);
    expect(await app.commands.execute('tools.jsonFormat')).toBeFalsy();
    expect(view.state.doc.toString()).toBe('[1, 2]');
  });

  it('validates strictly and jumps to the error', async () => {
    const valid = await runOn('{"a":[1,2]}', 'tools.jsonValidate');
    expect(valid.messages).toEqual(['success | Valid JSON (4 nodes).']);
    const invalid = await runOn('// c\n[1,2,]', 'tools.jsonValidate');
    expect(invalid.messages).toEqual(["error | JSON syntax error at line 1, col 1 | Unexpected token '/'"]);
    const trailing = await runOn('[1,\n 2,]', 'tools.jsonValidate');
    expect(trailing.messages).toEqual(["error | JSON syntax error at line 2, col 4 | Unexpected token ']'"]);
    expect(trailing.view.state.selection.main.head).toBe(7);
  });

  it('adds the tree to Developer Studio and the JSON Tools submenu to Tools', async () => {
    const app = await setup();
    expect(menuLabels(app, 'tools/devStudio')).toContain('JSON / YAML Tree Explorer');
    expect(menuLabels(app, 'tools')).toContain('JSON Tools');
    expect(menuLabels(app, 'tools/jsonTools')).toEqual([
      'Format / Pretty-Print JSON',
      'Minify JSON',
      '-',
      'Sort JSON Keys Recursively (A → Z)',
      '-',
      'Validate JSON (Jump to Error)',
    ]);
  });
});
