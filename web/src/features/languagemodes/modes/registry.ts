// Windows registry exports (.reg): the header, key lines in square brackets and value lines.
import type { StreamParser, StringStream } from '@codemirror/language';
import { ownTokenTable } from '../../../services/languages/own-tokens';

interface RegistryState {
  /** Where the line stands: at its start, in a key line, or in a value line's name or value. */
  at: 'start' | 'key' | 'name' | 'value';
  /** A hexadecimal value ended its line with "\" and goes on. */
  continued: boolean;
}

const ROOTS = new Set(
  (
    'HKEY_LOCAL_MACHINE HKEY_CURRENT_USER HKEY_CLASSES_ROOT HKEY_USERS HKEY_CURRENT_CONFIG HKEY_PERFORMANCE_DATA ' +
    'HKEY_DYN_DATA HKLM HKCU HKCR HKU HKCC'
  ).split(' '),
);

const HEADER = /^\uFEFF?(?:Windows Registry Editor Version \d+(?:\.\d+)?|REGEDIT4)\s*$/;
const GUID = /^\{[0-9A-Fa-f]{8}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{12}\}/;

function quoted(stream: StringStream): void {
  // Past the opening quote; a backslash takes the next character along.
  while (!stream.eol()) {
    const ch = stream.next();
    if (ch === '\\') stream.next();
    else if (ch === '"') return;
  }
}

function keyToken(stream: StringStream, state: RegistryState): string | null {
  if (stream.eat(']')) {
    state.at = 'start';
    return 'bracket';
  }
  if (stream.eat('\\')) return 'punctuation';
  // "[-" deletes the key.
  if (stream.string[stream.pos - 1] === '[' && stream.eat('-')) return 'deleted';
  if (stream.match(GUID)) return 'atom';
  const part = stream.match(/^[^\\\]{]+|^\{/) as RegExpMatchArray | null;
  if (!part) {
    stream.next();
    return null;
  }
  if (ROOTS.has(part[0].toUpperCase()) && stream.string[stream.start - 1] !== '\\') return 'keyword';
  return 'heading';
}

function valueToken(stream: StringStream, state: RegistryState): string | null {
  if (stream.eatSpace()) return null;
  if (stream.eat(';')) {
    stream.skipToEnd();
    return 'lineComment';
  }
  if (stream.eat('"')) {
    quoted(stream);
    return 'string';
  }
  if (stream.match(/^(?:hex(?:\([0-9A-Fa-f]+\))?|dword|qword)(?=:)/i)) return 'typeName';
  if (stream.eat(':') || stream.eat(',')) return 'punctuation';
  if (stream.match(/^\\\s*$/)) {
    state.continued = true;
    return 'escape';
  }
  if (stream.match(/^[0-9A-Fa-f]+(?![\w])/)) return 'number';
  if (stream.eat('-')) return 'deleted';
  stream.next();
  return null;
}

const registry: StreamParser<RegistryState> = {
  name: 'registry',
  tokenTable: ownTokenTable,
  startState: () => ({ at: 'start', continued: false }),
  token(stream, state) {
    if (stream.sol()) {
      state.at = state.continued ? 'value' : 'start';
      state.continued = false;
      if (HEADER.test(stream.string)) {
        stream.skipToEnd();
        return 'meta';
      }
    }
    if (state.at === 'key') return keyToken(stream, state);
    if (state.at === 'value') return valueToken(stream, state);
    if (state.at === 'name') {
      if (stream.eatSpace()) return null;
      if (stream.eat('=')) {
        state.at = 'value';
        return 'operator';
      }
      stream.next();
      return null;
    }
    // At the line start.
    if (stream.eatSpace()) return null;
    if (stream.eat(';')) {
      stream.skipToEnd();
      return 'lineComment';
    }
    if (stream.eat('[')) {
      state.at = 'key';
      return 'bracket';
    }
    if (stream.eat('"')) {
      quoted(stream);
      state.at = 'name';
      return 'propertyName';
    }
    if (stream.eat('@')) {
      state.at = 'name';
      return 'propertyName';
    }
    stream.skipToEnd();
    return null;
  },
};

export default registry;
