import { describe, expect, it } from 'vitest';
import { scanPluginCode, UnsafeCodeError } from '../../../src/features/plugins/worker/code-check';

function refusal(source: string): UnsafeCodeError {
  try {
    scanPluginCode(source);
  } catch (error) {
    expect(error).toBeInstanceOf(UnsafeCodeError);
    return error as UnsafeCodeError;
  }
  throw new Error(`accepted: ${JSON.stringify(source)}`);
}

describe('import rewriting', () => {
  it.each([
    // [script, rewritten script]
    ["import('x')", "__vlImport('x')"],
    ['const u = import.meta.url;', 'const u = __vlImport.meta.url;'],
    ['class A { import() {} }', 'class A { ["import"]() {} }'],
    ['({ async import(a) { return import(a); } })', '({ async ["import"](a) { return __vlImport(a); } })'],
    ['class B { static get import() { return 1 } }', 'class B { static get ["import"]() { return 1 } }'],
    ["import(import('a'), b)", "__vlImport(__vlImport('a'), b)"],
    ['import(f(x) + g({}))\n{ y }', '["import"](f(x) + g({}))\n{ y }'],
    ["f(import('a')).then(g)", "f(__vlImport('a')).then(g)"],
    ["import /* a */ ('x')", "__vlImport /* a */ ('x')"],
    ["import\n('x')", "__vlImport\n('x')"],
    ["x = `${import('a')}`", "x = `${__vlImport('a')}`"],
    ["[...import('a')]", "[...__vlImport('a')]"],
    // Not an import expression: properties, keys, private names, and text in literals or comments.
    ['obj.import(x)', 'obj.import(x)'],
    ['obj?.import(x)', 'obj?.import(x)'],
    ['obj.\nimport.meta', 'obj.\nimport.meta'],
    ['({ import: 1 })', '({ import: 1 })'],
    ['class C { #import() {} m() { this.#import() } }', 'class C { #import() {} m() { this.#import() } }'],
    ['class D { import = 1 }', 'class D { import = 1 }'],
    ["s = \"import('x')\" + 'import.meta'", "s = \"import('x')\" + 'import.meta'"],
    ["t = `import('x')`", "t = `import('x')`"],
    ["// import('x')\n/* import.meta */", "// import('x')\n/* import.meta */"],
    ["r = /import('x')/g", "r = /import('x')/g"],
    ["imports('x'); important.meta; \\u0069mport('x')", "imports('x'); important.meta; \\u0069mport('x')"],
  ])('%j', (source, expected) => {
    const result = scanPluginCode(source);
    expect(result.code).toBe(expected);
    expect(result.rewritten).toBe(expected.split(/__vlImport|\["import"\]/).length - 1);
  });

  it('keeps a script without import expressions as the very same text', () => {
    const source = 'var a = 1; // no imports\n';
    expect(scanPluginCode(source)).toEqual({ code: source, rewritten: 0 });
  });
});

describe('regular expression or division', () => {
  it.each([
    // Each script hides an import in a regular expression, or keeps a real one after a division,
    // so a wrong reading of "/" shows in the rewritten text.
    ["function f(s) { return /'import('/.test(s) }", 0],
    ["f(/'/, import('a'), /'/)", 1],
    ["if (s.includes('import')) /\"import(\"/.exec(s); import('b')", 1],
    ["while (x) /'/g.exec(y); for (;;) /'/; with (o) /'/; import('a')", 1],
    ["async function f() { for await (const x of y) /'/.test(x) } import('a')", 1],
    ["x = a / b / import('c'); y = a /= 2; z = this / 2 / import('d')", 2],
    ["p.catch(e) / 2 / import('a')", 1],
    ["x = a.return / 2 / import('a'); y = a[0] / 2 / import('b'); z = (a) / 2 / import('c')", 3],
    ["n = 1 / 2 / import('a'); m = 'q' / 2 / import('b'); o = `t` / 2 / import('c')", 3],
    ["x = a++ / 2 / import('a'); y = ++/'/.lastIndex; import('b')", 2],
    ["{}\n/'/; import('a')", 1],
    ["x = {}\n/ import('a') / '/'", 1],
    ["f = () => {}\n/'/; import('a')", 1],
    ["if (a) {} else {}\n/'/; import('a')", 1],
    ["try {} catch (e) {}\n/'/; import('a')", 1],
    ["function f() { return\n{}\n/'/; import('a') }", 1],
    ["function f() { return {}\n/ import('a') / '/' }", 1],
    ["switch (a) { case 1: }\n/'/; import('a')", 1],
    ["x = typeof /'/; y = a in /'/; import('a'); do /'/.x; while (0)", 1],
    ["x = /[/']/.source + import('a')", 1],
    ["x = /\\/'/.source + import('a')", 1],
    ["x = this.#p\n/ 2 / import('a')", 1],
  ])('%j', (source, imports) => {
    const result = scanPluginCode(source as string);
    expect(result.rewritten).toBe(imports);
    expect(result.code.match(/__vlImport/g)?.length ?? 0).toBe(imports);
  });

  // A valid script that the engine reads as a regular expression followed by an import, and
  // that a "/" read as division turns into one string literal that hides the import.
  it.each([
    ['after "]" and a line break, "{" opens a block', "var a = [1]\na[0]\n{}\n/'/; import('data:x'); //'"],
    ['after "++" ending a line, "{" opens a block', "var a = 1\na++\n{}\n/'/; import('data:x'); //'"],
    ['after a literal and a line break, "{" opens a block', "'use strict'\n{}\n/'/; import('data:x'); //'"],
    ['"++" at the start of a line updates what follows', "var a = 1\na\n++/'/.lastIndex; import('data:x'); //'"],
  ])('%s', (_name, source) => {
    expect(scanPluginCode(source).code).toBe(source.replace('import(', '__vlImport('));
  });

  it.each([
    // [script, what the "/" follows, line, column]
    ['a\n/b/', 'cannot tell whether "/" after "a" and a line break divides', 2, 1],
    ['x = y // c\n  /re/.test(s)', 'cannot tell whether "/" after "y" and a line break divides', 2, 3],
    ['function f() {}\n/re/.test(s)', 'cannot tell whether "/" after "}" divides or starts a regular expression', 2, 1],
    ['class A {} /re/', 'cannot tell whether "/" after "}" divides or starts a regular expression', 1, 12],
    ['x = { a: {} / 2 }', 'cannot tell whether "/" after "}" divides or starts a regular expression', 1, 13],
    [
      'function* g() { yield /re/ }',
      'cannot tell whether "/" after "yield" divides or starts a regular expression',
      1,
      23,
    ],
    ['await /re/', 'cannot tell whether "/" after "await" divides or starts a regular expression', 1, 7],
    ['for (x of /re/);', 'cannot tell whether "/" after "of" divides or starts a regular expression', 1, 11],
    ['function f(){}++/re/', 'cannot tell whether "/" after "++" divides or starts a regular expression', 1, 17],
  ])('refuses %j as ambiguous', (source, problem, line, column) => {
    const error = refusal(source);
    expect(error).toMatchObject({ name: 'UnsafeCodeError', reason: 'ambiguous', line, column });
    expect(error.message).toBe(`${problem} (line ${line}, column ${column})`);
  });

  it('reads the same "/" as a division when the name is on its line', () => {
    expect(scanPluginCode('a /b/ 2')).toEqual({ code: 'a /b/ 2', rewritten: 0 });
  });
});

describe('syntax refusals', () => {
  it.each([
    // [script, problem, line, column]
    ["x = 'abc", 'unterminated string', 1, 5],
    ['x = "a\nb"', 'unterminated string', 1, 5],
    ["x = 'a\\", 'unterminated string', 1, 5],
    ['x = `a${b}c', 'unterminated template literal', 1, 5],
    ['x = `a\n${`b${c}`}', 'unterminated template literal', 1, 5],
    ['x = `a${b', 'unterminated template literal', 1, 5],
    ['x = 1 /* a\n b', 'unterminated comment', 1, 7],
    ['x = /ab', 'unterminated regular expression', 1, 5],
    ['x = /a\nb/', 'unterminated regular expression', 1, 5],
    ['x = /a[/]\\\n/', 'unterminated regular expression', 1, 5],
    ['f(a', 'unclosed "("', 1, 2],
    ['if (a) {\n  f(g(b)', 'unclosed "("', 2, 4],
    ['(function () {', 'unclosed "("', 1, 1],
    ['function f() {\n  if (a) {}', 'unclosed "{"', 1, 14],
    ['f(a))', 'unbalanced ")"', 1, 5],
    ['x = `${a)}`', 'unbalanced ")"', 1, 9],
    ['{ (a }', 'unbalanced "}"', 1, 6],
    ['}', 'unbalanced "}"', 1, 1],
    ['x = a\\u00e', 'invalid escape in a name', 1, 6],
    ['x = \\u{1234567}', 'invalid escape in a name', 1, 5],
    ['x = \\u{}', 'invalid escape in a name', 1, 5],
    ['x = a \\x', 'unexpected character "\\"', 1, 7],
    ['x = a ¤ b', 'unexpected character "¤"', 1, 7],
    ['x = 😀', 'unexpected character "😀"', 1, 5],
  ])('refuses %j', (source, problem, line, column) => {
    const error = refusal(source);
    expect(error).toMatchObject({ name: 'UnsafeCodeError', reason: 'syntax', line, column });
    expect(error.message).toBe(`${problem} (line ${line}, column ${column})`);
  });

  it.each([
    ['LF', '\n'],
    ['CR', '\r'],
    ['CR LF', '\r\n'],
    ['U+2028', '\u2028'],
    ['U+2029', '\u2029'],
  ])('counts lines at %s, in code, comments, strings and templates', (_name, br) => {
    const source = `a;${br}/* x${br} */ s = 'one\\${br}two' + \`${br}\`;${br}  'open`;
    expect(refusal(source)).toMatchObject({ line: 6, column: 3 });
  });

  it('reads a raw U+2028 or U+2029 inside a string as part of it, and as a line break', () => {
    expect(scanPluginCode("s = 'a\u2028b\u2029c'; import('x')").rewritten).toBe(1);
    expect(refusal("s = 'a\u2028b\u2029c'; x = 'open")).toMatchObject({ line: 3, column: 9 });
  });

  it('counts columns in UTF-16 units from 1', () => {
    expect(refusal("ab = 'é😀' + 'x")).toMatchObject({ line: 1, column: 14 });
  });
});

describe('tokens', () => {
  it.each([
    // HTML-like comments: "<!--" anywhere, "-->" first on a line.
    ["x = 1 <!-- import('a')", 0],
    ["x = 1\n  --> import('a')", 0],
    ["--> import('a')", 0],
    ["x = 1 /*\n*/ --> import('a')", 0],
    ["x = a --> import('a')", 1],
    // Numbers, including the "." that starts one and "?." before a digit.
    ["x = .5e-3 / 0x1F_n / 1_000n / 0b1 / 0o7 / 1.e2 / 2 / import('a')", 1],
    ["x = a?.5:1; y = a?.b / 2 / import('a')", 1],
    ["x = 1..toString() / 2 / import('a')", 1],
    // Names: escapes, non-ASCII letters and joiners, private names.
    ["\\u{61}bc\\u0064 / 2 / import('a'); éé\u200d / 2 / import('b'); 𝑥 / 2", 2],
    ['class A { #x; m() { return #x in this } }', 0],
    // Punctuators matched longest first.
    ["a >>>= b >>> c >> d >= e === f !== g **= h ?? i ??= j && k || l => /'/ ; import('a')", 1],
    ["@dec class A {}\n;/'/; import('a')", 1],
    // White space, a byte-order mark and Unicode spaces.
    ["\ufeffx\u00a0=\u3000\v\f1 / 2 / import('a')", 1],
  ])('%j', (source, imports) => {
    const result = scanPluginCode(source as string);
    expect(result.rewritten).toBe(imports);
  });
});
