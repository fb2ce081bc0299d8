// @vitest-environment jsdom
import { describe, expect, it } from 'vitest';
import { runParser } from '../../src/features/functionlist/npp-engine';
import { translateExpression } from '../../src/features/functionlist/npp-translate';
import { fileIdOf } from '../../src/features/functionlist/ids';
import { readParserFile } from '../../src/features/functionlist/npp-xml';
import { parseExtensionInput } from '../../src/features/functionlist/parser-import';
import { outline } from './outline';

const codes = (expr: string) => translateExpression(expr, 'w').issues.map((i) => `${i.code}:${i.severity}`);

describe('Notepad++ expression translation', () => {
  it('keeps only what follows a top-level \\K as the match', () => {
    const { pattern } = translateExpression('def\\s+\\K\\w+', 'w');
    const m = new RegExp(pattern!.source, pattern!.flags).exec('def  run()');
    expect(m?.[0]).toBe('run');
  });

  it.each([
    ['(def\\K)\\w+', ['keepOut:unsupported']],
    ['a|b\\Kc', ['keepOut:unsupported']],
    ['(?>abc)+', ['atomic:approximated']],
    ['a++b', ['possessive:approximated']],
    ['a(?i)b', ['inlineFlags:approximated']],
    ['(?R)', ['recursion:unsupported']],
    ['(?(1)a|b)', ['conditional:unsupported']],
    ['(?|a)', ['branchReset:unsupported']],
    ['(*SKIP)a', ['verb:unsupported']],
    ['(a)\\g{-1}', ['relativeBackref:unsupported']],
    ['\\Ga', ['anchorG:unsupported']],
    ['   ', ['emptyExpr:unsupported']],
    ['(?x) # only a comment', ['emptyPattern:unsupported']],
    ['a(?>b)(?>c)', ['atomic:approximated']],
  ])('%s reports %j', (expr, expected) => {
    expect(codes(expr)).toEqual(expected);
  });

  it('still gives a pattern for approximations, and none for unsupported parts', () => {
    expect(translateExpression('(?>ab)c', 'w').pattern).not.toBeNull();
    expect(translateExpression('(?R)', 'w').pattern).toBeNull();
  });

  it('lets "." match line breaks and keeps "^" at line starts by default', () => {
    const { pattern } = translateExpression('^b.c', 'w');
    expect(new RegExp(pattern!.source, pattern!.flags).test('a\nb\nc')).toBe(true);
    const { pattern: single } = translateExpression('(?-s)^b.c', 'w');
    expect(new RegExp(single!.source, single!.flags).test('a\nb\nc')).toBe(false);
  });

  it('reports an invalid expression with the engine message', () => {
    const [found] = translateExpression('a(b', 'w').issues;
    expect(found.code).toBe('invalid');
    expect(found.detail).toBeTruthy();
  });
});

describe('function-list files', () => {
  it('names unnamed parsers after the file with their position', () => {
    const file = readParserFile(
      '<NotepadPlus><functionList><parser><function mainExpr="a"/></parser><parser><function mainExpr="b"/></parser></functionList></NotepadPlus>',
      '/x/name.xml',
    );
    expect(file.parsers.map((p) => p.def.id)).toEqual(['name_1', 'name_2']);
    expect(file.parsers.map((p) => `${fileIdOf(p.def.id)}.xml`)).toEqual(['name_1.xml', 'name_2.xml']);
  });

  it.each([
    ['../x', '__x'],
    ['..', '_'],
    ['a b/c', 'a_b_c'],
    ['', 'parser'],
    ['x'.repeat(90), 'x'.repeat(80)],
  ])('stores parser id %j as file id %j', (id, expected) => {
    expect(fileIdOf(id)).toBe(expected);
  });

  it('reports malformed files and files without parsers', () => {
    expect(readParserFile('<a><b></a>', 'f.xml').error).toBe('malformed');
    expect(readParserFile('<NotepadPlus/>', 'f.xml').error).toBe('noParser');
  });

  it('keeps line breaks inside attributes and reads associations and issues', () => {
    const file = readParserFile(
      `\uFEFF<?xml version="1.0"?>
<NotepadPlus><functionList>
<associationMap><association id="krl" ext=".src *.SUB"/></associationMap>
<parser id="krl" displayName="KUKA KRL" commentExpr=";[^\n]*">
  <classRange mainExpr="^class\\s+\\w+" openSymbole="\\{" closeSymbole="\\}">
    <className><nameExpr expr="class\\s+\\K\\w+"/></className>
    <function mainExpr="^\\s*def\\s+\\w+"><functionName><funcNameExpr expr="(def\\K)\\w+"/></functionName></function>
  </classRange>
  <function mainExpr="^(?x) def \\s+ (?>\\w+)
     \\(  # the parameters"/>
</parser></functionList></NotepadPlus>`,
      'krl.xml',
    );
    const [parser] = file.parsers;
    expect(parser.extensions).toEqual(['src', 'sub']);
    expect(parser.def.displayName).toBe('KUKA KRL');
    expect(parser.issues.map((i) => `${i.where} — ${i.code}`)).toEqual([
      'classRange 1 › function 1 › functionName 1 — keepOut',
      'function 1 › mainExpr — atomic',
    ]);
    expect(parser.def.functions).toHaveLength(1);
    expect(parser.xml).toContain('<NotepadPlus>\n<functionList>\n<parser');
    const text = 'def top(\nclass Robot {\n  def move\n  def stop\n}\n; def hidden(\n';
    expect(outline(runParser(text, parser.def).symbols)).toEqual([
      'function def top(',
      'class Robot',
      '  method def move',
      '  method def stop',
    ]);
  });
});

describe('imported parser runs', () => {
  const def = (extra: object) => ({ id: 'p', displayName: 'p', classRanges: [], functions: [], ...extra });
  const p = (source: string) => translateExpression(source, 'w').pattern!;

  it('makes a function a method of the class its class-name patterns find', () => {
    const parser = def({
      functions: [{ main: p('^\\w+::\\w+\\(\\)'), names: [p('::\\K\\w+')], classNames: [p('^\\w+(?=::)')] }],
    });
    const { symbols } = runParser('A::run()\nA::stop()\nB::go()\n', parser);
    expect(outline(symbols)).toEqual(['class A', '  method run', '  method stop', 'class B', '  method go']);
  });

  it('balances nested open and close symbols of a class body', () => {
    const parser = def({
      classRanges: [
        {
          main: p('^class \\w+'),
          classNames: [p('\\w+$')],
          functions: [{ main: p('fn \\w+'), names: [p('\\w+$')], classNames: [] }],
          open: p('\\{'),
          close: p('\\}'),
        },
      ],
    });
    const text = 'class K {\n  fn a { }\n  { fn b }\n}\nfn c\n';
    const { symbols } = runParser(text, parser);
    expect(outline(symbols)).toEqual(['class K', '  method a', '  method b']);
    expect(symbols[0].to).toBe(text.indexOf('}\nfn c') + 1);
  });
});

describe('extension input', () => {
  it.each([
    ['*.SRC, .dat;krl  krl', ['src', 'dat', 'krl']],
    ['a/b x'.padEnd(3), ['x']],
    ['waytoolongextension1 ok+', ['ok+']],
  ])('%j gives %j', (text, expected) => {
    expect(parseExtensionInput(text)).toEqual(expected);
  });
});
