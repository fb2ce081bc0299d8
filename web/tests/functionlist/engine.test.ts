import { describe, expect, it } from 'vitest';
import { blank, runRuleSet, type RuleSet } from '../../src/features/functionlist/rule-engine';
import { ruleSetById } from '../../src/features/functionlist/rulesets';
import { cleanName, finishTree, makeNode, MAX_SYMBOLS, ANONYMOUS } from '../../src/features/functionlist/symbols';
import { outline } from './outline';

const run = (id: string, text: string) => runRuleSet(text, ruleSetById(id)!);

describe('rule engine', () => {
  it('puts a qualified method into a class it creates, spanning the method', () => {
    const text = 'int x;\nvoid Foo::bar(){}\nFoo::Foo() {}\n';
    const { symbols } = run('cpp', text);
    expect(outline(symbols)).toEqual(['class Foo', '  method bar', '  constructor Foo']);
    expect(text.slice(symbols[0].nameFrom, symbols[0].nameTo)).toBe('Foo');
    expect(symbols[0].to).toBe(symbols[0].children[1].to);
  });

  it('walks nested qualifiers and reuses declared containers', () => {
    const text = 'namespace ui { class View { }; }\nvoid ui::View::paint() {}\nvoid a::b::c() {}\n';
    const { symbols } = run('cpp', text);
    expect(outline(symbols)).toEqual([
      'namespace ui',
      '  class View',
      '    method paint',
      'class a',
      '  class b',
      '    method c',
    ]);
    const b = symbols[1].children[0];
    expect(text.slice(b.nameFrom, b.nameTo)).toBe('b');
  });

  it('nests headings by level', () => {
    const text = '# One\ntext\n### Three\n## Two\n# Next\n';
    const { symbols } = run('markdown', text);
    expect(outline(symbols)).toEqual([
      'heading One [H1]',
      '  heading Three [H3]',
      '  heading Two [H2]',
      'heading Next [H1]',
    ]);
    expect(symbols[0].to).toBe(text.indexOf('# Next') - 1);
    expect(symbols[0].children[0].to).toBe(text.indexOf('## Two') - 1);
  });

  it('opens no body at a brace inside a string or comment', () => {
    const text = 'void a() { puts("{"); /* { */ }\nvoid b() {}\n';
    const { symbols } = run('cpp', text);
    expect(outline(symbols)).toEqual(['function a', 'function b']);
    expect(symbols[0].to).toBe(text.indexOf('\n'));
  });

  it('blanks without moving offsets and keeps line feeds', () => {
    const text = 'a /* x\ny */ b "s"';
    const out = blank(text, ['/\\*[\\s\\S]*?\\*/', '"[^"]*"']);
    expect(out).toBe('a     \n     b    ');
  });

  it('ends a symbol at a closer or at the named end line', () => {
    const vb = 'Class A\n    Sub B()\n    End Sub\nEnd Class\nSub C()\nEnd Sub\n';
    const { symbols } = run('vb', vb);
    expect(outline(symbols)).toEqual(['class A', '  method B', 'function C']);
    expect(symbols[0].to).toBe(vb.indexOf('End Class') + 'End Class'.length);
    const ada = 'procedure Outer is\n  procedure Inner is begin null; end Inner;\nbegin null;\nend Outer;\n';
    expect(outline(run('ada', ada).symbols)).toEqual(['function Outer', '  function Inner']);
  });

  it('dissolves a symbol outside the parents it must have', () => {
    expect(outline(run('javascript', 'helper(a) {\n}\nclass K {\n  m(a) {\n  }\n}\n').symbols)).toEqual([
      'class K',
      '  method m',
    ]);
  });

  it('merges consecutive clauses of one function', () => {
    const { symbols } = run('erlang', 'f(0) -> 1;\nf(N) -> N.\ng() -> f(1).\n');
    expect(outline(symbols)).toEqual(['function f', 'function g']);
  });

  it('stops at the symbol limit and says so', () => {
    const text = 'def f():\n    pass\n'.repeat(MAX_SYMBOLS + 5);
    const result = run('python', text);
    expect(result.truncated).toBe(true);
    expect(result.symbols).toHaveLength(MAX_SYMBOLS);
  });

  it('puts deeper symbols under the 31st level', () => {
    const text = `${'namespace n {\n'.repeat(40)}${'}\n'.repeat(40)}`;
    let depth = 0;
    for (let list = run('cpp', text).symbols; list.length > 0; list = list[0].children) depth++;
    expect(depth).toBe(32);
  });

  it('reads no comment inside a JSON string', () => {
    const text = '{\n  "u": "http://a/*b", "x": 0,\n  "c": 1, /* "d": 2 */\n  "e": 3 // "f": 4\n}';
    expect(outline(run('json', text).symbols)).toEqual(['key u', '  key x', 'key c', 'key e']);
  });

  it('keeps the JSON keys of the least indented column only', () => {
    expect(outline(run('json', '{\n  "a": {\n    "b": 1\n  },\n  "c": 2\n}').symbols)).toEqual(['key a', 'key c']);
  });

  it('takes a custom set with `within` and `%NAME%` endings', () => {
    const set: RuleSet = {
      id: 't',
      name: 't',
      languages: [],
      extensions: [],
      ignore: [],
      block: 'until',
      ignoreCase: true,
      rules: [{ expr: '^block (?<name>\\w+)', kind: 'module', until: '^endblock %NAME%$' }],
    };
    const text = 'block a\nblock b\nENDBLOCK B\nendblock a\n';
    const { symbols } = runRuleSet(text, set);
    expect(outline(symbols)).toEqual(['module a', '  module b']);
    expect(symbols[0].to).toBe(text.length - 1);
  });
});

describe('symbol nodes', () => {
  it('collapse white space and cut long names', () => {
    expect(cleanName('  a \t\n b ')).toBe('a b');
    const long = cleanName('x'.repeat(200));
    expect(long).toHaveLength(160);
    expect(long.endsWith('…')).toBe(true);
  });

  it('get path ids with numbers for namesakes and readable placeholders', () => {
    const a = makeNode('f', 'function', 0, 1, 0, 1);
    const b = makeNode('f', 'function', 2, 3, 2, 3);
    const c = makeNode(ANONYMOUS, 'namespace', 4, 9, 4, 4);
    c.children.push(makeNode('f', 'function', 5, 6, 5, 6));
    const list = [a, b, c];
    finishTree(list, { anonymous: '(anonymous)', defaultExport: '(default export)' });
    expect(list.map((n) => n.id)).toEqual(['/function:f', '/function:f#1', '/namespace:(anonymous)']);
    expect(c.children[0].id).toBe('/namespace:(anonymous)/function:f');
  });
});
