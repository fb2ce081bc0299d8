import { ensureSyntaxTree, foldable, syntaxTree } from '@codemirror/language';
import { EditorSelection, EditorState, type Extension, type StateCommand } from '@codemirror/state';
import { describe, expect, it } from 'vitest';
import { largeFileFacet } from '../../src/services/editor/editor-service';
import { udlCommentCommands } from '../../src/features/udl/comments';
import { udlExtensions, udlFileNames, udlLanguageDefinition } from '../../src/features/udl/language';
import { udlLanguageData, udlLanguageSupport } from '../../src/features/udl/support';
import { newDefinition, type UdlDefinition } from '../../src/features/udl/model';
import { udlStyleSheet } from '../../src/features/udl/styles';

function def(edit: (d: UdlDefinition) => void): UdlDefinition {
  const d = newDefinition('T');
  edit(d);
  return d;
}

function parsed(d: UdlDefinition, text: string, extra: Extension = []) {
  const state = EditorState.create({ doc: text, extensions: [udlLanguageSupport(d, 'vl-udl-s1'), extra] });
  ensureSyntaxTree(state, state.doc.length, 10000);
  return state;
}

/** Each foldable line as "header line-last line". */
function folds(state: EditorState): string[] {
  const out: string[] = [];
  for (let n = 1; n <= state.doc.lines; n++) {
    const line = state.doc.line(n);
    const range = foldable(state, line.from, line.to);
    if (range) out.push(`${n}-${state.doc.lineAt(range.to).number}`);
  }
  return out;
}

describe('folding of user-defined languages', () => {
  const code = def((d) => {
    d.folds.code2 = { open: 'begin', middle: 'else', close: 'end' };
    d.folds.code1 = { open: '{', middle: '', close: '}' };
    d.comments.blockOpen = ['/*'];
    d.comments.blockClose = ['*/'];
  });
  const text = ['begin', '  a', '  { b', '    c }', '', 'else', '  d', '', 'end', 'begin', '  e', ''].join('\n');

  it('folds markers by level, with middles, compact or not, and to the end once parsed', () => {
    // Line 3 opens and line 4 closes on its own line: nothing between to fold.
    expect(folds(parsed(code, text))).toEqual(['1-4', '6-7', '10-11']);
    expect(folds(parsed({ ...code, foldCompact: true }, text))).toEqual(['1-5', '6-8', '10-12']);
    // Two levels opened on one line end where both are closed again.
    expect(folds(parsed(code, '{ {\n a\n}\n b\n}\nc'))).toEqual(['1-4']);
  });

  it('folds block comments only when allowed, and nothing in restricted large-file mode', () => {
    const comment = 'x /* a\n b\n c */\n/* one */';
    expect(folds(parsed(code, comment))).toEqual([]);
    expect(folds(parsed({ ...code, allowFoldOfComments: true }, comment))).toEqual(['1-2']);
    const large = parsed(code, text, largeFileFacet.of({ mode: 'restricted', size: 1 << 30 }));
    expect(folds(large)).toEqual([]);
  });

  it('names tree nodes after the tokens, one per marker', () => {
    const state = parsed(code, '{{ }}');
    const names: string[] = [];
    syntaxTree(state).iterate({ enter: (n) => void (n.name !== 'Document' && names.push(n.name)) });
    expect(names).toEqual(['udlFold1Open', 'udlFold1Open', 'udlDefault', 'udlFold1Close', 'udlFold1Close']);
  });
});

function run(command: StateCommand, doc: string, anchor: number, head: number, readOnly = false) {
  let state = EditorState.create({
    doc,
    selection: EditorSelection.single(anchor, head),
    extensions: EditorState.readOnly.of(readOnly),
  });
  const handled = command({ state, dispatch: (tr) => void (state = tr.state) });
  return { handled, text: state.doc.toString() };
}

describe('comment commands of user-defined languages', () => {
  const commands = (force: 0 | 1 | 2, openers = ['#', '##'], caseIgnored = false) =>
    udlCommentCommands(
      def((d) => {
        d.comments.lineOpen = openers;
        d.forcePureLC = force;
        d.caseIgnored = caseIgnored;
      }),
    )!;

  it('toggles at the first column or the smallest indentation, and removes a mark with its blank', () => {
    const all = (doc: string) => [0, doc.length] as const;
    const cases: { force: 0 | 1 | 2; doc: string; want: string }[] = [
      { force: 1, doc: '  a\n    b', want: '#   a\n#     b' },
      { force: 1, doc: '#   a\n#     b', want: '  a\n    b' },
      // Not at the first column, so not a mark under forcePureLC 1: commented again.
      { force: 1, doc: '  # a', want: '#   # a' },
      { force: 2, doc: '    a\n  b\n\n   c', want: '  #   a\n  # b\n\n  #  c' },
      { force: 2, doc: '  # a\n  ## b\n\n  #c', want: '  a\n  b\n\n  c' },
      // One line unmarked: every line gets the marker.
      { force: 2, doc: '# a\nb', want: '# # a\n# b' },
    ];
    for (const c of cases) {
      const [from, to] = all(c.doc);
      expect(run(commands(c.force).toggleComment, c.doc, from, to).text, JSON.stringify(c)).toBe(c.want);
    }
  });

  it('counts lines once, leaves out a line touched only at the end, and leaves read-only text alone', () => {
    const { toggleComment, lineComment, lineUncomment } = commands(0);
    expect(run(toggleComment, 'a\nb\nc', 0, 2).text).toBe('# a\nb\nc');
    expect(run(lineComment, '', 0, 0).text).toBe('# ');
    expect(run(lineUncomment, '#a\n#  b\nc', 0, 9).text).toBe('a\n b\nc');
    expect(run(toggleComment, 'a', 0, 1, true)).toEqual({ handled: false, text: 'a' });
    const rem = commands(2, ['REM'], true);
    expect(run(rem.toggleComment, '  rem x\n  Rem y', 0, 15).text).toBe('  x\n  y');
    expect(udlCommentCommands(newDefinition('none'))).toBeNull();
  });

  it('offers comment tokens and at most 4,000 completion words outside prefix groups', () => {
    const d = def((d) => {
      d.comments = {
        lineOpen: ['((EOL))', '//'],
        lineContinue: [],
        lineClose: [],
        blockOpen: ['/*'],
        blockClose: ['((EOL))', '*/'],
      };
      d.keywords[0] = 'if "end if" then';
      d.keywords[1] = '$';
      d.prefix[1] = true;
      d.keywords[2] = Array.from({ length: 5000 }, (_, i) => `w${i}`).join(' ');
    });
    const data = udlLanguageData(d);
    expect(data.commentTokens).toEqual({ line: '//', block: { open: '/*', close: '*/' } });
    const words = data.autocomplete as string[];
    expect(words.slice(0, 4)).toEqual(['if', 'end if', 'then', 'w0']);
    expect(words).toHaveLength(4000);
    expect(words).not.toContain('$');
  });
});

describe('styles and registration of user-defined languages', () => {
  it('writes the rules of one definition inside its slot class', () => {
    const d = newDefinition('S');
    Object.assign(d.styles['DEFAULT'], { fgColor: '101010', bgColor: 'FAFAFA', colorStyle: 3 });
    Object.assign(d.styles['KEYWORDS1'], { fgColor: '0000FF', colorStyle: 1, fontStyle: 1 });
    Object.assign(d.styles['COMMENTS'], { fontStyle: 6 });
    Object.assign(d.styles['NUMBERS'], { bgColor: 'FFEEDD', colorStyle: 2 });
    Object.assign(d.styles['DELIMITERS1'], { fgColor: '808080', bgColor: 'FAFAFA' });
    delete d.styles['DELIMITERS1'].colorStyle;
    const s = '.cm-editor.vl-udl-s4';
    expect(udlStyleSheet(4, d)).toBe(
      `${s} .cm-content { color: #101010; caret-color: #101010; }\n` +
        `${s} .cm-cursor, ${s} .cm-dropCursor { border-left-color: #101010; }\n` +
        `${s} { background-color: #FAFAFA; }\n` +
        `${s} .vl-udl-default { color: #101010; font-weight: normal; font-style: normal; text-decoration: none; }\n` +
        `${s} .vl-udl-comments { font-weight: normal; font-style: italic; text-decoration: underline; }\n` +
        `${s} .vl-udl-numbers { background-color: #FFEEDD; }\n` +
        `${s} .vl-udl-keywords1 { color: #0000FF; font-weight: bold; font-style: normal; text-decoration: none; }\n` +
        `${s} .vl-udl-delimiters1 { color: #808080; font-weight: normal; font-style: normal; text-decoration: none; }\n`,
    );
    expect(udlStyleSheet(1, newDefinition('plain'))).toBe('');
  });

  it('registers extensions, file names and the priority of the appearance', () => {
    const d = newDefinition('Make');
    d.ext = '*.mk .MAK mak;CMakeLists.txt, build.gradle';
    expect(udlExtensions(d)).toEqual(['mk', 'MAK', 'CMakeLists.txt', 'build.gradle']);
    const names = udlFileNames(d)!;
    expect(['cmakelists.TXT', 'build.gradle'].map((n) => names.test(n))).toEqual([true, true]);
    expect(['xCMakeLists.txt', 'buildxgradle'].map((n) => names.test(n))).toEqual([false, false]);
    expect(udlFileNames(newDefinition('none'))).toBeUndefined();
    const cases: [boolean | undefined, boolean, number][] = [
      [undefined, false, 11],
      [undefined, true, 10],
      [true, true, 11],
      [true, false, 10],
      [false, false, 11],
    ];
    for (const [made, dark, priority] of cases) {
      d.darkModeTheme = made;
      const entry = udlLanguageDefinition(d, dark, 'vl-udl-s1');
      expect(entry).toMatchObject({ id: 'udl:Make', name: 'Make', priority });
    }
  });
});
