// Inno Setup scripts: sections of key=value lines or parameter lists, and the Pascal script of the
// Code section, which gets a mode of its own.
import type { StreamParser, StringStream } from '@codemirror/language';
import type { EditorState, Line } from '@codemirror/state';
import { genericMode, type GenericState } from '../../../services/languages/generic-mode';
import { lineCommentCommands } from '../../../services/languages/line-comment-commands';
import { ownTokenTable } from '../../../services/languages/own-tokens';

const pascal = genericMode({
  name: 'innosetup-pascal',
  ignoreCase: true,
  words: {
    keyword:
      'begin end if then else case of for to downto do while repeat until with var const type function procedure ' +
      'program uses try except finally raise exit break continue array record set class external forward out',
    operatorKeyword: 'and or not xor div mod shl shr in is as',
    typeName:
      'integer cardinal longint longword int64 byte word smallint shortint boolean char string ansistring ' +
      'widestring extended double single currency variant tarrayofstring pansichar',
    bool: 'true false',
    null: 'nil',
    'variableName.function':
      'InitializeSetup InitializeWizard DeinitializeSetup CurStepChanged CurInstallProgressChanged NextButtonClick ' +
      'BackButtonClick CancelButtonClick ShouldSkipPage CurPageChanged CheckPassword NeedRestart UpdateReadyMemo ' +
      'RegisterPreviousData CheckSerial GetCustomSetupExitCode PrepareToInstall RegisterExtraCloseApplicationsResources ' +
      'InitializeUninstall InitializeUninstallProgressForm DeinitializeUninstall CurUninstallStepChanged ' +
      'UninstallNeedRestart',
  },
  defineAfter: 'function procedure',
  number: /\$[0-9a-f]+|\d+(?:\.\d+)?(?:e[+-]?\d+)?/i,
  operator: /:=|[+\-*/=<>@^.:]+/,
  rules: [{ pattern: /(?:#(?:\$[0-9a-f]+|\d+))+/i, style: 'string' }],
  lineComments: ['//'],
  blockComments: [
    { open: '{', close: '}' },
    { open: '(*', close: '*)' },
  ],
  strings: [{ open: "'", close: "'", doubled: true }],
});

/** Sections whose lines are key=value; the others hold parameter lists. */
const KEY_VALUE_SECTIONS = new Set(['setup', 'messages', 'custommessages', 'langoptions']);

const SECTION = /^\[([^\]\n]+)\]/;

/** The section a line opens, in lower case; undefined for other lines. */
function sectionOf(text: string): { name: string; length: number } | undefined {
  const m = SECTION.exec(text);
  if (!m || !/^\s*(?:(?:;|\/\/).*)?$/.test(text.slice(m[0].length))) return undefined;
  return { name: m[1]!.trim().toLowerCase(), length: m[0].length };
}

interface InnoState {
  /** The section's name in lower case, "" before the first one. */
  section: string;
  /** The line's part: the key or parameter name, or its value. */
  part: 'name' | 'value';
  /** Inside a quoted value, which may hold constants. */
  inString: boolean;
  pascal: GenericState;
}

/** The quoted text up to its end or to a constant inside it. */
function quotedString(stream: StringStream, state: InnoState): string {
  while (!stream.eol()) {
    if (stream.peek() === '{' && stream.pos > stream.start) return 'string';
    const ch = stream.next();
    if (ch === '{' && stream.match(/^[^}\n"]*\}/)) return 'vlVariable';
    if (ch === '"') {
      if (stream.peek() === '"') stream.next();
      else {
        state.inString = false;
        return 'string';
      }
    }
  }
  state.inString = false;
  return 'string';
}

function valueToken(stream: StringStream, state: InnoState, keyValue: boolean): string | null {
  if (state.inString) return quotedString(stream, state);
  if (stream.eatSpace()) return null;
  if (stream.match(/^\{[^}\n]*\}/)) return 'vlVariable';
  if (stream.eat('"')) {
    state.inString = true;
    return quotedString(stream, state);
  }
  if (!keyValue && stream.eat(';')) {
    state.part = 'name';
    return 'punctuation';
  }
  const boolean = stream.match(/^(?:yes|no|true|false)\b/i);
  if (boolean) return 'bool';
  if (stream.match(/^[+-]?(?:\$[0-9A-Fa-f]+|\d+(?:\.\d+)?)\b/)) return 'number';
  if (stream.match(/^[^\s{";]+/)) return null;
  stream.next();
  return null;
}

const innoSetup: StreamParser<InnoState> = {
  name: 'innosetup',
  tokenTable: ownTokenTable,
  startState: (indentUnit) => ({ section: '', part: 'name', inString: false, pascal: pascal.startState!(indentUnit) }),
  copyState: (state) => ({ ...state, pascal: { ...state.pascal } }),
  token(stream, state) {
    if (stream.sol()) {
      state.part = 'name';
      state.inString = false;
      const section = sectionOf(stream.string);
      if (section) {
        state.section = section.name;
        stream.pos = section.length;
        return 'heading';
      }
    }
    if (state.section === 'code') return pascal.token(stream, state.pascal);
    if (stream.sol() && stream.match(/^\s*(?:;|\/\/).*/)) return 'lineComment';
    if (state.part === 'value') return valueToken(stream, state, KEY_VALUE_SECTIONS.has(state.section));
    if (stream.eatSpace()) return null;
    if (KEY_VALUE_SECTIONS.has(state.section)) {
      if (stream.eat('=')) {
        state.part = 'value';
        return 'operator';
      }
      if (!stream.match(/^[^=]+?(?=\s*(?:=|$))/)) stream.next();
      return 'propertyName';
    }
    if (stream.eat(':')) {
      state.part = 'value';
      return 'operator';
    }
    if (stream.eat(';')) return 'punctuation';
    if (stream.match(/^[A-Za-z_][\w.]*(?=\s*:)/)) return 'propertyName';
    state.part = 'value';
    return valueToken(stream, state, false);
  },
  blankLine: (state, indentUnit) => {
    if (state.section === 'code') pascal.blankLine?.(state.pascal, indentUnit);
  },
  languageData: {
    commentTokens: { line: ';' },
    vlCommands: lineCommentCommands({ begin: innoCommentMarker }),
  },
};

/** The section a line belongs to, found by searching upwards from it. */
export function sectionAt(state: EditorState, line: Line): string {
  for (let n = line.number; n >= 1; n--) {
    const section = sectionOf(state.doc.line(n).text);
    if (section) return section.name;
  }
  return '';
}

/** "//" inside the Code section, ";" everywhere else. */
function innoCommentMarker(state: EditorState, first: Line) {
  const marker = sectionAt(state, first) === 'code' ? '//' : ';';
  return (_line: Line, text: string) => ({ marker, existing: text.startsWith(marker) ? marker.length : 0 });
}

export default innoSetup;
