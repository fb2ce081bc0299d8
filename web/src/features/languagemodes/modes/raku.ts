// Raku.
import type { StringStream } from '@codemirror/language';
import { genericMode, type GenericState, type RuleFunction } from '../../../services/languages/generic-mode';

const PAIRS: Record<string, string> = { '(': ')', '[': ']', '{': '}', '<': '>', '«': '»', '「': '」', '⟨': '⟩' };
const REGEX_QUOTES = new Set(['rx', 'm', 's', 'tr', 'y']);
const TWO_PARTS = new Set(['s', 'tr', 'y']);

/** Reads the body of an open quoting construct or embedded comment up to its closer. */
function readDelimited(stream: StringStream, state: GenericState): string {
  const style = state.qStyle as string;
  const open = state.qOpen as string;
  const close = state.qClose as string;
  while (!stream.eol()) {
    const ch = stream.next()!;
    if (ch === '\\' && style !== 'blockComment') {
      stream.next();
      continue;
    }
    if (open !== '' && ch === open) state.qDepth = (state.qDepth as number) + 1;
    else if (ch === close) {
      state.qDepth = (state.qDepth as number) - 1;
      if ((state.qDepth as number) > 0) continue;
      if ((state.qParts as number) > 0) {
        state.qParts = (state.qParts as number) - 1;
        if (open === '') {
          state.qDepth = 1;
          continue;
        }
        // The second part of s{…}{…} brings its own brackets, maybe after blanks.
        const m = /^\s*(\S)/.exec(stream.string.slice(stream.pos));
        const next = m?.[1];
        if (next !== undefined && PAIRS[next]) {
          stream.pos += m![0].length;
          state.qOpen = next;
          state.qClose = PAIRS[next];
          state.qDepth = 1;
          return readDelimited(stream, state);
        }
        if (next === undefined) {
          // The second part may start on a later line.
          state.qDepth = 0;
          return style;
        }
      }
      state.qStyle = '';
      break;
    }
  }
  return style;
}

function startDelimited(stream: StringStream, state: GenericState, delimiter: string, style: string, parts: number) {
  const close = PAIRS[delimiter];
  state.qOpen = close ? delimiter : '';
  state.qClose = close ?? delimiter;
  state.qDepth = 1;
  state.qParts = parts;
  state.qStyle = style;
  return readDelimited(stream, state);
}

const QUOTE = /^(qq|qw|qx|rx|tr|q|Q|m|s|y)((?::!?\w+(?:\([^)]*\))?)*)\s*([^\w\s=,;:)\]}>'"])/;

const quoting: RuleFunction = (stream, state) => {
  const before = stream.string[stream.pos - 1] ?? '';
  if (/[\w$@%&.\-:]/.test(before)) return undefined;
  const m = QUOTE.exec(stream.string.slice(stream.pos));
  if (!m) return undefined;
  // "s (" or "m (" with a blank reads as a call; only brackets may follow a blank.
  if (/\s/.test(m[0].slice(m[1]!.length + m[2]!.length)) && m[3] !== '{' && m[3] !== '[') return undefined;
  stream.pos += m[0].length;
  const word = m[1]!;
  return startDelimited(
    stream,
    state,
    m[3]!,
    REGEX_QUOTES.has(word) ? 'regexp' : 'string',
    TWO_PARTS.has(word) ? 1 : 0,
  );
};

const openConstruct: RuleFunction = (stream, state) => {
  if (state.qStyle === '') return undefined;
  if (state.qDepth !== 0) return readDelimited(stream, state);
  // Between the two bracketed parts of s, tr or y.
  if (stream.eatSpace()) return '';
  const next = stream.peek()!;
  if (!PAIRS[next]) {
    state.qStyle = '';
    return undefined;
  }
  stream.next();
  state.qOpen = next;
  state.qClose = PAIRS[next];
  state.qDepth = 1;
  return readDelimited(stream, state);
};

const embeddedComment: RuleFunction = (stream, state) => {
  const m = /^#`(\S)/.exec(stream.string.slice(stream.pos));
  if (!m || !PAIRS[m[1]!]) return undefined;
  stream.pos += m[0].length;
  return startDelimited(stream, state, m[1]!, 'blockComment', 0);
};

/** POD blocks and one-line POD directives. */
const pod: RuleFunction = (stream, state) => {
  if (state.pod) {
    if (stream.sol() && /^=end\b/.test(stream.string)) state.pod = false;
    stream.skipToEnd();
    return 'docComment';
  }
  if (!stream.sol() || !/^=[A-Za-z]/.test(stream.string)) return undefined;
  if (/^=(?:begin|finish)\b/.test(stream.string)) state.pod = true;
  stream.skipToEnd();
  return 'docComment';
};

export default genericMode({
  name: 'raku',
  words: {
    keyword:
      'my our has state let temp constant sub method submethod multi proto only class role grammar module ' +
      'package enum subset token rule regex unit use require need import export if elsif else unless with ' +
      'orwith without for loop while until repeat given when default do gather take supply react whenever ' +
      'start once last next redo return return-rw fail die try CATCH CONTROL LEAVE ENTER BEGIN END INIT ' +
      'FIRST LAST NEXT PRE POST KEEP UNDO is does but also handles of where returns trusts',
    operatorKeyword: 'and or not xor andthen orelse div mod gcd lcm eq ne lt le gt ge leg cmp before after x xx o',
    atom: 'True False Nil Any Mu Empty self',
    'variableName.standard':
      'say print put note dd prompt get lines words slurp spurt open close chars elems keys values kv pairs ' +
      'map grep first sort reverse join split push pop shift unshift splice sum min max minmax abs sqrt ' +
      'floor ceiling round rand pick roll uc lc tc fc substr index rindex trim flat unique squish',
  },
  defineAfter: 'sub method submethod class role grammar module package token rule regex subset enum constant',
  identifier: /[A-Za-z_]\w*(?:[-'][A-Za-z_]\w*)*(?:::[A-Za-z_]\w*(?:[-'][A-Za-z_]\w*)*)*/,
  number: /:\d+<[0-9A-Za-z_.]+>|0x[0-9a-fA-F_]+|0o[0-7_]+|0b[01_]+|0d[\d_]+|\d[\d_]*(?:\.\d[\d_]*)?(?:[eE][+-]?\d+)?/,
  extra: { pod: false, qStyle: '', qOpen: '', qClose: '', qDepth: 0, qParts: 0 },
  pre: [openConstruct, pod],
  rules: [
    embeddedComment,
    { pattern: /#[|=].*/, style: 'docComment' },
    quoting,
    { pattern: /[$@%]_(?!\w)|\$[0-9/!¢](?!\w)|[$@%&][*?!^.](?:[A-Za-z_][\w-]*)/, style: 'variableName.special' },
    { pattern: /[$@%&][A-Za-z_]\w*(?:[-'][A-Za-z_]\w*)*(?:::[A-Za-z_]\w*)*/, style: 'variableName' },
    { pattern: /(?<!:):!?[A-Za-z_][\w-]*/, style: 'atom' },
  ],
  identifierStyle: (word) => (/^[A-Z]/.test(word) ? 'typeName' : null),
  lineComments: ['#'],
  strings: [
    {
      open: '"',
      close: '"',
      escape: '\\',
      multiline: true,
      inner: { pattern: /\$[A-Za-z_][\w-]*/, style: 'variableName' },
    },
    { open: "'", close: "'", escape: '\\', multiline: true },
    { open: '«', close: '»', multiline: true },
    { open: '「', close: '」', multiline: true },
  ],
  call: 'variableName.function',
  commentTokens: { line: '#' },
});
