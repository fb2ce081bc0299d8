// @vitest-environment jsdom
import { undo } from '@codemirror/commands';
import { EditorSelection } from '@codemirror/state';
import type { EditorView } from '@codemirror/view';
import { afterEach, describe, expect, it } from 'vitest';
import { App } from '../../src/services/app';
import { MemoryBackend } from '../../src/backend/memory/memory-backend';
import { registerSmartSelect } from '../../src/features/smartselect/register';
import { wrapperPair } from '../../src/features/smartselect/surround';
import { openInView } from '../support/app-views';
import { mark, parse } from '../support/marked-selection';
import { mapStore } from '../support/memory-store';

const detachers: Array<() => void> = [];
afterEach(() => {
  while (detachers.length) detachers.pop()!();
});

async function openOn(marked: string) {
  const backend = new MemoryBackend({ store: mapStore() });
  const app = new App(backend, await backend.bootstrap());
  registerSmartSelect(app);
  app.context.set('editorWritable', () => app.docs.active()?.isReadOnly() === false);
  app.context.set('hasDocument', () => app.docs.active() !== null);
  app.context.set('pagedDocument', () => false);
  const { text, ranges } = parse(marked);
  const { view, detach } = openInView(app, text);
  detachers.push(detach);
  view.dispatch({ selection: EditorSelection.create(ranges) });
  const messages = () => app.notifications.items.get().map((n) => n.message);
  return { app, view, messages };
}

describe('expand and shrink', () => {
  it('grows from inside "baz" step by step and shrinks back', async () => {
    const { app, view } = await openOn('x\n  foo.bar(ba|z)  \ny\n\nz');
    const steps: string[] = [];
    for (let i = 0; i < 8; i++) {
      await app.commands.execute('edit.expandSelection');
      steps.push(mark(view));
    }
    expect(steps).toEqual([
      'x\n  foo.bar([baz])  \ny\n\nz',
      'x\n  foo.bar[(baz)]  \ny\n\nz',
      'x\n  foo.[bar(baz)]  \ny\n\nz',
      'x\n  [foo.bar(baz)]  \ny\n\nz',
      'x\n[  foo.bar(baz)  ]\ny\n\nz',
      '[x\n  foo.bar(baz)  \ny]\n\nz',
      '[x\n  foo.bar(baz)  \ny\n\nz]',
      '[x\n  foo.bar(baz)  \ny\n\nz]',
    ]);
    await app.commands.execute('edit.shrinkSelection');
    expect(mark(view)).toBe('[x\n  foo.bar(baz)  \ny]\n\nz');
    await app.commands.execute('edit.shrinkSelection');
    expect(mark(view)).toBe('x\n[  foo.bar(baz)  ]\ny\n\nz');
  });

  it.each([
    ['an edit', (view: EditorView) => view.dispatch({ changes: { from: 0, insert: '#' } })],
    ['a foreign selection change', (view: EditorView) => view.dispatch({ selection: { anchor: 1 } })],
  ])('forgets the history after %s', async (_name, act) => {
    const { app, view } = await openOn('a (b|c) d');
    await app.commands.execute('edit.expandSelection');
    await app.commands.execute('edit.expandSelection');
    act(view);
    const before = mark(view);
    expect(await app.commands.execute('edit.shrinkSelection')).toBe(false);
    expect(mark(view)).toBe(before);
  });

  it('keeps at most 32 steps', async () => {
    const text = `${'('.repeat(40)}|${')'.repeat(40)}`;
    const { app, view } = await openOn(text);
    for (let i = 0; i < 40; i++) await app.commands.execute('edit.expandSelection');
    let shrinks = 0;
    while (await app.commands.execute('edit.shrinkSelection')) shrinks++;
    expect(shrinks).toBe(32);
    expect(view.state.selection.main.empty).toBe(false);
  });
});

describe('inside pairs', () => {
  // Brackets in these texts are round or curly: square ones mark the selection.
  it.each([
    ['f(a, {b|c}, "d")', 'edit.selectInsideBrackets', 'f(a, {[bc]}, "d")'],
    ['f(a, {[bc]}, "d")', 'edit.selectInsideBrackets', 'f(a, [{bc}], "d")'],
    ['f(")" + x|)', 'edit.selectInsideBrackets', 'f([")" + x])'],
    ['if (a <  b) { x|; }', 'edit.selectInsideBrackets', 'if (a <  b) {[ x; ]}'],
    ['<div>{x|}', 'edit.selectInsideBrackets', '<div>{[x]}'],
    ['say "a \\" b|" now', 'edit.selectInsideQuotes', 'say "[a \\" b]" now'],
    ["x = 'a' + 'b|c'", 'edit.selectInsideQuotes', "x = 'a' + '[bc]'"],
    ["x = '[bc]'", 'edit.selectInsideQuotes', "x = ['bc']"],
  ])('%j %s gives %j', async (before, command, after) => {
    const { app, view } = await openOn(before);
    await app.commands.execute(command);
    expect(mark(view)).toBe(after);
    await app.commands.execute('edit.shrinkSelection');
    expect(mark(view)).toBe(before);
  });

  it('tells when there is no pair', async () => {
    const { app, messages } = await openOn('plain| text');
    await app.commands.execute('edit.selectInsideQuotes');
    await app.commands.execute('edit.selectInsideBrackets');
    expect(messages()).toEqual([
      'No enclosing quote pair found around the cursor.',
      'No enclosing bracket pair found around the cursor.',
    ]);
  });
});

describe('surround', () => {
  it.each([
    ['a [b] c', 'edit.surroundParens', 'a ([b]) c'],
    ['[x] and [y]', 'edit.surroundDoubleQuotes', '"[x]" and "[y]"'],
    ['a|b', 'edit.surroundBraces', 'a{|}b'],
    ['[code]', 'edit.surroundCodeFence', '```\n[code]\n```'],
  ])('%j %s gives %j', async (before, command, after) => {
    const { app, view } = await openOn(before);
    await app.commands.execute(command);
    expect(mark(view)).toBe(after);
    undo(view);
    expect(view.state.doc.toString()).toBe(parse(before).text);
  });

  it.each([
    ['li', '<li>', '</li>'],
    ['**', '**', '**'],
    ['div class="box"', '<div class="box">', '</div>'],
    ['span class=""', '<span class="">', '</span>'],
    ['<a href="">', '<a href="">', '</a>'],
    ['/* | */', '/* ', ' */'],
    ['${|}', '${', '}'],
    ['<<...>>', '<<', '>>'],
    ['(', '(', ')'],
    ['hello world!', 'hello world!', 'hello world!'],
  ])('the wrapper %j gives %j and %j', (field, left, right) => {
    expect(wrapperPair(field)).toEqual({ left, right });
  });

  it('gives no pair for an empty field', () => expect(wrapperPair('   ')).toBeNull());
});
