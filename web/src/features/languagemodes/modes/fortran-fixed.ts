// Fixed-form Fortran: the card columns decide what text is. Columns 1-5 hold a label, column 6 a
// continuation mark, 7-72 the statement; anything past the statement is ignored by compilers and
// shown as a comment.
import type { StreamParser, StringStream } from '@codemirror/language';
import { lineCommentCommands } from '../../../services/languages/line-comment-commands';
import { ownTokenTable } from '../../../services/languages/own-tokens';

interface FortranState {
  /** Where the statement starts and ends on the current line. */
  statement: number;
  end: number;
}

const KEYWORDS = new Set(
  (
    'program subroutine function blockdata block data end call return if then else elseif endif do enddo while ' +
    'continue goto go to stop pause write read print format open close inquire rewind backspace endfile common ' +
    'dimension equivalence external intrinsic implicit none parameter save entry integer real double precision ' +
    'complex logical character include assign to module use contains interface type select case default cycle ' +
    'exit allocate deallocate allocatable pointer target recursive result'
  ).split(' '),
);

const INTRINSICS = new Set(
  (
    'abs iabs dabs cabs sqrt dsqrt csqrt exp dexp cexp log alog dlog clog log10 alog10 dlog10 sin dsin csin cos ' +
    'dcos ccos tan dtan asin dasin acos dacos atan datan atan2 datan2 sinh dsinh cosh dcosh tanh dtanh int ifix ' +
    'idint nint idnint real float sngl dble cmplx aimag conjg aint dint anint dnint mod amod dmod sign isign dsign ' +
    'dim idim ddim dprod max max0 amax0 max1 amax1 dmax1 min min0 amin0 min1 amin1 dmin1 len index char ichar lge ' +
    'lgt lle llt'
  ).split(' '),
);

const COMMENT_START = /^[Cc*!]/;

/** Where the statement part of a line starts and where it ends. */
function columns(text: string): { statement: number; end: number } {
  const tab = text.slice(0, 6).indexOf('\t');
  if (tab < 0) return { statement: Math.min(6, text.length), end: 72 };
  // A tab ends the label field; a digit right after a leading tab marks a continuation line,
  // whose statement then ends at column 67.
  if (tab === 0 && /[1-9]/.test(text[1] ?? '')) return { statement: 2, end: 67 };
  return { statement: tab + 1, end: 72 };
}

function statementToken(stream: StringStream, end: number): string | null {
  const rest = stream.string.slice(stream.pos, end);
  const take = (re: RegExp): RegExpExecArray | null => {
    const m = re.exec(rest);
    if (m) stream.pos += m[0].length;
    return m;
  };
  if (take(/^\s+/)) return null;
  if (rest[0] === '!') {
    stream.pos = end;
    return 'lineComment';
  }
  const quote = rest[0];
  if (quote === "'" || quote === '"') {
    let i = 1;
    for (; i < rest.length; i++) {
      if (rest[i] !== quote) continue;
      if (rest[i + 1] === quote) i++;
      else {
        i++;
        break;
      }
    }
    stream.pos += Math.min(i, rest.length);
    return 'string';
  }
  if (take(/^\.(?:true|false)\./i)) return 'bool';
  if (take(/^\.(?:eq|ne|lt|le|gt|ge|and|or|not|eqv|neqv)\./i)) return 'operatorKeyword';
  if (take(/^(?:\d+\.?\d*|\.\d+)(?:[ed][+-]?\d+)?(?:_\w+)?/i)) return 'number';
  const word = take(/^[A-Za-z_][\w$]*/);
  if (word) {
    const lower = word[0].toLowerCase();
    if (INTRINSICS.has(lower) && /^\s*\(/.test(stream.string.slice(stream.pos, end))) return 'variableName.standard';
    if (KEYWORDS.has(lower)) return 'keyword';
    return 'variableName';
  }
  if (take(/^(?:\*\*|\/\/|[+\-*/=<>:])/)) return 'operator';
  stream.pos++;
  const ch = rest[0]!;
  if ('()'.includes(ch)) return 'bracket';
  if (ch === ',') return 'punctuation';
  return null;
}

const fortranFixed: StreamParser<FortranState> = {
  name: 'fortran-fixed',
  tokenTable: ownTokenTable,
  startState: () => ({ statement: 6, end: 72 }),
  token(stream, state) {
    if (stream.sol()) {
      if (COMMENT_START.test(stream.string)) {
        stream.skipToEnd();
        return 'lineComment';
      }
      Object.assign(state, columns(stream.string));
    }
    const pos = stream.pos;
    if (pos >= state.end) {
      stream.skipToEnd();
      return 'lineComment';
    }
    if (pos < state.statement) {
      const ch = stream.string[pos]!;
      // Column 6 (or the digit after a leading tab) is the continuation mark.
      const markColumn = state.end === 67 ? 1 : state.statement === 6 ? 5 : -1;
      if (pos === markColumn) {
        stream.pos++;
        return ch === ' ' || ch === '0' ? null : 'meta';
      }
      if (ch === ' ' || ch === '\t') {
        stream.pos++;
        return null;
      }
      const limit = markColumn >= 0 ? Math.min(markColumn, state.statement) : state.statement;
      if (/\d/.test(ch)) {
        while (stream.pos < limit && /\d/.test(stream.string[stream.pos]!)) stream.pos++;
        return 'labelName';
      }
      while (stream.pos < limit && !/[\d \t]/.test(stream.string[stream.pos]!)) stream.pos++;
      if (stream.pos === pos) stream.pos++;
      return 'invalid';
    }
    return statementToken(stream, state.end);
  },
  languageData: {
    commentTokens: { line: 'C' },
    // "C" in the first column, no blank; lines starting with any comment character count as commented.
    vlCommands: lineCommentCommands({
      column1: true,
      space: false,
      begin: () => (_line, text) => ({ marker: 'C', existing: COMMENT_START.test(text) ? 1 : 0 }),
    }),
  },
};

export default fortranFixed;
