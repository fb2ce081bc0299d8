// ActionScript 3.
import { genericMode } from '../../../services/languages/generic-mode';
import { lineStartRule, previousChar, ruleWhen, SLASH_COMMENTS } from './helpers';

export default genericMode({
  name: 'actionscript',
  words: {
    keyword:
      'as break case catch class const continue default delete do dynamic each else extends false final finally for ' +
      'function get if implements import in include instanceof interface internal is namespace native new null ' +
      'override package private protected public return set static super switch this throw true try typeof use var ' +
      'void while with',
    typeName:
      'Array Boolean Class Date Error Function int Number Object RegExp String uint Vector XML XMLList ' +
      'Sprite MovieClip Event EventDispatcher DisplayObject TextField ByteArray Dictionary',
    atom: 'undefined NaN Infinity',
    'variableName.standard': 'trace parseInt parseFloat isNaN isFinite escape unescape encodeURI decodeURI',
  },
  defineAfter: 'class interface function var const namespace',
  rules: [
    ruleWhen(
      (stream) => !/[\w)\]]/.test(previousChar(stream)),
      /\/(?![/*])(?:[^/\\\n[]|\\.|\[(?:[^\]\\\n]|\\.)*\])+\/[gimsx]*/,
      'regexp',
    ),
    lineStartRule(/\[[A-Z]\w*(?:\([^)]*\))?\]/, 'meta'),
  ],
  lineComments: ['//'],
  blockComments: [{ open: '/*', close: '*/' }],
  strings: [
    { open: '"', close: '"', escape: '\\' },
    { open: "'", close: "'", escape: '\\' },
  ],
  call: 'variableName.function',
  commentTokens: SLASH_COMMENTS,
});
