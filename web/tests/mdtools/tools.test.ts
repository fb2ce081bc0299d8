// @vitest-environment jsdom
import { undo } from '@codemirror/commands';
import { EditorSelection } from '@codemirror/state';
import { afterEach, describe, expect, it } from 'vitest';
import { App } from '../../src/services/app';
import { MemoryBackend } from '../../src/backend/memory/memory-backend';
import { registerMdTools } from '../../src/features/mdtools/register';
import {
  formatTableLines,
  headingAnchor,
  headingLabel,
  toggleTaskLine,
  updateToc,
} from '../../src/features/mdtools/tools';
import { menuLabels, openInView } from '../support/app-views';
import { mapStore } from '../support/memory-store';

const detachers: Array<() => void> = [];
afterEach(() => {
  while (detachers.length) detachers.pop()!();
});

async function setup() {
  const backend = new MemoryBackend({ store: mapStore() });
  const app = new App(backend, await backend.bootstrap());
  registerMdTools(app);
  app.context.set('editorWritable', () => app.docs.active()?.isReadOnly() === false);
  app.context.set('pagedDocument', () => false);
  return app;
}

/** Runs the command with the ranges selected; answers the text with the selection marked by [ and ]. */
async function runOn(text: string, command: string, ranges: Array<[number, number]> = [[0, 0]]) {
  const app = await setup();
  const { view, detach, doc } = openInView(app, text);
  detachers.push(detach);
  view.dispatch({ selection: EditorSelection.create(ranges.map(([from, to]) => EditorSelection.range(from, to))) });
  const result = await app.commands.execute(command);
  const messages = app.notifications.items.get().map((n) => n.message);
  const marked = () => {
    let out = view.state.doc.toString();
    for (const range of [...view.state.selection.ranges].reverse())
      out = `${out.slice(0, range.from)}[${out.slice(range.from, range.to)}]${out.slice(range.to)}`;
    return out;
  };
  return { app, view, doc, result, messages, marked };
}

describe('marker toggles', () => {
  it.each([
    // [command, text, selection, expected text with the selection in brackets]
    ['tools.mdBold', 'a word b', [2, 6], 'a **[word]** b'],
    ['tools.mdBold', 'a **word** b', [4, 8], 'a [word] b'],
    ['tools.mdBold', 'a **word** b', [2, 10], 'a [word] b'],
    ['tools.mdBold', 'ab', [1, 1], 'a**[]**b'],
    ['tools.mdItalic', 'x *y* z', [3, 4], 'x [y] z'],
    ['tools.mdCode', 'run ls now', [4, 6], 'run `[ls]` now'],
    ['tools.mdStrikethrough', '~~old~~', [0, 7], '[old]'],
    // Too short to hold both markers: wrapped.
    ['tools.mdBold', '**', [0, 2], '**[**]**'],
  ] as const)('%s on %j', async (command, text, [from, to], expected) => {
    const { marked, view } = await runOn(text, command, [[from, to]]);
    expect(marked()).toBe(expected);
    undo(view);
    expect(view.state.doc.toString()).toBe(text);
  });

  it('toggles every range of a multiple selection in one edit', async () => {
    const { marked, view } = await runOn('a b **c**', 'tools.mdBold', [
      [0, 1],
      [6, 7],
    ]);
    expect(marked()).toBe('**[a]** b [c]');
    undo(view);
    expect(view.state.doc.toString()).toBe('a b **c**');
  });
});

describe('links', () => {
  it.each([
    ['see https://example.org/x?q=1 now', [4, 29], 'see [[link]](https://example.org/x?q=1) now'],
    ['mail  mailto:a@b.org ', [4, 21], 'mail[[link]](mailto:a@b.org)'],
    ['the docs', [4, 8], 'the [docs]([https://])'],
    ['', [0, 0], '[text]([https://])'],
    ['ftp://host', [0, 10], '[ftp://host]([https://])'],
  ] as const)('%j', async (text, [from, to], expected) => {
    const { marked } = await runOn(text, 'tools.mdLink', [[from, to]]);
    expect(marked()).toBe(expected);
  });
});

describe('task boxes', () => {
  it.each([
    ['- item', '- [ ] item'],
    ['- [ ] item', '- [x] item'],
    ['  * [X] done', '  * [ ] done'],
    ['12) step', '12) [ ] step'],
    ['3. [x]', '3. [ ]'],
    ['-', '- [ ] '],
    ['    plain text', '    - [ ] plain text'],
    ['**bold** line', '- [ ] **bold** line'],
    ['   ', '   '],
  ])('%j → %j', (line, expected) => {
    expect(toggleTaskLine(line)).toBe(expected);
  });

  it('works on the lines of the main selection, not the line the selection ends at the start of', async () => {
    const { view } = await runOn('a\n\n- [ ] b\nc\nd', 'tools.mdToggleTask', [[0, 11]]);
    expect(view.state.doc.toString()).toBe('- [ ] a\n\n- [x] b\nc\nd');
  });
});

describe('table alignment', () => {
  it.each([
    [
      'a delimiter row with alignments',
      ['| Name | Qty | Note |', '|:-:|--:|---|', '| apple | 10 | x \\| y |', '| b |'],
      ['| Name  | Qty | Note   |', '| :---: | --: | ------ |', '| apple |  10 | x \\| y |', '|   b   |     |        |'],
    ],
    ['a second line that is not a delimiter row', ['a|b', 'c|d'], ['| a   | b   |', '| --- | --- |', '| c   | d   |']],
    ['centre padding with the smaller half before', ['|abcd|', '|:-:|', '|ab|'], ['| abcd |', '| :--: |', '|  ab  |']],
  ])('%s', (_, lines, expected) => {
    expect(formatTableLines(lines)).toEqual(expected);
  });

  it('aligns the block around the cursor as one edit', async () => {
    const text = 'intro\n|x|y|\n|-|-|\n|long cell|2|\nafter';
    const { view, messages } = await runOn(text, 'tools.mdFormatTable', [[8, 8]]);
    expect(view.state.doc.toString()).toBe(
      'intro\n| x         | y   |\n| --------- | --- |\n| long cell | 2   |\nafter',
    );
    expect(messages).toEqual(['Markdown table aligned.']);
    undo(view);
    expect(view.state.doc.toString()).toBe(text);
  });

  it.each([
    ['no pipe at the cursor', 'text\n|a|', [0, 0]],
    ['a single line', 'x\n|a|b|\ny', [3, 3]],
  ] as const)('says where to put the cursor with %s', async (_, text, [from, to]) => {
    const { view, messages, result } = await runOn(text, 'tools.mdFormatTable', [[from, to]]);
    expect([result, messages, view.state.doc.toString()]).toEqual([
      false,
      ['Place the cursor inside or select a Markdown pipe table.'],
      text,
    ]);
  });
});

describe('CSV to table', () => {
  it('converts the selected lines through the CSV reader', async () => {
    const text = 'before\nname;note\nann;"a|b"\nbo;"two\nlines"\nafter';
    const { view, messages } = await runOn(text, 'tools.mdCsvToTable', [[7, text.indexOf('after')]]);
    expect(view.state.doc.toString()).toBe(
      'before\n| name | note      |\n| ---- | --------- |\n| ann  | a\\|b      |\n| bo   | two lines |\nafter',
    );
    expect(messages).toEqual(['Converted to aligned Markdown table.']);
  });

  it('converts the whole document without a selection and refuses one without cells', async () => {
    const { view } = await runOn('a,b\n1,2\n', 'tools.mdCsvToTable');
    expect(view.state.doc.toString()).toBe('| a   | b   |\n| --- | --- |\n| 1   | 2   |\n');
    const empty = await runOn('\n \n', 'tools.mdCsvToTable');
    expect([empty.result, empty.messages]).toEqual([false, ['Select or open delimited CSV/TSV rows to convert.']]);
  });

  it('leaves rows past the reader limit alone instead of dropping them', async () => {
    const text = 'n,v\n'.repeat(50_001);
    const { view, result, messages } = await runOn(text, 'tools.mdCsvToTable');
    expect([result, messages]).toEqual([false, ['Select or open delimited CSV/TSV rows to convert.']]);
    expect(view.state.doc.length).toBe(text.length);
  });
});

describe('table of contents', () => {
  it('keeps CRLF, skips fenced lines and places the block after a first-level title', () => {
    const text = ['# Guide', 'Intro', '```', '# not a heading', '```', '## Set up', '### Set up'].join('\r\n');
    const result = updateToc(text);
    expect(result?.count).toBe(3);
    expect(result?.text).toBe(
      [
        '# Guide',
        '',
        '<!-- TOC -->',
        '- [Guide](#guide)',
        '  - [Set up](#set-up)',
        '    - [Set up](#set-up-1)',
        '<!-- /TOC -->',
        '',
        'Intro',
        '```',
        '# not a heading',
        '```',
        '## Set up',
        '### Set up',
      ].join('\r\n'),
    );
    // Running it again replaces the block and changes nothing.
    expect(updateToc(result!.text)?.text).toBe(result!.text);
  });

  it('puts the block at the top without a first-level title and ignores a fence of the other kind', () => {
    const text = '## A\n~~~\n```\n# hidden\n~~~\n#### B\n##### too deep';
    expect(updateToc(text)?.text).toBe(
      '<!-- TOC -->\n- [A](#a)\n    - [B](#b)\n<!-- /TOC -->\n\n## A\n~~~\n```\n# hidden\n~~~\n#### B\n##### too deep',
    );
  });

  it.each([
    ['A [link](http://x) and ![img](p.png)', 'A link and img'],
    ['Use `npm ci` **now** _please_ ~~never~~', 'Use npm ci now please never'],
    ['Closed heading ##', 'Closed heading'],
  ])('label of %j', (text, label) => {
    expect(headingLabel(text)).toBe(label);
  });

  it.each([
    ['Hello, World!', 'hello-world'],
    ['Été  à   Paris', 'été-à-paris'],
    ['!!!', 'section'],
    ['a - b', 'a---b'],
  ])('anchor of %j', (label, anchor) => {
    expect(headingAnchor(label)).toBe(anchor);
  });

  it('updates the block in the editor as one edit and reports the count', async () => {
    const text = 'Intro\n<!-- TOC -->\n- [Old](#old)\n<!-- /TOC -->\n# One';
    const { view, messages } = await runOn(text, 'tools.mdUpdateToc');
    expect(view.state.doc.toString()).toBe('Intro\n<!-- TOC -->\n- [One](#one)\n<!-- /TOC -->\n# One');
    expect(messages).toEqual(['Table of Contents updated (1 heading).']);
    undo(view);
    expect(view.state.doc.toString()).toBe(text);
    const none = await runOn('no headings\n#hashtag', 'tools.mdUpdateToc');
    expect([none.result, none.messages]).toEqual([false, ['No Markdown headings (# to ####) found in this document.']]);
    const two = await runOn('# a\n## b', 'tools.mdUpdateToc');
    expect(two.messages).toEqual(['Table of Contents updated (2 headings).']);
  });
});

describe('the Markdown tools commands', () => {
  it('sit in their submenu and leave a read-only document alone', async () => {
    const { app, doc, view } = await runOn('word', 'tools.mdBold', [[0, 4]]);
    expect(menuLabels(app, 'tools/mdtools')).toEqual([
      'Toggle Bold (**text**)',
      'Toggle Italic (*text*)',
      'Toggle Inline Code (`code`)',
      'Toggle Strikethrough (~~text~~)',
      'Insert Markdown Link',
      '-',
      'Toggle Task List Checkbox (- [ ])',
      'Format & Align Markdown Table',
      'Convert CSV / TSV to Markdown Table',
      'Insert / Update Table of Contents (TOC)',
    ]);
    expect(app.commands.get('tools.mdBold')?.when).toBe('editorWritable && !pagedDocument');
    doc.meta.readOnly = true;
    await app.commands.execute('tools.mdBold');
    expect(view.state.doc.toString()).toBe('**word**');
  });
});
