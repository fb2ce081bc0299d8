import type { StreamParser } from '@codemirror/language';
import { describe, expect, it } from 'vitest';
import { streamTokens } from '../support/stream-tokens';

// [mode, sample, token text, expected style]; the token is looked up on the sample's last line.
const CASES: [string, string, string, string | undefined][] = [
  ['actionscript', 'var re = /a+b/g;', '/a+b/g', 'regexp'],
  ['actionscript', 'var x = a / b;', '/', 'operator'],
  ['actionscript', '[Event(name="x")]', '[Event(name="x")]', 'meta'],
  ['actionscript', 'public class Foo extends Sprite', 'Foo', 'variableName.definition'],
  ['ada', "X := Foo'First;", "'First", 'propertyName'],
  ['ada', "C := 'x';", "'x'", 'string'],
  ['ada', 'N := 16#FF_FF#E2;', '16#FF_FF#E2', 'number'],
  ['ada', 'PROCEDURE Run IS', 'Run', 'variableName.definition'],
  ['ada', 'S := "say ""hi""";', '"say ""hi"""', 'string'],
  ['assembly', 'mov eax, r8d', 'r8d', 'typeName'],
  ['assembly', 'cmovge rax, zmm31', 'zmm31', 'typeName'],
  ['assembly', 'jnz .loop', 'jnz', 'keyword'],
  ['assembly', 'setnae al', 'setnae', 'keyword'],
  ['assembly', 'jnz .loop', '.loop', 'labelName'],
  ['assembly', 'start: nop', 'start', 'labelName'],
  ['assembly', 'fld st0', 'fld', 'keyword.special'],
  ['assembly', 'mov dword [eax], 0FFh', 'dword', 'atom'],
  ['assembly', 'mov dword [eax], 0FFh', '0FFh', 'number'],
  ['assembly', 'dd $ - start', '$', 'atom'],
  ['assembly', 'COMMENT !\nhidden ! mov', 'hidden !', 'blockComment'],
  ['autoit', 'Local $x = @ScriptDir', '$x', 'vlVariable'],
  ['autoit', 'Local $x = @ScriptDir', '@ScriptDir', 'atom'],
  ['autoit', '#cs\nMsgBox(0)', 'MsgBox(0)', 'blockComment'],
  ['autoit', '#include <Array.au3>', '<Array.au3>', 'string'],
  ['autoit', 'MsgBox(0, _', '_', 'escape'],
  ['avisynth', 'c = last.Width + $FF00FF', 'Width', 'propertyName'],
  ['avisynth', 'c = last.Width + $FF00FF', '$FF00FF', 'number'],
  ['avisynth', '[* a [* b *] c *] x', '[* a [* b *] c *]', 'blockComment'],
  ['baanc', 'field.tdsls400.orno:', 'field.tdsls400.orno:', 'heading'],
  ['baanc', 'x = y | note', '| note', 'lineComment'],
  ['blitzbasic', 'Global x% = $FF + %101', 'x%', 'variableName'],
  ['blitzbasic', 'Global x% = $FF + %101', '%101', 'number'],
  ['blitzbasic', '.start', '.start', 'labelName'],
  ['csound', 'gaOut oscili kenv, p3', 'gaOut', 'variableName'],
  ['csound', 'gaOut oscili kenv, p3', 'p3', 'variableName.special'],
  ['csound', 'gaOut oscili kenv, $FOO', '$FOO', 'vlVariable'],
  ['csound', '<CsScore>\ni1 0 1', 'i', 'keyword'],
  ['csound', '<CsOptions>\n-odac', '-odac', 'atom'],
  ['csound-score', 'f1 0 4096 10 1', 'f', 'keyword'],
  ['escript', 'var x := uninit;', 'uninit', 'atom'],
  ['freebasic', "/' a /' b '/ c '/ x", "/' a /' b '/ c '/", 'blockComment'],
  ['freebasic', 'x = &hFF + 1.5!', '&hFF', 'number'],
  ['freebasic', 'Print !"a\\n"', '!"a\\n"', 'string'],
  ['freebasic', 'REM old style', 'REM old style', 'lineComment'],
  ['gdscript', '$Sprite.show()', '$Sprite', 'vlVariable'],
  ['gdscript', 'x = %Label.text', '%Label', 'vlVariable'],
  ['gdscript', 'x = n%2', '%', 'operator'],
  ['gdscript', 'var n = &"name"', '&"name"', 'string.special'],
  ['gdscript', 'const MAX_SPEED = 10', 'MAX_SPEED', 'variableName.definition'],
  ['gdscript', 'speed = MAX_SPEED', 'MAX_SPEED', 'variableName.constant'],
  ['gdscript', '@export var x', '@export', 'meta'],
  ['gui4cli', 'set $var "x" // note', '// note', 'lineComment'],
  ['gui4cli', 'xOnLoad', 'xOnLoad', 'labelName'],
  ['hollywood', '@VERSION 5,0', '@VERSION', 'meta'],
  ['hollywood', 'x = #TRUE', '#TRUE', 'atom'],
  ['json5', "{ key: 'v', n: -0x1F, i: +Infinity }", 'key', 'propertyName'],
  ['json5', "{ key: 'v', n: -0x1F, i: +Infinity }", '-0x1F', 'number'],
  ['json5', "{ key: 'v', n: -0x1F, i: +Infinity }", '+Infinity', 'number'],
  ['kixtart', 'If $x = &FF and 1', 'and', 'operatorKeyword'],
  ['kixtart', ':label', ':label', 'labelName'],
  ['nim', 'proc foo() {.inline.} =', '{.inline.}', 'meta'],
  ['nim', "x = 0x1F'u8 + 1.0f32", "0x1F'u8", 'number'],
  ['nim', "x = 0x1F'u8 + 1.0f32", '1.0f32', 'number'],
  ['nim', 'result = 1', 'result', 'variableName.special'],
  ['nim', 'proc `+`(a, b: V): V', '`+`', 'variableName.definition'],
  ['nim', '#[ a #[ b ]# c ]# x', '#[ a #[ b ]# c ]#', 'blockComment'],
  ['nim', '## doc', '## doc', 'docComment'],
  ['nim', '##[ doc\nstill ]## x', 'still ]##', 'docComment'],
  ['nncrontab', '*/5 * * * * START-APP', '*/5 * * * *', 'atom'],
  ['nncrontab', '*/5 * * * * START-APP', 'START-APP', 'variableName.function'],
  ['nncrontab', 'x #not', '#not', 'lineComment'],
  ['oscript', '$x = $$Global.Prop', 'Prop', 'propertyName'],
  ['postscript', '/foo { 16#FF } def', '/foo', 'atom'],
  ['postscript', '/foo { 16#FF } def', '16#FF', 'number'],
  ['postscript', '(a (nested) \\) s) show', '(a (nested) \\) s)', 'string'],
  ['postscript', '<48656c> << >>', '<48656c>', 'string.special'],
  ['postscript', '%%Title: x', '%%Title: x', 'meta'],
  ['purebasic', 'x = #PB_Any', '#PB_Any', 'atom'],
  ['purebasic', 'Procedure Foo(*buffer)', '*buffer', 'variableName.special'],
  ['purebasic', 'x = ~"a\\n"', '~"a\\n"', 'string'],
  ['raku', 'my $x = q{a {b} c};', 'q{a {b} c}', 'string'],
  ['raku', 's/foo/bar/;', 's/foo/bar/', 'regexp'],
  ['raku', 'tr{a}\n{b};', '{b}', 'regexp'],
  ['raku', 'say :adverb, $_;', ':adverb', 'atom'],
  ['raku', 'say :adverb, $_;', '$_', 'variableName.special'],
  ['raku', 'my @list;', '@list', 'variableName'],
  ['raku', 'x = :16<FF>;', ':16<FF>', 'number'],
  ['raku', '=begin pod\ntext', 'text', 'docComment'],
  ['raku', '#`( a (b)\nc ) d', 'c )', 'blockComment'],
  ['raku', 'class Foo is Int', 'Int', 'typeName'],
  ['rc', 'LTEXT "x", IDC_STATIC', 'IDC_STATIC', 'atom'],
  ['rc', '#include <windows.h>', '<windows.h>', 'string'],
  ['rebol', 'x: 10', 'x:', 'variableName.definition'],
  ['rebol', "print :x 'word /refine", ':x', 'variableName'],
  ['rebol', "print :x 'word /refine", "'word", 'atom'],
  ['rebol', "print :x 'word /refine", '/refine', 'attributeName'],
  ['rebol', 'to integer! %file.txt #{FF00}', 'integer!', 'typeName'],
  ['rebol', 'to integer! %file.txt #{FF00}', '%file.txt', 'string.special'],
  ['rebol', 'to integer! %file.txt #{FF00}', '#{FF00}', 'string.special'],
  ['rebol', '{a {nested}\nb} x', 'b}', 'string'],
  ['spice', 'C1 1 0 1meg', '1meg', 'number'],
  ['spice', 'C1 1 0 1meg', 'C1', 'typeName'],
  ['spice', '.control\nrun', 'run', 'keyword'],
  ['spice', '.control\nplot v(1)', 'plot', 'keyword'],
  ['spice', '.control\nplot v(1)\n.endc\nR1 1 2 1k', 'R1', 'typeName'],
  ['spice', 'V1 1 0 {vdd*2} $ note', '{vdd*2}', 'string.special'],
  ['spice', 'V1 1 0 {vdd*2} $ note', '$ note', 'lineComment'],
  ['spice', '+ tc=1', '+', 'meta'],
  ['visual-prolog', 'run() :- X = 0o17.', 'X', 'variableName'],
  ['visual-prolog', 'run() :- X = 0o17.', '0o17', 'number'],
  ['visual-prolog', '/* a /* b */ c */', '/* a /* b */ c */', 'blockComment'],
  ['visual-prolog', 'Y = @"c:\\dir"', '@"c:\\dir"', 'string'],
];

const parsers = new Map<string, StreamParser<unknown>>();
async function parser(id: string): Promise<StreamParser<unknown>> {
  let found = parsers.get(id);
  if (!found) {
    found = ((await import(`../../src/features/languagemodes/modes/${id}.ts`)) as { default: StreamParser<unknown> })
      .default;
    parsers.set(id, found);
  }
  return found;
}

describe('generic-built modes', () => {
  it.each(CASES)('%s: in %j, %j is %s', async (id, sample, text, style) => {
    const lines = streamTokens(await parser(id), sample);
    expect(lines.at(-1)!.find(([t]) => t === text)?.[1]).toBe(style);
  });

  it('treats an apostrophe after a name as an attribute in Ada, not a character literal', async () => {
    expect(streamTokens(await parser('ada'), "A'Length + Character'('x')")[0]).toEqual([
      ["'Length", 'propertyName'],
      ['+', 'operator'],
      ['Character', 'typeName'],
      ['(', 'bracket'],
      ["'x'", 'string'],
      [')', 'bracket'],
    ]);
  });
});
