// Batch files: commands, labels, variables, redirections and the comment commands of their own.
import type { StreamParser, StringStream } from '@codemirror/language';
import { ownTokenTable } from '../../../services/languages/own-tokens';
import { batchCommentCommands } from './batch-comments';

interface BatchState {
  commandPosition: boolean;
  freeText: boolean;
  inString: boolean;
  pendingLabel: '' | 'goto' | 'call';
  pendingSetName: boolean;
  assignment: boolean;
  depth: number;
}

const KEYWORDS = new Set(
  (
    'assoc break call cd chcp chdir cls color copy date del dir echo endlocal erase exit for ftype goto if md mkdir ' +
    'mklink move path pause popd prompt pushd rd ren rename rmdir set setlocal shift start time title type ver ' +
    'verify vol else do in not exist defined errorlevel cmdextversion'
  ).split(' '),
);
const OPERATOR_KEYWORDS = new Set(['equ', 'neq', 'lss', 'leq', 'gtr', 'geq']);
const COMMAND_DELIMITER = /^(?:$|[\s".:/\\(,;=+[\]&|<>@^])/;
const DELIMITER = /^(?:$|[\s"&|<>()^,;=])/;
const VARIABLE =
  /^(?:%%(?:~[A-Za-z$:]*)?[A-Za-z]|%~[A-Za-z$:]*[0-9*]|%[0-9*]|%[A-Za-z_#$@{}[\]][^%\n]*?%|![A-Za-z_#$@{}[\]][^!\n]*?!)/;

function startLine(state: BatchState): void {
  state.commandPosition = true;
  state.freeText = false;
  state.inString = false;
  state.pendingLabel = '';
  state.pendingSetName = false;
  state.assignment = false;
}

function stringToken(stream: StringStream, state: BatchState): string | null {
  if (stream.match(VARIABLE)) return 'vlVariable';
  while (!stream.eol()) {
    const ch = stream.peek()!;
    if (ch === '"') {
      stream.next();
      state.inString = false;
      break;
    }
    if ((ch === '%' || ch === '!') && stream.match(VARIABLE, false)) break;
    stream.next();
  }
  return 'string';
}

function operatorToken(stream: StringStream, state: BatchState): string | null {
  if (stream.match('&&') || stream.match('||') || stream.match('&') || stream.match('|')) {
    state.commandPosition = true;
    state.freeText = false;
    state.pendingSetName = false;
    state.assignment = false;
    return 'operator';
  }
  if (stream.match(/^[0-9]?(?:>>|>|<)(?:&[0-9])?/)) return 'operator';
  return null;
}

function token(stream: StringStream, state: BatchState): string | null {
  if (stream.sol()) startLine(state);
  if (state.inString) return stringToken(stream, state);
  if (stream.eatSpace()) return null;

  if (state.commandPosition && !state.freeText) {
    if (stream.match(/^(?:rem(?=$|[\s.:/\\,;=(])|::)/i)) {
      stream.skipToEnd();
      return 'lineComment';
    }
    if (stream.eat('@')) return 'meta';
    if (stream.peek() === ':' && stream.string.slice(0, stream.pos).trim() === '') {
      stream.match(/^:[^\s&|<>]*/);
      state.freeText = true;
      return 'labelName';
    }
  }
  if (stream.match(VARIABLE)) return 'vlVariable';
  if (stream.match(/^\^./)) return 'escape';
  const operator = operatorToken(stream, state);
  if (operator) return operator;

  if (state.freeText) {
    if (state.pendingSetName && stream.eat('=')) {
      state.pendingSetName = false;
      return 'operator';
    }
    if (!stream.match(/^[^%!^&|<>=\s]+/)) stream.next();
    return null;
  }

  if (stream.peek() === '"') {
    stream.next();
    state.inString = true;
    return stringToken(stream, state);
  }
  if (stream.eat('(')) {
    state.depth++;
    state.commandPosition = true;
    return 'punctuation';
  }
  if (stream.peek() === ')' && state.depth > 0) {
    stream.next();
    state.depth--;
    return 'punctuation';
  }

  if (state.pendingSetName) {
    state.pendingSetName = false;
    if (stream.match(/^\/[A-Za-z]\b/)) {
      state.pendingSetName = true;
      return 'atom';
    }
    if (stream.match(/^[^\s=&|<>^"]+?(?=[+\-*/%&|^<>]*=)/)) {
      state.assignment = true;
      return 'variableName.definition';
    }
  }
  if (state.assignment && stream.match(/^[+\-*/%&|^<>]*=/)) {
    state.assignment = false;
    state.freeText = true;
    return 'operator';
  }

  if (state.pendingLabel) {
    const kind = state.pendingLabel;
    state.pendingLabel = '';
    if (kind === 'goto' && stream.match(/^:?[^\s&|<>]+/)) return 'labelName';
    if (kind === 'call' && stream.match(/^:[^\s&|<>]+/)) return 'labelName';
  }

  const atCommand = state.commandPosition;
  const word = stream.match(/^[A-Za-z]+/) as RegExpMatchArray | null;
  if (word) {
    const lower = word[0].toLowerCase();
    const rest = stream.string.slice(stream.pos);
    const delimited = (atCommand ? COMMAND_DELIMITER : DELIMITER).test(rest);
    if (delimited && KEYWORDS.has(lower)) {
      state.commandPosition = lower === 'do' || lower === 'else';
      if (lower === 'echo' || lower === 'title' || lower === 'prompt') state.freeText = true;
      if (lower === 'goto' || lower === 'call') state.pendingLabel = lower;
      if (lower === 'set') state.pendingSetName = true;
      return 'keyword';
    }
    if (delimited && OPERATOR_KEYWORDS.has(lower)) return 'operatorKeyword';
    stream.match(/^[^\s"&|<>()^,;=%!]*/);
    state.commandPosition = false;
    return null;
  }
  state.commandPosition = false;
  if (stream.match(/^\/[A-Za-z0-9?]\w*/)) return 'atom';
  if (stream.match(/^\d+(?![\w.])/)) return 'number';
  if (stream.match('==') || stream.eat('=')) return 'operator';
  if (!stream.match(/^[^\s"&|<>()^,;=%!/]+/)) stream.next();
  return null;
}

export const batchParser: StreamParser<BatchState> = {
  name: 'batch',
  startState: () => ({
    commandPosition: true,
    freeText: false,
    inString: false,
    pendingLabel: '',
    pendingSetName: false,
    assignment: false,
    depth: 0,
  }),
  copyState: (s) => ({ ...s }),
  token,
  tokenTable: ownTokenTable,
  languageData: { commentTokens: { line: 'REM' }, vlCommands: batchCommentCommands },
};
