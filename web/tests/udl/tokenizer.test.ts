import { describe, expect, it } from 'vitest';
import { compileUdl } from '../../src/features/udl/compile';
import { NEST, newDefinition, type UdlDefinition } from '../../src/features/udl/model';
import { UdlLexer } from '../../src/features/udl/tokenizer';

/** The non-blank tokens of each line as "text:type", the state carried from line to line. */
function tokenise(def: UdlDefinition, text: string): string[][] {
  const c = compileUdl(def);
  const lexer = new UdlLexer(c);
  const state = lexer.startState();
  return text.split('\n').map((raw) => {
    const line = c.fold(raw);
    lexer.startLine(state);
    const out: string[] = [];
    if (line === '') lexer.endLine(state, line);
    for (let pos = 0; pos < line.length;) {
      const { end, type } = lexer.token(state, line, pos);
      expect(end).toBeGreaterThan(pos);
      const piece = raw.slice(pos, end).trim();
      if (piece !== '') out.push(`${piece}:${type}`);
      pos = end;
      if (pos >= line.length) lexer.endLine(state, line);
    }
    return out;
  });
}

function def(edit: (d: UdlDefinition) => void): UdlDefinition {
  const d = newDefinition('T');
  edit(d);
  return d;
}

describe('the tokeniser of user-defined languages', () => {
  it('carries a line comment into the next line only after the continue marker', () => {
    const d = def((d) => {
      d.comments.lineOpen = ['//'];
      d.comments.lineContinue = ['\\'];
      d.keywords[0] = 'go';
    });
    expect(tokenise(d, 'go // a \\\ngo still\ngo // b\ngo')).toEqual([
      ['go:udlKeyword1', '//:udlLineComment', 'a \\:udlLineComment'],
      ['go still:udlLineComment'],
      ['go:udlKeyword1', '//:udlLineComment', 'b:udlLineComment'],
      ['go:udlKeyword1'],
    ]);
  });

  it('escapes inside delimiters but not at the very end of a line', () => {
    const quoted = (close: string[]) =>
      def((d) => {
        d.delimiters[0] = { open: ['"'], escape: ['\\'], close };
      });
    const cases = [
      {
        close: ['"'],
        text: 'x "a\\"b" y',
        want: [
          [
            'x:udlDefault',
            '":udlDelimiter1',
            'a:udlDelimiter1',
            '\\":udlDelimiter1',
            'b:udlDelimiter1',
            '":udlDelimiter1',
            'y:udlDefault',
          ],
        ],
      },
      // Without "((EOL))" the region goes on into the next line.
      {
        close: ['"'],
        text: '"ab\\\ncd" e',
        want: [
          ['":udlDelimiter1', 'ab:udlDelimiter1', '\\:udlDelimiter1'],
          ['cd:udlDelimiter1', '":udlDelimiter1', 'e:udlDefault'],
        ],
      },
      {
        close: ['"', '((EOL))'],
        text: '"ab\\\ncd" e',
        want: [
          ['":udlDelimiter1', 'ab:udlDelimiter1', '\\:udlDelimiter1'],
          ['cd:udlDefault', '":udlDelimiter1', 'e:udlDelimiter1'],
        ],
      },
      { close: [], text: '"ab\ncd', want: [['":udlDelimiter1', 'ab:udlDelimiter1'], ['cd:udlDefault']] },
    ];
    for (const c of cases) expect(tokenise(quoted(c.close), c.text), c.text).toEqual(c.want);
    // An escape that is also the closer escapes only where a closer follows it.
    const sql = def((d) => {
      d.delimiters[0] = { open: ["'"], escape: ["'"], close: ["'"] };
    });
    expect(tokenise(sql, "'it''s' x")).toEqual([
      ["':udlDelimiter1", 'it:udlDelimiter1', "'':udlDelimiter1", 's:udlDelimiter1', "':udlDelimiter1", 'x:udlDefault'],
    ]);
  });

  it('stops opening nested block comments at a depth of 16', () => {
    const d = def((d) => {
      d.comments.blockOpen = ['{'];
      d.comments.blockClose = ['}'];
      d.styles['COMMENTS'].nesting = NEST.comment;
    });
    const [line] = tokenise(d, `${'{'.repeat(17)}x${'}'.repeat(17)}`);
    expect(line!.filter((t) => t === '{:udlCommentOpen')).toHaveLength(16);
    expect(line!.filter((t) => t === '}:udlCommentClose')).toHaveLength(16);
    // The 17th opener is comment text; the 17th closer falls to the top level.
    expect(line![16]).toBe('{x:udlComment');
    expect(line![line!.length - 1]).toBe('}:udlDefault');
  });

  it('matches prefix groups, phrases, ignored case and folding words', () => {
    const d = def((d) => {
      d.prefix[1] = true;
      d.keywords[1] = '$';
      d.keywords[0] = 'if then "end if"';
      d.folds.code2 = { open: 'Begin', middle: '', close: 'end' };
      d.folds.code1 = { open: '{', middle: '', close: '}' };
      d.operators1 = '+';
      d.operators2 = 'and';
    });
    const cases: [boolean, string, string[]][] = [
      [false, '$abc $ x$y', ['$abc:udlKeyword2', '$:udlKeyword2', 'x$y:udlDefault']],
      [false, 'if IF end  if', ['if:udlKeyword1', 'IF:udlDefault', 'end  if:udlKeyword1']],
      [false, 'Begin BEGIN end', ['Begin:udlFold2Open', 'BEGIN:udlDefault', 'end:udlFold2Close']],
      [
        true,
        'IF Then bEgIn END x',
        ['IF:udlKeyword1', 'Then:udlKeyword1', 'bEgIn:udlFold2Open', 'END:udlFold2Close', 'x:udlDefault'],
      ],
      [
        true,
        'a+b AND{c}',
        [
          'a:udlDefault',
          '+:udlOperator',
          'b:udlDefault',
          'AND:udlOperator',
          '{:udlFold1Open',
          'c:udlDefault',
          '}:udlFold1Close',
        ],
      ],
    ];
    for (const [ignore, text, want] of cases) {
      d.caseIgnored = ignore;
      expect(tokenise(d, text)[0], text).toEqual(want);
    }
  });

  it('reads numbers with prefixes, separators, exponents, suffixes and ranges', () => {
    const d = def((d) => {
      d.numbers = {
        prefix1: '0x',
        prefix2: '',
        extras1: 'A B C D E F',
        extras2: '',
        suffix1: 'L',
        suffix2: '',
        range: '..',
      };
    });
    const cases: [string, boolean][] = [
      ['12', true],
      ['1.5', true],
      ['.5', true],
      ['1.', false],
      ['1e10', true],
      ['1E-3', true],
      ['1e', false],
      ['0x1F', true],
      ['0x', false],
      ['0xG', false],
      ['10L', true],
      ['1..5', true],
      ['1..2..3..4', true],
      ['1..2..3..4..5', false],
      ['1..', false],
      ['1,5', false],
    ];
    for (const [text, number] of cases)
      expect(tokenise(d, text)[0], text).toEqual([`${text}:${number ? 'udlNumber' : 'udlDefault'}`]);
    d.decimalSeparator = 1;
    expect(tokenise(d, '1,5 1.5')[0]).toEqual(['1,5:udlNumber', '1.5:udlDefault']);
  });

  it('keeps surrogate pairs whole and treats U+00A0 and U+FEFF as blanks', () => {
    const d = def((d) => {
      d.keywords[0] = '😀x';
      d.operators1 = '😀';
    });
    expect(tokenise(d, 'a\u00a0😀x\ufeffb😀')[0]).toEqual([
      'a:udlDefault',
      '😀:udlOperator',
      'x:udlDefault',
      'b:udlDefault',
      '😀:udlOperator',
    ]);
  });

  it('lets a line comment start only where forcePureLC allows it', () => {
    const cases: [0 | 1 | 2, string, string[]][] = [
      [0, 'a #b', ['a:udlDefault', '#:udlLineComment', 'b:udlLineComment']],
      [1, '  #b', ['#b:udlDefault']],
      [1, '#b', ['#:udlLineComment', 'b:udlLineComment']],
      [2, '  #b', ['#:udlLineComment', 'b:udlLineComment']],
      [2, 'a #b', ['a:udlDefault', '#b:udlDefault']],
    ];
    for (const [force, text, want] of cases) {
      const d = def((d) => {
        d.comments.lineOpen = ['#'];
        d.forcePureLC = force;
      });
      expect(tokenise(d, text)[0], `${force} ${text}`).toEqual(want);
    }
  });
});
