import { describe, expect, it } from 'vitest';
import { failure, success } from '../../../src/plugins/shared/problem';
import { baseIndentation, runToolCommand, type ToolTransform } from '../../../src/plugins/shared/tool-command';
import type { DocumentVersion, EditOptions, SelectionRange, Vl } from '../../../src/plugins/shared/vl-api';

interface Range {
  from: number;
  to: number;
}

/** An editor behind the API: a text, its selections and a version that any edit moves on. */
class FakeEditor {
  version = 1;
  messages: { kind: string; text: string }[] = [];
  caret: number | null = null;
  calls: string[] = [];
  /** Runs between the command's read and its write, as a user typing would. */
  onWrite: (() => void) | null = null;

  constructor(
    public text: string,
    public ranges: Range[],
    private readonly locale = 'en',
  ) {}

  private check(options?: EditOptions): void {
    this.onWrite?.();
    const wanted = options?.ifVersion;
    if (wanted && wanted.version !== this.version) throw Object.assign(new Error('stale'), { code: 'stale' });
  }

  api(): Vl {
    const texts: Record<string, string> = {
      'error.at': 'Line {{line}}, column {{column}}: {{message}}',
      'error.tooLarge': 'The result is too large to insert: {{size}} characters (at most {{max}} at once).',
      'error.bad': 'Bad “{{char}}”.',
      'message.changed':
        'The document changed while the command was running, so nothing was changed. Run the command again.',
    };
    const t = (key: string, vars?: Record<string, string>) =>
      (texts[key] ?? key).replace(/\{\{\s*([\w.-]+)\s*\}\}/g, (all, name: string) => vars?.[name] ?? all);
    const message = (kind: string) => async (text: string) => {
      this.messages.push({ kind, text });
      return undefined;
    };
    return {
      apiVersion: 1,
      commands: { register: () => ({ dispose() {} }), execute: async () => undefined },
      window: {
        showInformationMessage: message('info'),
        showWarningMessage: message('warning'),
        showErrorMessage: message('error'),
      },
      editor: {
        getText: async () => this.text,
        getSelections: async (): Promise<SelectionRange[]> =>
          this.ranges.map(({ from, to }) => ({ anchor: from, head: to, from, to, text: this.text.slice(from, to) })),
        getVersion: async (): Promise<DocumentVersion> => ({ documentId: 'd1', version: this.version }),
        getEol: async () => '\n',
        replaceSelections: async (texts: string[], options?: EditOptions) => {
          this.check(options);
          this.calls.push('replaceSelections');
          for (let i = this.ranges.length - 1; i >= 0; i--) {
            const { from, to } = this.ranges[i];
            this.text = this.text.slice(0, from) + texts[i] + this.text.slice(to);
          }
          this.version++;
        },
        setText: async (text: string, options?: EditOptions) => {
          this.check(options);
          this.calls.push('setText');
          this.text = text;
          this.version++;
        },
        setSelections: async (selections, options?: EditOptions) => {
          this.check(options);
          this.caret = selections[0].anchor;
        },
      },
      settings: { get: () => undefined },
      l10n: { t, locale: this.locale },
    };
  }
}

const upper: ToolTransform = ({ text }) => success(text.toUpperCase());

describe('tool commands', () => {
  it('change the selections with text and leave an empty one empty', async () => {
    const editor = new FakeEditor('abc def ghi', [
      { from: 0, to: 3 },
      { from: 4, to: 4 },
      { from: 8, to: 11 },
    ]);
    expect(await runToolCommand(editor.api(), upper)).toBe(true);
    expect(editor.text).toBe('ABC def GHI');
    expect(editor.calls).toEqual(['replaceSelections']);
  });

  it('work on the whole document without a selection and write nothing when nothing changes', async () => {
    const editor = new FakeEditor('abc', [{ from: 1, to: 1 }]);
    expect(await runToolCommand(editor.api(), upper)).toBe(true);
    expect(editor.text).toBe('ABC');
    expect(await runToolCommand(editor.api(), upper)).toBe(true);
    expect(editor.calls).toEqual(['setText']);
  });

  it('refuse a result over 32,000,000 characters in the plugin locale', async () => {
    const editor = new FakeEditor('ab', [
      { from: 0, to: 1 },
      { from: 1, to: 2 },
    ]);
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

  it('write nothing and warn when the document changed while the command ran', async () => {
    const editor = new FakeEditor('abc', [{ from: 0, to: 3 }]);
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
    const editor = new FakeEditor('one\r\ntwo\rthr😀e', [
      { from: 0, to: 3 },
      { from: 9, to: 15 },
    ]);
    // The second target has the problem after the emoji: "thr😀" is five units, four characters.
    const check: ToolTransform = ({ text }) =>
      text.startsWith('thr') ? failure('bad', 5, { char: 'e' }) : upper({ text, from: 0, baseIndent: '' });
    expect(await runToolCommand(editor.api(), check)).toBe(false);
    expect(editor.text).toBe('one\r\ntwo\rthr😀e');
    expect(editor.caret).toBe(14);
    expect(editor.messages).toEqual([{ kind: 'error', text: 'Line 3, column 5: Bad “e”.' }]);
  });

  it('give a formatting transform the indentation of the line its text starts on', async () => {
    const editor = new FakeEditor('\tif (x) {\n\t\tconst a = [1,2];\n\t}', [{ from: 22, to: 27 }]);
    const seen: string[] = [];
    await runToolCommand(editor.api(), ({ text, baseIndent }) => (seen.push(baseIndent), success(text)), {
      indented: true,
    });
    expect(seen).toEqual(['\t\t']);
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
