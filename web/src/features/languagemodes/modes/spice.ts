// SPICE circuit netlists.
import { genericMode } from '../../../services/languages/generic-mode';
import { lineCommentCommands } from '../../../services/languages/line-comment-commands';
import { atLineStart } from './helpers';

const DOT_COMMANDS =
  '.ac .alter .dc .disto .end .endl .ends .four .func .global .ic .include .inc .lib .meas .measure .model ' +
  '.nodeset .noise .op .option .options .param .plot .print .probe .save .sens .step .subckt .temp .tf .tran ' +
  '.width .data .enddata .csparam';

const CONTROL =
  'run set unset let print plot write wrdata echo if else end while repeat dowhile foreach break continue ' +
  'alter altermod reset quit exit load source display show showmod shell linearize meas setplot destroy ' +
  'op ac dc tran noise';

export default genericMode({
  name: 'spice',
  ignoreCase: true,
  words: {
    keyword: [...DOT_COMMANDS.split(' '), ...CONTROL.split(' ')],
    'variableName.standard': 'sin pulse pwl exp sffm am v i db mag ph real imag abs sqrt log ln',
  },
  identifier: /\.?[A-Za-z_][\w.]*/,
  number: /[+-]?(?:\d+\.?\d*|\.\d+)(?:e[+-]?\d+)?(?:meg|mil|[tgkmunpfa])?[A-Za-z]*/i,
  extra: { control: false },
  pre: [
    (stream) => (stream.sol() && stream.match(/^\*.*/) ? 'lineComment' : undefined),
    (stream) => (stream.sol() && stream.match(/^\+/) ? 'meta' : undefined),
  ],
  rules: [
    (stream, state) => {
      const m = /^\.(control|endc)\b/i.exec(stream.string.slice(stream.pos));
      if (!m || !atLineStart(stream)) return undefined;
      state.control = m[1]!.toLowerCase() === 'control';
      stream.pos += m[0].length;
      return 'meta';
    },
    (stream, state) =>
      !state.control && stream.sol() && stream.match(/^[A-Za-z][\w!#$%&+-]*/) ? 'typeName' : undefined,
    { pattern: /\{[^}\n]*\}|'[^'\n]*'/, style: 'string.special' },
    { pattern: /\$[A-Za-z_]\w*/, style: 'vlVariable' },
  ],
  identifierStyle: (word) => (word.startsWith('.') ? 'meta' : null),
  lineComments: [';', '$ '],
  strings: [{ open: '"', close: '"' }],
  commentTokens: { line: '*' },
  languageData: { vlCommands: lineCommentCommands({ column1: true, space: false }) },
});
