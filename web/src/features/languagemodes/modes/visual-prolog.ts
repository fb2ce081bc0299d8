// Visual Prolog.
import { genericMode } from '../../../services/languages/generic-mode';
import { lineStartRule } from './helpers';

export default genericMode({
  name: 'visual-prolog',
  words: {
    keyword:
      'implement interface class open inherits supports resolve delegate monitor constants domains facts ' +
      'predicates properties clauses goal end guard namespace and or orelse otherwise if then else elseif ' +
      'foreach do try catch finally div mod rem quot in not fail succeed determ procedure erroneous failure ' +
      'nondeterm multi single free language from align bitsize digits as',
    typeName: 'string symbol integer unsigned real char boolean binary pointer integer64 unsigned64 object',
    bool: 'true false',
    'variableName.standard':
      'stdio write writef nl readln assert asserta assertz retract retractall findall list toString ' +
      'hasDomain uncheckedConvert convert tryConvert isErroneous errorExit exit',
  },
  identifier: /[A-Za-z_]\w*/,
  number: /0o[0-7]+|0x[0-9A-Fa-f]+|\d+(?:\.\d+)?(?:[eE][+-]?\d+)?/,
  rules: [lineStartRule(/#[a-z]\w*/, 'meta')],
  identifierStyle: (word) => (/^[A-Z_]/.test(word) ? 'variableName' : null),
  lineComments: ['%'],
  blockComments: [{ open: '/*', close: '*/', nested: true }],
  strings: [
    { open: '@"', close: '"', doubled: true, multiline: true },
    { open: "@'", close: "'", doubled: true, multiline: true },
    { open: '"', close: '"', escape: '\\' },
    { open: "'", close: "'", escape: '\\' },
  ],
  commentTokens: { line: '%', block: { open: '/*', close: '*/' } },
});
