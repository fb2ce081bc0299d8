import { describe, expect, it } from 'vitest';
import { compileSection } from '../../src/features/editorconfig/glob';
import {
  candidateFolders,
  cleanedText,
  fileIn,
  indentation,
  parseEditorConfig,
  resolveProperties,
  rulesSummary,
  type Properties,
} from '../../src/features/editorconfig/rules';

describe('section patterns', () => {
  it.each([
    ['*.{js,ts}', 'src/deep/a.ts', true],
    ['*.{js,ts}', 'a.js', true],
    ['*.{js,ts}', 'a.tsx', false],
    ['lib/**.js', 'lib/a/b.js', true],
    ['lib/**.js', 'src/lib/b.js', false],
    ['/lib/*.js', 'lib/b.js', true],
    ['/lib/*.js', 'lib/x/b.js', false],
    ['file{1..3}.txt', 'file2.txt', true],
    ['file{1..3}.txt', 'file4.txt', false],
    ['file[!a-c].txt', 'filed.txt', true],
    ['file[!a-c].txt', 'fileb.txt', false],
    ['file[ab].txt', 'x/filea.txt', true],
    ['a?c', 'abc', true],
    ['a?c', 'a/c', false],
    ['{a,{b,c}}.md', 'c.md', true],
    ['[abc', '[abc', true],
    ['{single}', '{single}', true],
    ['Makefile', 'sub/Makefile', true],
    ['\\*.txt', '*.txt', true],
    ['\\*.txt', 'a.txt', false],
    ['a.b', 'axb', false],
    ['?.dat', '\u{1F600}.dat', true],
    ['??.dat', '\u{1F600}.dat', false],
    ['[!a].dat', '\u{1F600}.dat', true],
    ['[\u{1F600}b].dat', '\u{1F600}.dat', true],
    ['[\u{1F600}b].dat', '\uD83D.dat', false],
  ])('%s against %s', (pattern, path, expected) => {
    expect(compileSection(pattern)?.test(path) ?? false).toBe(expected);
  });
});

describe('parsing', () => {
  it('reads root, sections and lower-cased properties', () => {
    const parsed = parseEditorConfig(
      '\uFEFF# c\nroot = TRUE\nindent_style=tab\n[*.PY]\n; note\nIndent_Size = 4\n[]\n=x\n[*]\nend_of_line=LF\r\n',
    );
    expect(parsed.root).toBe(true);
    expect(parsed.sections.map((s) => [s.pattern, s.props])).toEqual([
      ['*.PY', { indent_size: '4' }],
      ['*', { end_of_line: 'lf' }],
    ]);
  });
});

describe('folders', () => {
  it.each([
    ['/home/u/p/a.txt', ['/home/u/p', '/home/u', '/home', '/']],
    ['C:\\w\\a.txt', ['C:\\w', 'C:\\']],
    ['sftp://host/p/a.txt', []],
    ['', []],
  ])('%s', (path, folders) => {
    expect(candidateFolders(path)).toEqual(folders);
  });

  it('stops at 32 folders and joins file names without doubling separators', () => {
    expect(candidateFolders(`/${'d/'.repeat(40)}a.txt`)).toHaveLength(32);
    expect([fileIn('/'), fileIn('/p'), fileIn('C:\\'), fileIn('C:\\w')]).toEqual([
      '/.editorconfig',
      '/p/.editorconfig',
      'C:\\.editorconfig',
      'C:\\w\\.editorconfig',
    ]);
  });
});

describe('resolving', () => {
  const file = (folder: string, text: string) => ({ folder, file: parseEditorConfig(text), filePath: fileIn(folder) });

  it('applies farther files first, nearer ones override and unset removes', () => {
    const props = resolveProperties('/p/src/a.ts', [
      file('/p/src', '[*.ts]\nindent_size = 2\ntrim_trailing_whitespace = unset'),
      file('/p', '[*]\nindent_style = space\nindent_size = 8\ntrim_trailing_whitespace = true\nend_of_line = crlf'),
    ]);
    expect(props).toEqual({
      sourcePath: '/p/src/.editorconfig',
      indentStyle: 'space',
      indentSize: 2,
      tabWidth: 2,
      endOfLine: 'crlf',
    });
  });

  it('applies a file in the root folder', () => {
    expect(resolveProperties('/a.txt', [file('/', '[*]\ninsert_final_newline = true')])).toMatchObject({
      insertFinalNewline: true,
      sourcePath: '/.editorconfig',
    });
    expect(resolveProperties('C:\\w\\a.txt', [file('C:\\', '[*]\nindent_style = tab')])).toMatchObject({
      indentStyle: 'tab',
    });
  });

  it.each([
    ['a comment after the header', '[*.c] ; c'],
    ['an unclosed header', '[*.c'],
    ['an empty header', '[]'],
  ])('properties under a malformed header (%s) apply nowhere', (_name, header) => {
    const text = `[*]\nindent_style = tab\n${header}\nindent_size = 8\nend_of_line = crlf\n[*.md]\ninsert_final_newline = true\n`;
    expect(parseEditorConfig(text).sections.map((s) => [s.pattern, s.props])).toEqual([
      ['*', { indent_style: 'tab' }],
      ['*.md', { insert_final_newline: 'true' }],
    ]);
    expect(resolveProperties('/p/a.c', [file('/p', text)])).toEqual({
      sourcePath: '/p/.editorconfig',
      indentStyle: 'tab',
    });
    expect(resolveProperties('/p/b.md', [file('/p', text)])).toEqual({
      sourcePath: '/p/.editorconfig',
      indentStyle: 'tab',
      insertFinalNewline: true,
    });
  });

  it.each<[string, Properties]>([
    ['indent_size = tab\ntab_width = 8', { indentSize: 8, tabWidth: 8 }],
    ['indent_size = 2', { indentSize: 2, tabWidth: 2 }],
    ['indent_size = 2\ntab_width = 4', { indentSize: 2, tabWidth: 4 }],
    ['tab_width = 3', { tabWidth: 3 }],
    ['indent_size = 17\nend_of_line = nl\ninsert_final_newline = yes', {}],
  ])('%j', (text, expected) => {
    const { sourcePath: _source, ...props } = resolveProperties('/p/a.c', [file('/p', `[*]\n${text}`)]);
    expect(props).toEqual(expected);
  });
});

describe('save-time clean-up and summaries', () => {
  it.each<[string, Properties, string]>([
    ['a  \nb\t\r\nc ', { trimTrailingWhitespace: true }, 'a\nb\r\nc'],
    ['a\nb', { insertFinalNewline: true }, 'a\nb\n'],
    ['a\n', { insertFinalNewline: true }, 'a\n'],
    ['', { insertFinalNewline: true }, ''],
    ['a\n\r\n\n', { insertFinalNewline: false }, 'a'],
  ])('%j', (text, props, expected) => {
    expect(cleanedText(text, props)).toBe(expected);
  });

  it.each<[Properties, string]>([
    [{ indentStyle: 'tab', tabWidth: 4 }, 'tab (4)'],
    [{ indentStyle: 'tab' }, 'tab'],
    [{ indentStyle: 'space' }, '4 spaces'],
    [
      { indentSize: 2, endOfLine: 'lf', trimTrailingWhitespace: true, insertFinalNewline: true },
      '2 spaces · LF · trim · final-newline',
    ],
  ])('%j', (props, text) => {
    expect(rulesSummary(props)).toBe(text);
  });

  it('works out the indentation from the properties and the base settings', () => {
    expect(indentation({ indentStyle: 'space' }, 4, true)).toEqual({
      useTabs: false,
      indentWidth: 4,
      tabSize: 4,
      setTabSize: false,
      setIndentUnit: true,
    });
    expect(indentation({ tabWidth: 8 }, 4, true)).toEqual({
      useTabs: true,
      indentWidth: 8,
      tabSize: 8,
      setTabSize: true,
      setIndentUnit: true,
    });
  });
});
