import { StringStream } from '@codemirror/language';
import { describe, expect, it } from 'vitest';
import {
  applyRules,
  compileRules,
  genericMode,
  withoutLeadingAnchors,
  type GenericModeSpec,
  type GenericState,
} from '../../src/services/languages/generic-mode';
import { streamTokens } from '../support/stream-tokens';

const run = (spec: Partial<GenericModeSpec>, text: string) => streamTokens(genericMode({ name: 't', ...spec }), text);
const state = (): GenericState => ({ block: -1, depth: 0, string: -1, define: false, line: -1, continued: false });

describe('rule compilation', () => {
  it.each([
    ['^abc', 'abc'],
    ['^a|^b', 'a|b'],
    ['(?:^a|b)', '(?:a|b)'],
    ['[^a]+', '[^a]+'],
    ['\\^x', '\\^x'],
    ['a^', 'a^'],
  ])('drops the leading anchors of %s', (source, expected) => {
    expect(withoutLeadingAnchors(source)).toBe(expected);
  });

  it('merges runs of pattern rules with the same flags and keeps their order and styles', () => {
    const rules = compileRules([
      { pattern: /(a)(b)/, style: 'first' },
      { pattern: /ab+/, style: 'second' },
      { pattern: 'c.d', style: 'literal' },
      (stream) => (stream.match('x') ? 'fn' : undefined),
      { pattern: /q/i, style: 'folded' },
      { pattern: /z/, style: 'zed' },
    ]);
    expect(rules.map((r) => r.kind)).toEqual(['patterns', 'fn', 'patterns', 'patterns']);
    const at = (text: string) => {
      const stream = new StringStream(text, 4, 4);
      return [applyRules(rules, stream, state()), stream.current()];
    };
    // The first alternative wins even where a later one would match longer; the groups of an
    // earlier pattern do not confuse which alternative matched.
    expect(at('abbb')).toEqual(['first', 'ab']);
    expect(at('abx')).toEqual(['first', 'ab']);
    expect(at('cxd')).toEqual([undefined, '']);
    expect(at('c.d')).toEqual(['literal', 'c.d']);
    expect(at('Q')).toEqual(['folded', 'Q']);
    expect(at('x')).toEqual(['fn', 'x']);
  });

  it('keeps a pattern that can match nothing out of the alternation, so later rules still apply', () => {
    const rules = compileRules([
      { pattern: /a*/, style: 'as' },
      { pattern: /b/, style: 'bee' },
    ]);
    expect(rules).toHaveLength(2);
    const stream = new StringStream('b', 4, 4);
    expect(applyRules(rules, stream, state())).toBe('bee');
  });

  it('gives the position back when a function rule returns nothing, and advances one when it does not move', () => {
    const spec: Partial<GenericModeSpec> = {
      rules: [
        (stream) => {
          stream.match('abc');
          return undefined;
        },
        (stream) => (stream.peek() === '@' ? 'meta' : undefined),
      ],
    };
    expect(run(spec, 'abc @x')[0]).toEqual([['@', 'meta']]);
    expect(run({ ...spec, words: { keyword: 'abc' } }, 'abc')[0]).toEqual([['abc', 'keyword']]);
  });
});

describe('the generic mode', () => {
  it('counts nested block comments across lines', () => {
    const spec: Partial<GenericModeSpec> = {
      blockComments: [{ open: '/*', close: '*/', nested: true }],
      words: { keyword: 'end' },
    };
    expect(run(spec, '/* a /* b\n*/ still */ end')).toEqual([
      [['/* a /* b', 'blockComment']],
      [
        ['*/ still */', 'blockComment'],
        ['end', 'keyword'],
      ],
    ]);
    // Without nesting the first closer ends the comment.
    expect(run({ ...spec, blockComments: [{ open: '/*', close: '*/' }] }, '/* a /* b */ end')[0]).toEqual([
      ['/* a /* b */', 'blockComment'],
      ['end', 'keyword'],
    ]);
  });

  it('ends strings at the line end unless they are multi-line or continued by an escape', () => {
    const strings = [{ open: '"', close: '"', escape: '\\', continuation: true }];
    expect(run({ strings }, '"one \\\ntwo" x\n"three\nfour"')).toEqual([
      [['"one \\', 'string']],
      [['two"', 'string']],
      [['"three', 'string']],
      // The third line's string ended with its line, so the last quote opens a new one.
      [['"', 'string']],
    ]);
  });

  it('keeps a multi-line string open over lines and a blank line, but a blank line ends a single-line one', () => {
    const multi = [{ open: '"""', close: '"""', multiline: true }];
    expect(run({ strings: multi }, '"""a\n\nb""" x')).toEqual([[['"""a', 'string']], [], [['b"""', 'string']]]);
    const continued = [{ open: '"', close: '"', escape: '\\', continuation: true }];
    expect(run({ strings: continued, words: { keyword: 'k' } }, '"a\\\n\nk')).toEqual([
      [['"a\\', 'string']],
      [],
      [['k', 'keyword']],
    ]);
  });

  it('keeps doubled closers inside and ends the token before an inner match', () => {
    const strings = [{ open: "'", close: "'", doubled: true, inner: { pattern: /\$\w+/, style: 'variableName' } }];
    expect(run({ strings }, "'it''s $x here'")[0]).toEqual([
      ["'it''s ", 'string'],
      ['$x', 'variableName'],
      [" here'", 'string'],
    ]);
  });

  it('looks words up in lower case when case is ignored, the first style winning, and marks definitions', () => {
    const spec: Partial<GenericModeSpec> = {
      ignoreCase: true,
      words: { keyword: 'Proc end', typeName: 'proc int' },
      defineAfter: 'proc',
      call: 'variableName.function',
    };
    expect(run(spec, 'PROC Foo is int; bar (1) proc end')[0]).toEqual([
      ['PROC', 'keyword'],
      ['Foo', 'variableName.definition'],
      ['int', 'typeName'],
      [';', 'punctuation'],
      ['bar', 'variableName.function'],
      ['(', 'bracket'],
      ['1', 'number'],
      [')', 'bracket'],
      ['proc', 'keyword'],
      ['end', 'keyword'],
    ]);
    // Only the identifier right after the word is a definition.
    const more = { strings: [{ open: '"', close: '"' }], blockComments: [{ open: '/*', close: '*/' }] };
    expect(run({ ...spec, ...more }, 'proc "x" y; proc /* c */ z')[0]).toEqual([
      ['proc', 'keyword'],
      ['"x"', 'string'],
      [';', 'punctuation'],
      ['proc', 'keyword'],
      ['/* c */', 'blockComment'],
      ['z', 'variableName.definition'],
    ]);
  });

  it('honours the line-start and after-blank conditions of line comments', () => {
    const spec: Partial<GenericModeSpec> = {
      lineComments: [
        { marker: '*', lineStart: true },
        { marker: '#', afterSpace: true },
      ],
      operator: null,
    };
    expect(run(spec, '  * all\na*b #c\nx#y')).toEqual([[['* all', 'lineComment']], [['#c', 'lineComment']], []]);
  });

  it('counts lines, runs the line-start hook and the blank-line hook', () => {
    const seen: number[] = [];
    const parser = genericMode({
      name: 't',
      extra: { blanks: 0 },
      sol: (_stream, s) => void seen.push(s.line),
      blankLine: (s) => void (s.blanks = (s.blanks as number) + 1),
    });
    const s = parser.startState!(4);
    for (const line of ['a', '', 'b']) {
      if (line === '') parser.blankLine!(s, 4);
      else parser.token(new StringStream(line, 4, 4), s);
    }
    expect(seen).toEqual([0, 2]);
    expect(s.blanks).toBe(1);
    expect(s.line).toBe(2);
  });
});
