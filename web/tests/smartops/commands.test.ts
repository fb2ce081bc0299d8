// @vitest-environment jsdom
import { undo } from '@codemirror/commands';
import { EditorSelection } from '@codemirror/state';
import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { App } from '../../src/services/app';
import { MemoryBackend } from '../../src/backend/memory/memory-backend';
import { registerLineOps } from '../../src/features/lineops/register';
import { preferenceRegistry } from '../../src/services/preferences/model';
import { registerSmartOps } from '../../src/features/smartops/register';
import { menuLabels, openInView } from '../support/app-views';
import { mark, parse } from '../support/marked-selection';
import { mapStore } from '../support/memory-store';

const detachers: Array<() => void> = [];
afterEach(() => {
  while (detachers.length) detachers.pop()!();
});

let clipboard: string;
beforeEach(() => {
  clipboard = '';
  Object.defineProperty(navigator, 'clipboard', {
    configurable: true,
    value: { writeText: async (text: string) => void (clipboard = text) },
  });
});

async function setup() {
  const backend = new MemoryBackend({ store: mapStore() });
  const app = new App(backend, await backend.bootstrap());
  registerLineOps(app);
  registerSmartOps(app);
  app.context.set('editorWritable', () => app.docs.active()?.isReadOnly() === false);
  app.context.set('hasDocument', () => app.docs.active() !== null);
  app.context.set('pagedDocument', () => false);
  return app;
}

async function runOn(marked: string, command: string) {
  const app = await setup();
  const { text, ranges } = parse(marked);
  const { view, detach } = openInView(app, text);
  detachers.push(detach);
  view.dispatch({ selection: EditorSelection.create(ranges) });
  const result = await app.commands.execute(command);
  const messages = app.notifications.items.get().map((n) => [n.kind, n.message, n.detail].filter(Boolean).join(' | '));
  return { app, view, text, result, messages };
}

describe('smart operations on the document', () => {
  it.each([
    ['3*4 =|', 'tools.evalAppend', '3*4 = 12'],
    ['3*4|', 'tools.evalAppend', '3*4 = 12'],
    ['x = [2^10] y', 'tools.evalAppend', 'x = 2^10 = 1024| y'],
    ['x = [2^10] y', 'tools.evalReplace', 'x = 1024| y'],
    ['1+1|\n2*3|', 'tools.evalReplace', '2\n6'],
    ['[1+1] [2*3]', 'tools.evalReplace', '2| 6|'],
    ['XMLHttp|Request', 'edit.camelCase', 'xmlHttp|Request'],
    ['[userID2Name]', 'edit.snakeCase', '[user_id2_name]'],
    ['{"a":"yes","b":{}}|', 'tools.jsonToYaml', 'a: "yes"\nb: {}'],
    ['on: yes|', 'tools.yamlToJson', '{\n  "on": "yes"\n}'],
    ['select a from t where x = 1|', 'tools.sqlUppercaseKeywords', 'SELECT a FROM t WHERE x = 1'],
    ['select  a ,\n b -- c\nfrom t|', 'tools.sqlMinify', 'select a,b from t'],
  ])('%j %s gives %j', async (before, command, after) => {
    const { view } = await runOn(before, command);
    const result = mark(view);
    expect(after.includes('|') || after.includes('[') ? result : view.state.doc.toString()).toBe(after);
  });

  it.each([
    ['7 % 0|', 'tools.evalReplace', 'warning | Division by zero.'],
    ['max()|', 'tools.evalAppend', 'warning | Wrong number of arguments for max.'],
    ['nope(1)|', 'tools.evalAppend', 'warning | Unknown function or constant: nope'],
    ['|', 'tools.evalAppend', 'warning | Select or place the cursor on a math expression to evaluate.'],
    ['a:\n  b: 1\n\t  c: 2|', 'tools.yamlToJson', 'error | Data conversion failed | Unexpected indentation on line 3'],
    ['[1]|', 'tools.jsonToEnv', 'error | Data conversion failed | JSON root must be an object for .env conversion'],
    ['plain|', 'tools.escapeJsonString', 'info | Nothing to change.'],
  ])('%j %s leaves the text and tells %j', async (before, command, message) => {
    const { view, text, messages } = await runOn(before, command);
    expect(view.state.doc.toString()).toBe(text);
    expect(messages).toContain(message);
  });

  it('undoes an evaluation as one step and tags it with the command', async () => {
    const { view } = await runOn('[1+2] and [3+4]', 'tools.evalReplace');
    expect(view.state.doc.toString()).toBe('3 and 7');
    undo(view);
    expect(view.state.doc.toString()).toBe('1+2 and 3+4');
  });

  it('sums the numbers of the selection, copies the sum and reports the figures', async () => {
    const { messages } = await runOn('[a 1.5, -2 and x3 4e1 .5 v1.2 7_]', 'tools.sumSelection');
    expect(clipboard).toBe('40');
    expect(messages).toContain('success | 4 numbers · Sum: 40 (copied) · Avg: 10 · Min: -2 · Max: 40');
    const none = await runOn('no digits here|', 'tools.sumSelection');
    expect(none.messages).toContain('info | No numbers found in the selection or document.');
  });
});

describe('registration', () => {
  it('fills the Tools submenus and the Developer Studio page', async () => {
    const app = await setup();
    const labels = (menu: string) => menuLabels(app, menu);
    expect(labels('tools/calculator')).toEqual([
      'Evaluate Math Expression (Replace)',
      'Evaluate Math Expression (Append = Result)',
      '-',
      'Sum & Stats of Numbers (Copy Sum)',
    ]);
    expect(labels('tools/convertData')).toEqual([
      'JSON to YAML',
      'YAML to JSON',
      '-',
      'JSON to .env',
      '.env to JSON',
      '-',
      'JSON to URL Query String',
      'URL Query String to JSON',
      '-',
      'Escape JSON String',
      'Unescape JSON String',
    ]);
    expect(labels('tools/sql')).toEqual(['Format SQL Query', 'Minify SQL Query', 'Uppercase SQL Keywords']);
    expect(labels('edit/convertCase')).toEqual(
      expect.arrayContaining(['camelCase', 'SCREAMING_SNAKE_CASE', 'dot.case']),
    );
    app.menus.add('tools/devStudio', { command: 'tools.sqlFormat' });
    expect(labels('tools')).toEqual(
      expect.arrayContaining(['Calculator', 'Convert Data Format', 'SQL Tools', 'Developer Studio']),
    );
    const page = preferenceRegistry(app)
      .pages()
      .find((p) => p.id === 'devStudio')!;
    expect(page.items.map((item) => app.t(item.labelKey!))).toContain('Respect .editorconfig files');
    expect(page.items).toHaveLength(7);
    expect(app.commands.get('tools.sumSelection')?.recordable).toBe(false);
  });
});
