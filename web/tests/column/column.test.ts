// @vitest-environment jsdom
import { deleteCharBackward, deleteCharForward } from '@codemirror/commands';
import { EditorSelection, EditorState, type SelectionRange } from '@codemirror/state';
import { EditorView } from '@codemirror/view';
import { afterEach, describe, expect, it } from 'vitest';
import { clipboardHandler } from '../../src/services/clipboard/clipboard';
import { columnAt, columnLeftOf, columnRightOf, offsetAtColumn } from '../../src/features/column/columns';
import {
  blockCopyText,
  columnClipboardHandler,
  deleteFilter,
  multiRangeTypingSpec,
  overtypeSpec,
  rememberCopiedBlock,
  typingFilter,
} from '../../src/features/column/editing';
import { columnInsertSpec, columnValues, parseInsertSpec } from '../../src/features/column/insert';
import { multiSelectField, multiSelectNext, multiSelectSkip } from '../../src/features/column/multiselect';
import { derivedRectangle, rectangleField, selectRectangle, type Rectangle } from '../../src/features/column/rectangle';
import { movedRectangle } from '../../src/features/column/register';

const views: EditorView[] = [];
afterEach(() => {
  while (views.length) views.pop()!.destroy();
  rememberCopiedBlock(null);
});

const extensions = [
  rectangleField,
  multiSelectField,
  typingFilter,
  deleteFilter,
  clipboardHandler.of(columnClipboardHandler(() => '\n')),
];

function view(text: string, ranges?: SelectionRange[], tabSize = 4): EditorView {
  const state = EditorState.create({
    doc: text,
    selection: ranges ? EditorSelection.create(ranges) : undefined,
    extensions: [extensions, EditorState.tabSize.of(tabSize), EditorState.allowMultipleSelections.of(true)],
  });
  const v = new EditorView({ state, parent: document.body });
  views.push(v);
  return v;
}

function block(v: EditorView, rect: Rectangle) {
  v.dispatch({ ...selectRectangle(v.state, rect), userEvent: 'select' });
}

const rect = (anchorLine: number, anchorCol: number, headLine: number, headCol: number): Rectangle => ({
  anchorLine,
  anchorCol,
  headLine,
  headCol,
});

describe('visual columns', () => {
  it.each([
    // text, offset, tab size, column
    ['abc', 2, 4, 2],
    ['\tx', 1, 4, 4],
    ['ab\tx', 3, 4, 4],
    ['ab\tx', 3, 8, 8],
    ['e\u0301x', 2, 4, 1], // combining accent belongs to its letter
    ['👍🏽x', 4, 4, 1], // emoji with skin tone is one cluster
    ['ab', 1, 4, 1],
  ])('%j at offset %i (tab %i) is column %i', (text, offset, tab, column) => {
    expect(columnAt(text, offset, tab)).toBe(column);
  });

  it.each([
    // text, column, roundEnd, offset
    ['\tx', 2, false, 0],
    ['\tx', 2, true, 1],
    ['abc', 10, false, 3],
    ['e\u0301x', 1, false, 2],
  ])('%j at column %i (end %s) is offset %i', (text, column, roundEnd, offset) => {
    expect(offsetAtColumn(text, column, 4, roundEnd)).toBe(offset);
  });

  it('steps left and right over tabs and into virtual space', () => {
    expect(columnRightOf('\tx', 1, 4)).toBe(4);
    expect(columnLeftOf('\tx', 4, 4)).toBe(0);
    expect(columnLeftOf('ab', 7, 4)).toBe(6);
    expect(columnRightOf('ab', 7, 4)).toBe(8);
    expect(columnRightOf('ab', 100_000, 4)).toBe(100_000);
  });
});

describe('the block', () => {
  it('selects a block past the end of short lines and keeps it while the selection stays', () => {
    const v = view('abcd\n' + 'x'.repeat(20));
    block(v, rect(1, 10, 2, 15));
    const [short, long] = v.state.selection.ranges;
    expect([short.from, short.to]).toEqual([4, 4]);
    expect([long.from, long.to]).toEqual([15, 20]);
    expect(v.state.field(rectangleField)).not.toBeNull();
    v.dispatch({ selection: { anchor: 0 } });
    expect(v.state.field(rectangleField)).toBeNull();
  });

  it('typing a letter pads the short line out to the block', () => {
    const v = view('abcd\n' + 'x'.repeat(20));
    block(v, rect(1, 10, 2, 15));
    v.dispatch(v.state.replaceSelection('Q'), { userEvent: 'input.type' });
    expect(v.state.doc.toString()).toBe('abcd      Q\n' + 'x'.repeat(10) + 'Q' + 'x'.repeat(5));
    // Each cursor stays right after its typed letter, the padded line's too.
    expect(v.state.selection.ranges.map((r) => [r.anchor, r.head])).toEqual([
      [11, 11],
      [23, 23],
    ]);
    expect(v.state.selection.mainIndex).toBe(1);
  });

  it('derives a block from cursors on consecutive lines', () => {
    const v = view('abc\nabc\nabc', [EditorSelection.cursor(1), EditorSelection.cursor(5), EditorSelection.cursor(9)]);
    expect(derivedRectangle(v.state)).toEqual(rect(3, 1, 1, 1));
    const w = view('abc\n\nabc', [EditorSelection.cursor(1), EditorSelection.cursor(4), EditorSelection.cursor(6)]);
    expect(derivedRectangle(w.state)).toMatchObject({ anchorCol: 1, headCol: 1 });
  });

  it('widens in virtual space with the keyboard up to column 100,000', () => {
    const v = view('ab\ncd');
    let r = rect(1, 0, 2, 99_999);
    r = movedRectangle(v.state, r, 'right', 1);
    expect(r.headCol).toBe(100_000);
    expect(movedRectangle(v.state, r, 'right', 1).headCol).toBe(100_000);
    expect(movedRectangle(v.state, rect(1, 0, 2, 3), 'end', 1).headCol).toBe(2);
    expect(movedRectangle(view('  \tx').state, rect(1, 0, 1, 6), 'home', 1).headCol).toBe(4);
  });
});

describe('deleting with several cursors', () => {
  it('Delete at three line ends joins no lines', () => {
    const v = view('ab\ncd\nef', [EditorSelection.cursor(2), EditorSelection.cursor(5), EditorSelection.cursor(8)]);
    deleteCharForward(v);
    expect(v.state.doc.toString()).toBe('ab\ncd\nef');
  });

  it('Backspace in a zero-width block deletes one character per line and moves the block left', () => {
    const v = view('abcdefg\nab\nabcdefg');
    block(v, rect(1, 5, 3, 5));
    deleteCharBackward(v);
    expect(v.state.doc.toString()).toBe('abcdfg\nab\nabcdfg');
    expect(v.state.field(rectangleField)?.rectangle).toMatchObject({ anchorCol: 4, headCol: 4 });
    expect(v.state.selection.ranges.map((r) => r.head)).toEqual([4, 9, 14]);
  });

  it('Backspace with a selection deletes only the selected ranges', () => {
    const v = view('abcdef\nabcdef', [EditorSelection.range(1, 3), EditorSelection.cursor(10)]);
    deleteCharBackward(v);
    expect(v.state.doc.toString()).toBe('adef\nabcdef');
  });

  it('Delete in a block removes the block and leaves it zero-width', () => {
    const v = view('abcdef\nabcdef');
    block(v, rect(1, 1, 2, 3));
    deleteCharForward(v);
    expect(v.state.doc.toString()).toBe('adef\nadef');
    expect(v.state.field(rectangleField)?.rectangle).toMatchObject({ anchorCol: 1, headCol: 1 });
  });
});

describe('copying and pasting a block', () => {
  const paste = (v: EditorView, text: string) => v.dispatch(v.state.facet(clipboardHandler)!.paste(v.state, text));

  it('a copied block pasted at one cursor lands in the column, lines past the end appended and padded', () => {
    const v = view('abcdef\nabcdef');
    block(v, rect(1, 1, 2, 3));
    expect(blockCopyText(v.state, '\n')).toBe('bc\nbc');
    const w = view('123456\n12\n');
    w.dispatch({ selection: { anchor: 3 } });
    paste(w, 'bc\r\nbc');
    expect(w.state.doc.toString()).toBe('123bc456\n12 bc\n');
    expect(w.state.selection.main.head).toBe(3);
    const x = view('123456\n12');
    x.dispatch({ selection: { anchor: 3 } });
    rememberCopiedBlock('x\ny\nz\n\nw\n\n');
    paste(x, 'x\ny\nz\n\nw\n\n');
    expect(x.state.doc.toString()).toBe('123x456\n12 y\n   z\n\n   w');
  });

  it('pastes one line per range when the counts match, else the whole text at each range', () => {
    const v = view('a\nb\nc', [EditorSelection.cursor(1), EditorSelection.cursor(3), EditorSelection.cursor(5)]);
    paste(v, '1\n2\n3');
    expect(v.state.doc.toString()).toBe('a1\nb2\nc3');
    const w = view('a\nb', [EditorSelection.cursor(1), EditorSelection.cursor(3)]);
    paste(w, '1\n2\n3');
    expect(w.state.doc.toString()).toBe('a1\n2\n3\nb1\n2\n3');
  });

  it('a copy without a block clears the copied block', () => {
    const v = view('abc\nabc');
    block(v, rect(1, 0, 2, 2));
    blockCopyText(v.state, '\n');
    v.dispatch({ selection: { anchor: 0, head: 2 } });
    expect(blockCopyText(v.state, '\n')).toBeNull();
    const w = view('123\n123');
    paste(w, 'ab\nab');
    expect(w.state.doc.toString()).toBe('ab\nab123\n123');
  });
});

describe('column insertion', () => {
  it.each([
    [
      { mode: 'number', initial: 8, increment: 1, repeat: 1, leading: 'zeros', format: 'dec' },
      4,
      ['08', '09', '10', '11'],
    ],
    [{ mode: 'number', initial: 10, increment: 6, leading: 'zeros', format: 'hex' }, 4, ['0A', '10', '16', '1C']],
    [{ mode: 'number', initial: 10, increment: 6, format: 'hex', uppercase: false }, 2, ['a', '10']],
    [{ mode: 'number', repeat: 2 }, 5, ['1', '1', '2', '2', '3']],
    [{ mode: 'number', initial: -2, increment: 1, leading: 'zeros' }, 3, ['-2', '-1', '00']],
    [{ mode: 'number', initial: -10, increment: 5, leading: 'zeros' }, 4, ['-10', '-05', '000', '005']],
    [
      { mode: 'number', initial: 1, increment: 1, leading: 'spaces' },
      10,
      [' 1', ' 2', ' 3', ' 4', ' 5', ' 6', ' 7', ' 8', ' 9', '10'],
    ],
    [{ mode: 'number', initial: 5, increment: 1, format: 'oct' }, 4, ['5', '6', '7', '10']],
    [{ mode: 'number', initial: 2, increment: 1, format: 'bin', leading: 'zeros' }, 3, ['010', '011', '100']],
    [{ mode: 'text', text: 'a\r\nb' }, 2, ['ab', 'ab']],
  ])('%j on %i lines', (args, count, values) => {
    expect(columnValues(parseInsertSpec(args)!, count)).toEqual(values);
  });

  it.each([
    [{ mode: 'number', repeat: 0 }],
    [{ mode: 'number', initial: 1.5 }],
    [{ mode: 'number', initial: 2 ** 60 }],
    [{ mode: 'number', format: 'roman' }],
    [{ mode: 'number', uppercase: 'yes' }],
    [{ mode: 'text' }],
    [{ mode: 'other' }],
    [null],
  ])('refuses %j', (args) => {
    expect(parseInsertSpec(args)).toBeNull();
  });

  it('inserts down the column from the cursor, padding short lines, the cursor before the text', () => {
    const v = view('abc\nabc\na\nabc');
    v.dispatch({ selection: { anchor: 6 } });
    v.dispatch(columnInsertSpec(v.state, parseInsertSpec({ mode: 'number', initial: 8, leading: 'zeros' })!)!);
    expect(v.state.doc.toString()).toBe('abc\nab08c\na 09\nab10c');
    expect(v.state.selection.main.head).toBe(6);
  });

  it('inserts into a block and keeps it selected at its left column', () => {
    const v = view('abc\nabc\nabc');
    block(v, rect(1, 1, 2, 2));
    v.dispatch(columnInsertSpec(v.state, parseInsertSpec({ mode: 'text', text: 'X' })!)!);
    expect(v.state.doc.toString()).toBe('aXbc\naXbc\nabc');
    expect(v.state.field(rectangleField)?.rectangle).toMatchObject({ anchorCol: 1, headCol: 1 });
  });

  it('an empty text inserts nothing', () => {
    const v = view('abc');
    expect(columnInsertSpec(v.state, { mode: 'text', text: '' })).toBeNull();
  });
});

describe('typing at many ranges in one pass', () => {
  it.each([
    ['a|b\nc|d\n|', 'X'],
    ['[ab]c\n[de]f\ngh|', 'XY'],
    ['|\n|\n|', '\u00e9'],
  ])('%j typed %j gives what the editor itself gives', (marked, typed) => {
    const ranges: SelectionRange[] = [];
    let text = '';
    let anchor = -1;
    for (const ch of marked) {
      if (ch === '|') ranges.push(EditorSelection.cursor(text.length));
      else if (ch === '[') anchor = text.length;
      else if (ch === ']') ranges.push(EditorSelection.range(anchor, text.length));
      else text += ch;
    }
    const v = view(text, ranges);
    const main = v.state.selection.main;
    const ours = v.state.update(multiRangeTypingSpec(v.state, main.from, main.to, typed)!);
    const theirs = v.state.update(v.state.replaceSelection(typed));
    expect(ours.state.doc.toString()).toBe(theirs.state.doc.toString());
    expect(ours.state.selection.toJSON()).toEqual(theirs.state.selection.toJSON());
  });
});

describe('multi-select and overtype', () => {
  it('Next adds the next occurrence ignoring case; Skip moves the last added range on', () => {
    const v = view('Foo foo bar foo', [EditorSelection.range(0, 3)]);
    v.dispatch(multiSelectNext(v.state, { matchCase: false, wholeWord: false })!);
    expect(v.state.selection.ranges.map((r) => [r.from, r.to])).toEqual([
      [0, 3],
      [4, 7],
    ]);
    v.dispatch(multiSelectSkip(v.state, null)!);
    expect(v.state.selection.ranges.map((r) => [r.from, r.to])).toEqual([
      [0, 3],
      [12, 15],
    ]);
    expect(v.state.selection.main.from).toBe(12);
  });

  it.each([
    ['abcdef', 4, 'xy', 'abcdxy'],
    ['abcdef', 6, 'xy', 'abcdefxy'],
    ['abcdef', 5, 'xy', 'abcdexy'],
    ['ae\u0301cd', 1, 'X', 'aXcd'],
  ])('overtype in %j at %i of %j', (text, at, typed, result) => {
    const v = view(text);
    v.dispatch({ selection: { anchor: at } });
    v.dispatch(overtypeSpec(v.state, at, at, typed)!);
    expect(v.state.doc.toString()).toBe(result);
    expect(v.state.selection.main.head).toBe(at + typed.length);
  });
});
