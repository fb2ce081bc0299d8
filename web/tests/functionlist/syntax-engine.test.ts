import { ensureSyntaxTree, type LanguageSupport } from '@codemirror/language';
import { cpp } from '@codemirror/lang-cpp';
import { go } from '@codemirror/lang-go';
import { javascript } from '@codemirror/lang-javascript';
import { json } from '@codemirror/lang-json';
import { markdown } from '@codemirror/lang-markdown';
import { python } from '@codemirror/lang-python';
import { rust } from '@codemirror/lang-rust';
import { xml } from '@codemirror/lang-xml';
import { yaml } from '@codemirror/lang-yaml';
import { css } from '@codemirror/lang-css';
import { sql } from '@codemirror/lang-sql';
import { EditorState } from '@codemirror/state';
import { describe, expect, it } from 'vitest';
import { walkSyntaxTree } from '../../src/features/functionlist/syntax-engine';
import { outline } from './outline';

async function symbols(language: LanguageSupport, languageId: string, text: string): Promise<string[]> {
  const state = EditorState.create({ doc: text, extensions: [language] });
  const tree = ensureSyntaxTree(state, state.doc.length, 60_000)!;
  const result = await walkSyntaxTree(state, languageId, tree, { isCurrent: () => true });
  return outline(result!.symbols);
}

describe('syntax-tree engine', () => {
  it.each<[string, LanguageSupport, string, string, string[]]>([
    [
      'c++ qualified members',
      cpp(),
      'cpp',
      'void Foo::bar(){}\nFoo::Foo() {}\nnamespace n { struct S { void m() {} }; }\nint main() { return 0; }\n',
      ['class Foo', '  method bar', '  constructor Foo', 'namespace n', '  struct S', '    method m', 'function main'],
    ],
    [
      'typescript',
      javascript({ typescript: true }),
      'typescript',
      'export class Shop {\n  constructor() {}\n  get total() { return 1; }\n  run = () => 1;\n  count = 1;\n}\nconst api = { load() {}, n: 1 };\nexport default function () {}\ninterface P { m(): void }\n',
      [
        'class Shop',
        '  constructor constructor',
        '  method total [get]',
        '  method run',
        'object api',
        '  method load',
        'function \u0001defaultExport',
        'interface P',
        '  method m',
      ],
    ],
    [
      'python',
      python(),
      'python',
      '@dec\nclass A:\n    def __init__(self):\n        pass\n    def go(self):\n        pass\nf = lambda x: x\n',
      ['class A', '  constructor __init__', '  method go', 'function f'],
    ],
    [
      'rust',
      rust(),
      'rust',
      'mod m { pub struct S; impl<T> Tr for S<T> { fn f() {} } }\nfn main() {}\n',
      ['module m', '  struct S', '  impl Tr for S<T>', '    method f', 'function main'],
    ],
    [
      'go receiver types',
      go(),
      'go',
      'package p\nfunc (s *Server) Start() {}\nfunc main() {}\n',
      ['struct Server', '  method Start', 'function main'],
    ],
    [
      'markdown levels',
      markdown(),
      'markdown',
      '# One\n\n### Three\n\n## Two\n\n```\n# code\n```\n',
      ['heading One [H1]', '  heading Three [H3]', '  heading Two [H2]'],
    ],
    ['json top keys', json(), 'json', '{"a": {"b": 1}, "c\\u0041": 2}', ['key a', 'key cA']],
    ['yaml block keys', yaml(), 'yaml', 'a:\n  b: 1\nlist:\n  - c: 1\n', ['key a', '  key b', 'key list']],
    [
      'xml elements',
      xml(),
      'xml',
      '<r><item name="x"/><a><b><c><d/></c></b></a></r>',
      ['element r', '  element item [x]', '  element a', '    element b'],
    ],
    [
      'sql statements',
      sql(),
      'sql',
      "-- create table gone (a int);\nCREATE TABLE shop.items (id int);\nselect 1;\ncreate or replace view v as select 'create table x';\n",
      ['table shop.items [TABLE]', 'view v [VIEW]'],
    ],
    [
      'css',
      css(),
      'css',
      '@media (x) { a { } }\n@if $a { }\nb > c { }',
      ['atRule @media (x)', '  selector a', 'selector b > c'],
    ],
  ])('%s', async (_, language, id, text, expected) => {
    expect(await symbols(language, id, text)).toEqual(expected);
  });

  it('gives up when the document changes between slices', async () => {
    const text = 'function f() {}\n'.repeat(3000);
    const state = EditorState.create({ doc: text, extensions: [javascript()] });
    const tree = ensureSyntaxTree(state, state.doc.length, 60_000)!;
    let clock = 0;
    const result = await walkSyntaxTree(state, 'javascript', tree, {
      isCurrent: () => false,
      now: () => (clock += 10),
    });
    expect(result).toBeNull();
  });
});
