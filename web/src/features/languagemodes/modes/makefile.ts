// Makefiles: each line is classified (assignment, rule, recipe, directive, define body, comment)
// and then tokenized with its references, strings and comments.
import type { StreamParser, StringStream } from '@codemirror/language';
import { ownTokenTable } from '../../../services/languages/own-tokens';

type LineClass = '' | 'recipe' | 'comment' | 'directive' | 'assign' | 'rule' | 'define' | 'plain';

interface Reference {
  closer: string;
  fn: boolean;
  depth: number;
}

interface MakeState {
  lineClass: LineClass;
  inDefine: boolean;
  continues: boolean;
  /** Where, on the line, the operator that classified it starts and ends. */
  opFrom: number;
  opTo: number;
  refs: Reference[];
  /** A recipe command starts here ("@", "+", "-" are meta). */
  commandStart: boolean;
  quote: string;
  defineName: boolean;
}

const DIRECTIVES =
  '-include|include|sinclude|ifeq|ifneq|ifdef|ifndef|else|endif|define|endef|override|export|unexport|private|vpath|undefine';
const DIRECTIVE_WORDS = new Set(DIRECTIVES.split('|'));
const DIRECTIVE = new RegExp(`^\\s*(${DIRECTIVES})(?=$|[\\s(])`);
const FUNCTIONS = new Set(
  (
    'subst patsubst strip findstring filter filter-out sort word wordlist words firstword lastword dir notdir suffix ' +
    'basename addsuffix addprefix join wildcard realpath abspath error warning info shell origin flavor foreach if or ' +
    'and call eval file value let intcmp guile'
  ).split(' '),
);
const ASSIGNMENTS = ['::=', ':=', '+=', '?=', '!=', '='];

/** The first assignment or rule operator outside references and before "#" or ";". */
export function classifyOperator(
  line: string,
  from = 0,
): { kind: 'assign' | 'rule'; at: number; length: number } | null {
  let depth = 0;
  for (let i = from; i < line.length; i++) {
    const c = line[i]!;
    if (c === '$') {
      const d = line[i + 1];
      if (d === '(' || d === '{') {
        depth++;
        i++;
      } else i++;
      continue;
    }
    if (depth > 0) {
      if (c === '(' || c === '{') depth++;
      else if (c === ')' || c === '}') depth--;
      continue;
    }
    if (c === '#' || c === ';') return null;
    for (const op of ASSIGNMENTS) {
      if (line.startsWith(op, i)) return { kind: 'assign', at: i, length: op.length };
    }
    if (c === ':') return { kind: 'rule', at: i, length: line[i + 1] === ':' ? 2 : 1 };
  }
  return null;
}

function classify(line: string, state: MakeState): void {
  state.opFrom = -1;
  state.opTo = -1;
  state.defineName = false;
  state.commandStart = false;
  if (state.inDefine) {
    if (/^\s*endef(?=$|\s)/.test(line)) {
      state.inDefine = false;
      state.lineClass = 'directive';
    } else state.lineClass = 'define';
    return;
  }
  if (line.startsWith('\t')) {
    state.lineClass = 'recipe';
    state.commandStart = true;
    return;
  }
  if (/^\s*#/.test(line)) {
    state.lineClass = 'comment';
    return;
  }
  const directive = DIRECTIVE.exec(line);
  if (directive) {
    const after = line.slice(directive[0].length).trimStart();
    const isVariable = /^(?:::=|:=|\+=|\?=|!=|=|:)/.test(after);
    if (!isVariable) {
      state.lineClass = 'directive';
      if (/^\s*(?:(?:override|export|private)\s+)*define(?=$|\s)/.test(line)) {
        state.inDefine = true;
        state.defineName = true;
      }
      return;
    }
  }
  const op = classifyOperator(line);
  if (!op) {
    state.lineClass = 'plain';
    return;
  }
  state.lineClass = op.kind;
  state.opFrom = op.at;
  state.opTo = op.at + op.length;
}

function referenceToken(stream: StringStream, state: MakeState): string | null {
  if (stream.match('$$')) return 'escape';
  const open = stream.match(/^\$([({])/) as RegExpMatchArray | null;
  if (open) {
    const closer = open[1] === '(' ? ')' : '}';
    const fn = stream.match(/^([a-z-]+)(?=[ \t])/, false) as RegExpMatchArray | null;
    if (fn && FUNCTIONS.has(fn[1]!)) {
      stream.match(/^[a-z-]+/);
      state.refs.push({ closer, fn: true, depth: 0 });
      return 'variableName.function';
    }
    state.refs.push({ closer, fn: false, depth: 0 });
    stream.match(closer === ')' ? /^[^$()\s:=#]*/ : /^[^${}\s:=#]*/);
    return 'vlVariable';
  }
  if (stream.match(/^\$./)) return 'vlVariable';
  const top = state.refs[state.refs.length - 1];
  if (top) {
    const ch = stream.peek()!;
    const opener = top.closer === ')' ? '(' : '{';
    if (ch === opener) top.depth++;
    else if (ch === top.closer) {
      if (top.depth > 0) top.depth--;
      else {
        stream.next();
        state.refs.pop();
        return top.fn ? 'variableName.function' : 'vlVariable';
      }
    }
  }
  return null;
}

function inReference(state: MakeState): boolean {
  const top = state.refs[state.refs.length - 1];
  return top !== undefined && !top.fn;
}

function token(stream: StringStream, state: MakeState): string | null {
  if (stream.sol()) {
    if (!state.continues) {
      state.refs = [];
      state.quote = '';
      classify(stream.string, state);
    }
    const backslashes = /\\*$/.exec(stream.string)![0].length;
    state.continues = backslashes % 2 === 1;
  }
  const cls = state.lineClass;
  if (cls === 'comment') {
    stream.skipToEnd();
    return 'lineComment';
  }
  const body = cls === 'recipe' || cls === 'define';
  if (state.quote) {
    while (!stream.eol()) {
      const ch = stream.next()!;
      if (ch === '\\' && state.quote === '"') stream.next();
      else if (ch === state.quote) {
        state.quote = '';
        break;
      }
    }
    return 'string';
  }
  if (stream.sol() && cls === 'recipe') {
    stream.eatSpace();
    return null;
  }
  if (stream.eatSpace()) return null;
  const before = stream.string[stream.pos - 1];
  if (body && stream.peek() === '#' && state.refs.length === 0 && before !== undefined && /\s/.test(before)) {
    stream.skipToEnd();
    return 'lineComment';
  }
  const reference = referenceToken(stream, state);
  if (reference) return reference;
  if (inReference(state)) {
    stream.next();
    return 'vlVariable';
  }
  if (!body && stream.peek() === '#' && state.refs.length === 0) {
    stream.skipToEnd();
    return 'lineComment';
  }
  if (body) {
    if (state.commandStart && /[@+-]/.test(stream.peek()!)) {
      stream.next();
      return 'meta';
    }
    state.commandStart = false;
    const ch = stream.peek();
    if (ch === '"' || ch === "'") {
      stream.next();
      state.quote = ch;
      return token(stream, state);
    }
    if (ch === ';' || ch === '&' || ch === '|') state.commandStart = true;
    if (!stream.match(/^[^\s$"'#;&|]+/)) stream.next();
    return null;
  }
  if (cls === 'directive') {
    const word = (stream.match(/^-?[A-Za-z_][\w.-]*/) as RegExpMatchArray | null)?.[0];
    if (!word) {
      stream.next();
      return null;
    }
    const leading = stream.start === stream.indentation();
    if (DIRECTIVE_WORDS.has(word) && (leading || state.defineName)) return 'keyword';
    if (state.defineName) {
      state.defineName = false;
      return 'variableName.definition';
    }
    return null;
  }
  const pos = stream.pos;
  if ((cls === 'assign' || cls === 'rule') && pos < state.opFrom) {
    if (!stream.match(/^[^\s$]+/)) stream.next();
    if (stream.pos > state.opFrom) stream.pos = state.opFrom;
    return cls === 'assign' ? 'variableName.definition' : 'labelName';
  }
  if ((cls === 'assign' || cls === 'rule') && pos === state.opFrom) {
    stream.pos = state.opTo;
    return cls === 'assign' ? 'operator' : 'punctuation';
  }
  if (cls === 'rule' && stream.eat(';')) {
    state.lineClass = 'recipe';
    state.commandStart = true;
    return 'punctuation';
  }
  if (!stream.match(/^[^\s$#;]+/)) stream.next();
  return null;
}

export const makefileParser: StreamParser<MakeState> = {
  name: 'makefile',
  startState: () => ({
    lineClass: '',
    inDefine: false,
    continues: false,
    opFrom: -1,
    opTo: -1,
    refs: [],
    commandStart: false,
    quote: '',
    defineName: false,
  }),
  copyState: (s) => ({ ...s, refs: s.refs.map((r) => ({ ...r })) }),
  blankLine: (state) => {
    state.continues = false;
    state.refs = [];
    if (!state.inDefine) state.lineClass = '';
  },
  token,
  tokenTable: ownTokenTable,
};
