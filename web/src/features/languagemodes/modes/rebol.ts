// REBOL 2 and 3.
import { genericMode } from '../../../services/languages/generic-mode';

const WORD = String.raw`[A-Za-z!?*=_~&|+-][\w!?*=~&|+.'-]*`;

export default genericMode({
  name: 'rebol',
  ignoreCase: true,
  words: {
    keyword:
      'if either unless case switch while until loop repeat foreach forall forever for break return exit ' +
      'catch throw try attempt func function does has make use do reduce compose context object copy ' +
      'all any not and or xor',
    'variableName.standard':
      'print probe prin append insert remove change clear first second third last next back head tail skip ' +
      'find select pick poke length? empty? join rejoin form mold load save read write open close wait ' +
      'now random abs min max to-integer to-string to-block parse trim uppercase lowercase replace',
    atom: 'none true false on off yes no',
  },
  identifier: new RegExp(WORD),
  number: /[+-]?\d[\d']*(?:[.,]\d*)?(?:e[+-]?\d+)?%?/i,
  operator: /[+\-*/<>=]+/,
  rules: [
    { pattern: /REBOL(?=\s*\[)/i, style: 'meta' },
    { pattern: /(?:https?|ftp|mailto|file):[^\s[\](){}"]+/i, style: 'url' },
    { pattern: /[\w.+-]+@[\w-]+(?:\.[\w-]+)+/, style: 'url' },
    { pattern: /%(?:"[^"\n]*"|[^\s[\](){}"]+)/, style: 'string.special' },
    { pattern: /#\{[0-9A-Fa-f\s]*\}/, style: 'string.special' },
    { pattern: /#[^\s[\](){}"]+/, style: 'atom' },
    { pattern: /-?\$\d[\d,.']*/, style: 'number' },
    { pattern: /\d{1,4}[-/][A-Za-z0-9]+[-/]\d{1,4}(?:\/\d{1,2}:\d{2}(?::\d{2})?)?/, style: 'number' },
    { pattern: /\d+:\d{2}(?::\d{2}(?:\.\d+)?)?/, style: 'number' },
    { pattern: /\d+(?:\.\d+){2,}/, style: 'number' },
    { pattern: new RegExp(`${WORD}:(?!/)`), style: 'variableName.definition' },
    { pattern: new RegExp(`:${WORD}`), style: 'variableName' },
    { pattern: new RegExp(`'${WORD}`), style: 'atom' },
    { pattern: new RegExp(`/${WORD}`), style: 'attributeName' },
    { pattern: new RegExp(`${WORD}!(?![\\w!])`), style: 'typeName' },
  ],
  lineComments: [';'],
  strings: [
    { open: '"', close: '"', escape: '^' },
    { open: '{', close: '}', escape: '^', multiline: true, nested: true },
  ],
  commentTokens: { line: ';' },
});
