// MMIXAL, the assembly language of Knuth's MMIX: label, operation, operands, then free comment
// text. A line that starts with anything but a label character or a blank is a comment.
import type { StreamParser, StringStream } from '@codemirror/language';
import { lineCommentCommands } from '../../../services/languages/line-comment-commands';
import { ownTokenTable } from '../../../services/languages/own-tokens';

/** The operation codes; immediate and backward forms are chosen by the assembler from the operands. */
const MMIX_OPERATIONS = new Set(
  (
    'TRAP FCMP FUN FEQL FADD FIX FSUB FIXU FLOT FLOTU SFLOT SFLOTU ' +
    'FMUL FCMPE FUNE FEQLE FDIV FSQRT FREM FINT MUL MULU DIV DIVU ' +
    'ADD ADDU SUB SUBU 2ADDU 4ADDU 8ADDU 16ADDU CMP CMPU NEG NEGU SL SLU SR SRU ' +
    'BN BZ BP BOD BNN BNZ BNP BEV PBN PBZ PBP PBOD PBNN PBNZ PBNP PBEV ' +
    'CSN CSZ CSP CSOD CSNN CSNZ CSNP CSEV ZSN ZSZ ZSP ZSOD ZSNN ZSNZ ZSNP ZSEV ' +
    'LDB LDBU LDW LDWU LDT LDTU LDO LDOU LDSF LDHT CSWAP LDUNC LDVTS PRELD PREGO GO ' +
    'STB STBU STW STWU STT STTU STO STOU STSF STHT STCO STUNC SYNCD PREST SYNCID PUSHGO ' +
    'OR ORN NOR XOR AND ANDN NAND NXOR BDIF WDIF TDIF ODIF MUX SADD MOR MXOR ' +
    'SETH SETMH SETML SETL INCH INCMH INCML INCL ORH ORMH ORML ORL ANDNH ANDNMH ANDNML ANDNL ' +
    'JMP PUSHJ GETA PUT POP RESUME SAVE UNSAVE SYNC SWYM GET TRIP ' +
    // Forms the assembler offers on top of the machine's own.
    'SET LDA'
  ).split(' '),
);

const PSEUDO = new Set('IS LOC PREFIX GREG LOCAL BSPEC ESPEC BYTE WYDE TETRA OCTA'.split(' '));

const SPECIAL_REGISTERS = new Set(
  'rA rB rC rD rE rF rG rH rI rJ rK rL rM rN rO rP rQ rR rS rT rU rV rW rX rY rZ rBB rTT rWW rXX rYY rZZ'.split(' '),
);

// Letters, digits, ":" and "_" make symbols; characters beyond ASCII count as letters.
const LABEL_CHAR = /[\w:\u0080-\uffff]/;
const SYMBOL = /^[A-Za-z_:\u0080-\uffff][\w:\u0080-\uffff]*/;

type Field = 'label' | 'operation' | 'afterOperation' | 'operands' | 'comment';

interface MmixalState {
  field: Field;
}

function operandToken(stream: StringStream): string | null {
  if (stream.match(/^"[^"\n]*"?/)) return 'string';
  if (stream.match(/^'.'?/)) return 'string';
  if (stream.match(/^\$\d+/)) return 'typeName';
  if (stream.match(/^#[0-9A-Fa-f]+/)) return 'number';
  if (stream.match(/^\d[HBF](?![\w:])/)) return 'labelName';
  if (stream.match(/^\d+/)) return 'number';
  if (stream.eat('@')) return 'atom';
  const symbol = stream.match(SYMBOL) as RegExpMatchArray | null;
  if (symbol) return SPECIAL_REGISTERS.has(symbol[0]) ? 'typeName' : 'variableName';
  if (stream.match(/^(?:<<|>>|\/\/|[+\-*/%&|^~])/)) return 'operator';
  const ch = stream.next();
  if (ch === ',') return 'punctuation';
  if (ch === '(' || ch === ')') return 'bracket';
  return null;
}

const mmixal: StreamParser<MmixalState> = {
  name: 'mmixal',
  tokenTable: ownTokenTable,
  startState: () => ({ field: 'label' }),
  token(stream, state) {
    if (stream.sol()) {
      const first = stream.string[0]!;
      if (!LABEL_CHAR.test(first) && !/\s/.test(first)) {
        stream.skipToEnd();
        return 'lineComment';
      }
      state.field = 'label';
      if (LABEL_CHAR.test(first)) {
        stream.match(/^[^\s]+/);
        state.field = 'operation';
        return 'labelName';
      }
    }
    if (state.field === 'comment') {
      stream.skipToEnd();
      return 'lineComment';
    }
    if (stream.eatSpace()) {
      if (state.field === 'label') state.field = 'operation';
      // Operands hold no blanks outside strings: a blank after them starts the comment.
      else if (state.field === 'operands') state.field = 'comment';
      return null;
    }
    if (state.field === 'label' || state.field === 'operation') {
      const op = stream.match(/^\S+/) as RegExpMatchArray;
      state.field = 'afterOperation';
      const name = op[0].toUpperCase();
      if (PSEUDO.has(name)) return 'meta';
      return MMIX_OPERATIONS.has(name) ? 'keyword' : 'invalid';
    }
    state.field = 'operands';
    return operandToken(stream);
  },
  languageData: {
    commentTokens: { line: '%' },
    vlCommands: lineCommentCommands({ column1: true }),
  },
};

export default mmixal;
