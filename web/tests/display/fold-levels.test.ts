// Fold ranges from one walk over the syntax tree agree with the line-by-line folding lookup, and
// the level commands' specs fold and unfold the right ranges.
import { html } from '@codemirror/lang-html';
import { javascript } from '@codemirror/lang-javascript';
import { json } from '@codemirror/lang-json';
import { python } from '@codemirror/lang-python';
import { codeFolding, ensureSyntaxTree, foldedRanges, type LanguageSupport } from '@codemirror/language';
import { EditorState } from '@codemirror/state';
import { describe, expect, it } from 'vitest';
import {
  currentFoldable,
  foldableFromTree,
  foldablePerLine,
  foldRangesWithLevels,
  foldSpec,
} from '../../src/features/display/fold-levels';

function parsed(text: string, lang: LanguageSupport, cursor = 0): EditorState {
  const state = EditorState.create({ doc: text, extensions: [lang, codeFolding()], selection: { anchor: cursor } });
  ensureSyntaxTree(state, state.doc.length, 60_000);
  return state.update({}).state;
}

const CLASS = [
  'class Shape {',
  '  area() {',
  '    return 1;',
  '  }',
  '  name() {',
  "    return 'x';",
  '  }',
  '}',
  '',
].join('\n');

describe('fold ranges', () => {
  it.each([
    {
      name: 'TypeScript',
      lang: javascript({ typescript: true }),
      text: `${CLASS}function f(a: number) {\n  if (a) {\n    /* a\n b */\n  }\n}\nconst o = { a: [1,\n 2], b: () => {\n} };\n`,
    },
    {
      name: 'Python',
      lang: python(),
      text: 'class A:\n    def f(self):\n        if x:\n            y = [1,\n              2]\n        return 1\n\ndef g():\n    pass\n',
    },
    { name: 'JSON', lang: json(), text: '{\n  "a": {\n    "b": [\n      1\n    ]\n  },\n  "c": {}\n}\n' },
    {
      name: 'HTML',
      lang: html(),
      text: '<div>\n  <p>\n    text\n  </p>\n  <script>\n  function f() {\n    return 1;\n  }\n  </script>\n</div>\n',
    },
  ])('agree with the line-by-line lookup in $name', ({ lang, text }) => {
    const state = parsed(text, lang);
    const key = (list: { from: number; to: number }[]) => list.map((r) => `${r.from}-${r.to}`).sort();
    expect(key(foldableFromTree(state))).toEqual(key(foldablePerLine(state)));
    expect(foldablePerLine(state).length).toBeGreaterThan(1);
  });

  it('gives a class level 1 and its methods level 2', () => {
    const state = parsed(CLASS, javascript({ typescript: true }));
    const levels = foldRangesWithLevels(state).map((r) => [state.doc.lineAt(r.from).number, r.level]);
    expect(levels).toEqual([
      [1, 1],
      [2, 2],
      [5, 2],
    ]);
  });

  it('moves a cursor out of a range it folds, and folds nothing twice', () => {
    const state = parsed(CLASS, javascript({ typescript: true }), CLASS.indexOf('return 1'));
    const spec = foldSpec(state, foldRangesWithLevels(state))!;
    const next = state.update(spec).state;
    expect(next.selection.main.head).toBe(CLASS.indexOf('{') + 1);
    let count = 0;
    foldedRanges(next).between(0, next.doc.length, () => void count++);
    expect(count).toBe(3);
    expect(foldSpec(next, foldRangesWithLevels(next))).toBeNull();
  });

  it('finds the block around the cursor by walking up from its line', () => {
    const state = parsed(CLASS, javascript({ typescript: true }), CLASS.indexOf("return 'x'"));
    const range = currentFoldable(state)!;
    expect(state.doc.lineAt(range.from).number).toBe(5);
  });
});
