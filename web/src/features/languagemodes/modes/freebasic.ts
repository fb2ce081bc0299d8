// FreeBASIC.
import { genericMode } from '../../../services/languages/generic-mode';
import { lineStartRule } from './helpers';
import { BASIC_IDENTIFIER, BASIC_KEYWORDS, basicLabel } from './basic';

export default genericMode({
  name: 'freebasic',
  ignoreCase: true,
  words: {
    bool: 'true false',
    operatorKeyword: 'andalso orelse shl shr eqv imp',
    keyword:
      `${BASIC_KEYWORDS} abstract alias any base byref byval call cast class constructor continue declare ` +
      'defint delete destructor do enum explicit export extends extern lib loop namespace new operator option ' +
      'overload override private property protected public redim rem scope shared static sub this type union ' +
      'unsigned using var virtual with',
    typeName:
      'boolean byte ubyte short ushort integer uinteger long ulong longint ulongint single double string ' +
      'zstring wstring ptr pointer object',
    'variableName.standard':
      'print input open close get put line color locate cls screen sleep len left mid right instr ucase lcase ' +
      'trim ltrim rtrim str val chr asc abs sqr sin cos tan int fix rnd randomize timer allocate deallocate ' +
      'callocate reallocate sizeof lbound ubound swap',
  },
  defineAfter: 'sub function type class enum union namespace',
  identifier: BASIC_IDENTIFIER,
  number: /&h[0-9a-f]+|&b[01]+|&o[0-7]+|(?:\d+\.?\d*|\.\d+)(?:e[+-]?\d+)?[!#%&]?/i,
  rules: [
    basicLabel,
    lineStartRule(/#\s*[A-Za-z_]\w*/, 'meta'),
    (stream) => {
      // REM comments the rest of the line.
      if (!stream.match(/^rem\b/i)) return undefined;
      stream.skipToEnd();
      return 'lineComment';
    },
  ],
  lineComments: ["'"],
  blockComments: [{ open: "/'", close: "'/", nested: true }],
  strings: [
    { open: '!"', close: '"', escape: '\\', doubled: true },
    { open: '"', close: '"', doubled: true },
  ],
  call: 'variableName.function',
  commentTokens: { line: "'", block: { open: "/'", close: "'/" } },
});
