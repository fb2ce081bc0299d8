import { describe, expect, it } from 'vitest';
import { failure, success, tooLarge } from '../../../src/plugins/shared/problem';
import { baseIndentation, runToolCommand, type ToolTransform } from '../../../src/plugins/shared/tool-command';
import { FakeEditor } from '../fake-editor';

const TEXTS = {
  error: {
    at: 'Line {{line}}, column {{column}}: {{message}}',
    tooLarge: 'The result is too large to insert: {{size}} characters (at most {{max}} at once).',
    bad: 'Bad “{{char}}”.',
  },
  message: {
    changed: 'The document changed while the command was running, so nothing was changed. Run the command again.',
  },
};

const upper: ToolTransform = ({ text }) => success(text.toUpperCase());

describe('tool commands', () => {
  it('change the selections with text and leave an empty one empty', async () => {
    const editor = new FakeEditor(
      'abc def ghi',
      [
        { from: 0, to: 3 },
        { from: 4, to: 4 },
        { from: 8, to: 11 },
      ],
      TEXTS,
    );
    expect(await runToolCommand(editor.api(), upper)).toBe(true);
    expect(editor.text).toBe('ABC def GHI');
    expect(editor.calls).toEqual(['replaceSelections']);
  });

  it('work on the whole document without a selection and write nothing when nothing changes', async () => {
    const editor = new FakeEditor('abc', [{ from: 1, to: 1 }], TEXTS);
    expect(await runToolCommand(editor.api(), upper)).toBe(true);
    expect(editor.text).toBe('ABC');
    expect(await runToolCommand(editor.api(), upper)).toBe(true);
    expect(editor.calls).toEqual(['setText']);
  });

  it('refuse a result over 32,000,000 characters in the plugin locale', async () => {
    const editor = new FakeEditor(
      'ab',
      [
        { from: 0, to: 1 },
        { from: 1, to: 2 },
      ],
      TEXTS,
    );
    const long: ToolTransform = ({ text }) => success(text === 'a' ? 'x'.repeat(16_000_000) : 'y'.repeat(16_000_001));
    expect(await runToolCommand(editor.api(), long)).toBe(false);
    expect(editor.text).toBe('ab');
    expect(editor.messages).toEqual([
      {
        kind: 'error',
        text: 'The result is too large to insert: 32,000,001 characters (at most 32,000,000 at once).',
      },
    ]);
  });

  it('give each target what the results before it left of the limit', async () => {
    const editor = new FakeEditor(
      'abcd',
      [
        { from: 0, to: 1 },
        { from: 1, to: 3 },
        { from: 3, to: 4 },
      ],
      TEXTS,
    );
    const rooms: number[] = [];
    const record: ToolTransform = ({ text, room }) => (rooms.push(room), success(text.repeat(1000)));
    expect(await runToolCommand(editor.api(), record)).toBe(true);
    expect(rooms).toEqual([32_000_000, 31_999_000, 31_997_000]);
  });

  it('say a result a transform would not build is too large only after every target was read', async () => {
    const ranges = [
      { from: 0, to: 1 },
      { from: 1, to: 2 },
      { from: 2, to: 3 },
    ];
    const rooms: number[] = [];
    // The first result stops at its room; the others are small.
    const bounded: ToolTransform = ({ text, room }) => (
      rooms.push(room),
      text === 'a' ? tooLarge(40_000_000) : text === '!' ? failure('bad', 0, { char: '!' }) : success(text)
    );
    const big = new FakeEditor('abc', ranges, TEXTS);
    expect(await runToolCommand(big.api(), bounded)).toBe(false);
    expect(big.text).toBe('abc');
    expect(big.calls).toEqual([]);
    expect(rooms).toEqual([32_000_000, 0, 0]);
    expect(big.messages).toEqual([
      {
        kind: 'error',
        text: 'The result is too large to insert: 40,000,002 characters (at most 32,000,000 at once).',
      },
    ]);
    const broken = new FakeEditor('ab!', ranges, TEXTS);
    expect(await runToolCommand(broken.api(), bounded)).toBe(false);
    expect(broken.messages).toEqual([{ kind: 'error', text: 'Line 1, column 3: Bad “!”.' }]);
  });

  it('write nothing and warn when the document changed while the command ran', async () => {
    const editor = new FakeEditor('abc', [{ from: 0, to: 3 }], TEXTS);
    editor.onWrite = () => {
      editor.onWrite = null;
      editor.text = 'abcd';
      editor.version++;
    };
    expect(await runToolCommand(editor.api(), upper)).toBe(false);
    expect(editor.text).toBe('abcd');
    expect(editor.messages).toEqual([
      {
        kind: 'warning',
        text: 'The document changed while the command was running, so nothing was changed. Run the command again.',
      },
    ]);
  });

  it('stop at the first problem, put the caret there and say where in the document', async () => {
    const editor = new FakeEditor(
      'one\r\ntwo\rthr😀e',
      [
        { from: 0, to: 3 },
        { from: 9, to: 15 },
      ],
      TEXTS,
    );
    // The second target has the problem after the emoji: "thr😀" is five units, four characters.
    const check: ToolTransform = ({ text }) =>
      text.startsWith('thr')
        ? failure('bad', 5, { char: 'e' })
        : upper({ text, from: 0, baseIndent: '', firstLine: 1, room: 0 });
    expect(await runToolCommand(editor.api(), check)).toBe(false);
    expect(editor.text).toBe('one\r\ntwo\rthr😀e');
    expect(editor.caret).toBe(14);
    expect(editor.messages).toEqual([{ kind: 'error', text: 'Line 3, column 5: Bad “e”.' }]);
  });

  it('tell a placed transform the indentation and the line its text starts on', async () => {
    const editor = new FakeEditor('\tif (x) {\n\t\tconst a = [1,2];\n\t}', [{ from: 22, to: 27 }], TEXTS);
    const seen: [string, number][] = [];
    const record: ToolTransform = ({ text, baseIndent, firstLine }) => (
      seen.push([baseIndent, firstLine]),
      success(text)
    );
    await runToolCommand(editor.api(), record, { placed: true });
    expect(seen).toEqual([['\t\t', 2]]);
  });
});

describe('the base indentation', () => {
  it.each([
    ['a selection starting mid-line', '  x = {a}', 6, 9, '  '],
    ['a selection starting in the indentation', '    {a}', 2, 7, '    '],
    ['a first non-blank on a later line', 'a\n   \n\t  {b}', 1, 11, '\t  '],
    ['the whole document', '\n  [1]\n', 0, 7, '  '],
    ['blank text', '  \n', 0, 3, ''],
  ])('of %s', (_name, doc, from, to, indent) => {
    expect(baseIndentation(doc, from, to)).toBe(indent);
  });
});
