import { describe, expect, it } from 'vitest';
import { highlightingFor } from '@codemirror/language';
import { EditorState, type TransactionSpec } from '@codemirror/state';
import { EditorView } from '@codemirror/view';
import { tags } from '@lezer/highlight';
import type { EditorDocument } from '../../src/services/editor/editor-service';
import type { Theme } from '../../src/services/points/themes';
import { builtinTheme } from '../../src/services/themes/builtin';
import {
  cssString,
  LanguageStyleLayer,
  languageStyleSheet,
  needsClasses,
} from '../../src/services/themes/language-styles';

const withLanguages = (languages: Theme['languages']): Theme => ({
  ...builtinTheme('classic')!,
  id: 'mine',
  name: 'Mine',
  languages,
});

describe('per-language stylesheet', () => {
  it.each([
    ['python', '"python"'],
    ['a"b', '"a\\"b"'],
    ['back\\slash', '"back\\\\slash"'],
    ['line\nfeed\rreturn', '"line\\a feed\\d return"'],
    ['"\n', '"\\"\\a "'],
  ])('writes the id %j as the CSS string %s', (id, css) => {
    expect(cssString(id)).toBe(css);
  });

  it('writes rules for the all-language entries, a language default and its tags', () => {
    const sheet = languageStyleSheet(
      withLanguages({
        '*': { keyword: { bold: false, bg: '#eeeeee' }, string: { fg: '#ff0000' } },
        'we"ird\nid': { default: { fg: '#111111', bg: '#fafafa' }, keyword: { fg: '#aa0000', underline: true } },
      }),
    );
    expect(sheet.split('\n')).toEqual([
      '.cm-editor .vl-st-keyword { background-color: #eeeeee; font-weight: normal; }',
      '.cm-editor[data-vl-lang="we\\"ird\\a id"] { --vl-editor-fg: #111111; --vl-editor-bg: #fafafa; }',
      '.cm-editor[data-vl-lang="we\\"ird\\a id"] .vl-st-keyword { color: #aa0000; text-decoration: underline; }',
    ]);
  });

  it('lets only parsed colours reach the stylesheet', () => {
    const sheet = languageStyleSheet(
      withLanguages({
        python: { default: { fg: 'red; } body { display: none' }, keyword: { fg: 'url(x)', bg: 'rgb(1, 2, 3)' } },
      }),
    );
    expect(sheet).toBe('.cm-editor[data-vl-lang="python"] .vl-st-keyword { background-color: #010203; }');
  });

  it('asks for the classes only where the theme styles the language or every language', () => {
    expect(needsClasses(withLanguages(undefined), 'python')).toBe(false);
    expect(needsClasses(withLanguages({ rust: { keyword: { bold: true } } }), 'python')).toBe(false);
    expect(needsClasses(withLanguages({ rust: { keyword: { bold: true } } }), 'rust')).toBe(true);
    expect(needsClasses(withLanguages({ '*': { keyword: { bold: true } } }), 'python')).toBe(true);
  });
});

describe('the per-language layer on editors', () => {
  type Doc = EditorDocument & { state: EditorState };
  function makeDoc(languageId: string, largeFile: EditorDocument['largeFile'] = null): Doc {
    const doc = {
      id: languageId,
      meta: { languageId },
      largeFile,
      data: new Map<string, unknown>(),
      state: undefined as unknown as EditorState,
      isReadOnly: () => false,
      dispatch(...specs: TransactionSpec[]) {
        doc.state = doc.state.update(...specs).state;
      },
    };
    return doc;
  }
  const classes = (doc: Doc) => highlightingFor(doc.state, [tags.keyword]) ?? '';
  const attribute = (doc: Doc) =>
    doc.state.facet(EditorView.editorAttributes).find((a) => a && typeof a === 'object' && 'data-vl-lang' in a);

  it('marks every editor with its language and classes tokens only where the theme needs it', () => {
    const docs: Doc[] = [];
    const layer = new LanguageStyleLayer({ docs: () => docs, document: null });
    layer.apply(withLanguages({ python: { keyword: { fg: '#ff0000' } } }));
    const python = makeDoc('python');
    const rust = makeDoc('rust');
    const paged = makeDoc('python', { mode: 'paged', size: 1 << 30 });
    for (const doc of [python, rust, paged]) {
      doc.state = EditorState.create({ extensions: layer.extension(doc) });
      docs.push(doc);
    }
    expect(attribute(rust)).toEqual({ 'data-vl-lang': 'rust' });
    expect([python, rust, paged].map(classes)).toEqual(['vl-st-keyword', '', '']);

    // A language change and a theme styling every language reach the open editors.
    rust.meta.languageId = 'python';
    layer.refresh(rust);
    expect(attribute(rust)).toEqual({ 'data-vl-lang': 'python' });
    expect(classes(rust)).toBe('vl-st-keyword');
    layer.apply(withLanguages({ '*': { string: { italic: true } } }));
    expect([python, rust, paged].map(classes)).toEqual(['vl-st-keyword', 'vl-st-keyword', '']);
    layer.apply(withLanguages(undefined));
    expect([python, rust, paged].map(classes)).toEqual(['', '', '']);
  });
});
