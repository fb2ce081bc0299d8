// INI-style configuration files: sections, keys, typed registry values, strings and variables.
import type { StreamParser, StringStream } from '@codemirror/language';
import { ownTokenTable } from '../../../services/languages/own-tokens';

interface IniState {
  /** The previous line ended with a backslash, so this line continues its value. */
  continues: boolean;
  nextContinues: boolean;
  inValue: boolean;
  keyEnd: number;
  separatorAt: number;
  separatorLength: number;
  hexValue: boolean;
  valueStart: number;
}

/** Where the key of a line ends: the first "=" outside quotes, else the first ":" with white space after it. */
export function iniSeparator(line: string, from: number): { at: number; length: number } | null {
  let inQuote = false;
  for (let i = from; i < line.length; i++) {
    const c = line[i];
    if (inQuote) {
      if (c === '\\') i++;
      else if (c === '"') inQuote = false;
    } else if (c === '"') inQuote = true;
    else if (c === '=') return { at: i, length: 1 };
  }
  for (let i = Math.max(from, 1); i < line.length; i++) {
    if (line[i] === ':' && /\s/.test(line[i + 1] ?? '')) return { at: i, length: 1 };
  }
  return null;
}

function startLine(stream: StringStream, state: IniState): void {
  state.continues = state.nextContinues;
  state.nextContinues = /\\[ \t]*$/.test(stream.string);
  state.hexValue = false;
  state.keyEnd = -1;
  state.separatorAt = -1;
  if (state.continues) {
    state.inValue = true;
    state.valueStart = 0;
  } else state.inValue = false;
}

function keyToken(stream: StringStream, state: IniState): string | null {
  if (state.keyEnd < 0) {
    if (stream.eatSpace()) return null;
    if (stream.peek() === ';' || stream.peek() === '#') {
      stream.skipToEnd();
      return 'lineComment';
    }
    if (stream.peek() === '[') {
      stream.match(/^\[[^\]]*\]?/);
      state.inValue = true;
      state.valueStart = stream.pos;
      return 'heading';
    }
    if (stream.match(/^(?:Windows Registry Editor Version\s+[\d.]+|REGEDIT4)\s*$/)) return 'meta';
    const separator = iniSeparator(stream.string, stream.pos);
    if (!separator) {
      stream.skipToEnd();
      return null;
    }
    state.separatorAt = separator.at;
    state.separatorLength = separator.length;
    state.keyEnd = stream.pos + stream.string.slice(stream.pos, separator.at).trimEnd().length;
  }
  if (stream.pos < state.keyEnd) {
    stream.pos = state.keyEnd;
    return 'attributeName';
  }
  if (stream.pos < state.separatorAt) {
    stream.pos = state.separatorAt;
    return null;
  }
  stream.pos += state.separatorLength;
  state.inValue = true;
  state.valueStart = stream.pos;
  return 'operator';
}

function valueToken(stream: StringStream, state: IniState): string | null {
  const before = stream.string[stream.pos - 1];
  if (stream.eatSpace()) return null;
  if (stream.peek() === ';' && before !== undefined && /\s/.test(before)) {
    stream.skipToEnd();
    return 'lineComment';
  }
  const atStart = stream.string.slice(state.valueStart, stream.pos).trim() === '';
  if (atStart && stream.match(/^(?:dword|qword|hex(?:\([0-9a-fA-F]+\))?)(?=:)/i)) {
    state.hexValue = true;
    return 'typeName';
  }
  if (state.hexValue && stream.match(/^[0-9a-fA-F]+/)) return 'number';
  if (stream.match(/^"(?:[^"\\]|\\.)*"?/)) return 'string';
  if (stream.match(/^'[^']*'?/)) return 'string';
  if (stream.match(/^%[^%\s]+%/) || stream.match(/^\$\{[^}]*\}/) || stream.match(/^\$\([^)]*\)/)) return 'vlVariable';
  if (stream.match(/^(?:true|false|yes|no|on|off|enabled|disabled)(?=\s*(?:$|[;#]))/i)) return 'bool';
  const numberPlace = atStart || before === undefined || /[\s=:,(]/.test(before);
  if (numberPlace && stream.match(/^[+-]?(?:0x[0-9a-fA-F]+|(?:\d+\.?\d*|\.\d+)(?:[eE][+-]?\d+)?)(?![\w.])/))
    return 'number';
  if (stream.match(/^[\w.-]+/)) return null;
  stream.next();
  return null;
}

export const iniParser: StreamParser<IniState> = {
  name: 'ini',
  startState: () => ({
    continues: false,
    nextContinues: false,
    inValue: false,
    keyEnd: -1,
    separatorAt: -1,
    separatorLength: 1,
    hexValue: false,
    valueStart: 0,
  }),
  copyState: (s) => ({ ...s }),
  blankLine: (state) => {
    state.nextContinues = false;
  },
  token(stream, state) {
    if (stream.sol()) startLine(stream, state);
    return state.inValue ? valueToken(stream, state) : keyToken(stream, state);
  },
  tokenTable: ownTokenTable,
};
