// The matching tag names for a cursor, in markup and JSX.
import { html } from '@codemirror/lang-html';
import { javascript } from '@codemirror/lang-javascript';
import { ensureSyntaxTree, syntaxTree, type LanguageSupport } from '@codemirror/language';
import { EditorState } from '@codemirror/state';
import { describe, expect, it } from 'vitest';
import { matchingTagNames } from '../../src/services/editor/drawing/tag-matching';

function names(text: string, lang: LanguageSupport): string[] {
  const cursor = text.indexOf('|');
  const doc = text.replace('|', '');
  const created = EditorState.create({ doc, extensions: lang });
  // A generous budget: a cold parser on a loaded machine can take seconds.
  expect(ensureSyntaxTree(created, doc.length, 60_000)).not.toBeNull();
  // A state keeps the tree it was made with, which a loaded machine may have left unfinished;
  // the next transaction takes up the finished parse, as the editor's own updates do.
  const state = created.update({}).state;
  expect(syntaxTree(state).length).toBe(doc.length);
  return matchingTagNames(state, cursor).map((r) => doc.slice(r.from, r.to));
}

describe('matching tags', () => {
  it.each([
    { name: 'open tag name, close in capitals', text: '<d|iv><p>x</p></DIV>', lang: html(), want: ['div', 'DIV'] },
    { name: 'close tag', text: '<div><p>x</p></d|iv>', lang: html(), want: ['div', 'div'] },
    { name: 'self-closing tag', text: '<div><br| /></div>', lang: html(), want: ['br'] },
    { name: 'text between tags', text: '<div>te|xt</div>', lang: html(), want: [] },
    { name: 'mismatched names', text: '<sp|an></div>', lang: html(), want: [] },
    {
      name: 'JSX element',
      text: 'const a = <Pa|nel><b>x</b></Panel>;',
      lang: javascript({ jsx: true }),
      want: ['Panel', 'Panel'],
    },
    {
      name: 'JSX member expression',
      text: 'const a = <UI.Bo|x>x</UI.Box>;',
      lang: javascript({ jsx: true }),
      want: ['UI.Box', 'UI.Box'],
    },
    { name: 'JSX self-closing', text: 'const a = <In|put />;', lang: javascript({ jsx: true }), want: ['Input'] },
  ])('$name', ({ text, lang, want }) => {
    expect(names(text, lang)).toEqual(want);
  });
});
