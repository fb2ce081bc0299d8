// OScript, the scripting language of OpenText Content Server.
import { genericMode } from '../../../services/languages/generic-mode';
import { lineStartRule, previousChar, ruleWhen, SLASH_COMMENTS } from './helpers';

export default genericMode({
  name: 'oscript',
  ignoreCase: true,
  words: {
    operatorKeyword: 'and or not eq ne lt gt le ge in',
    keyword:
      'break breakif by case continue continueif default do downto else elseif end for function goto if ' +
      'in nodebug override package private public repeat return super switch then this to until while with ' +
      'script endscript feature object parent',
    bool: 'true false',
    atom: 'undefined',
    typeName:
      'assoc boolean bytes date dynamic error file frame integer list long object real record recarray ' +
      'script string void',
    'variableName.standard':
      'echo echoerror echodebug echowarn length str type isdefined isundefined iserror isfeature',
  },
  defineAfter: 'function package',
  rules: [
    lineStartRule(/#\s*[A-Za-z_]\w*/, 'meta'),
    { pattern: /\$\$?[A-Za-z_]\w*/, style: 'vlVariable' },
    ruleWhen((stream) => previousChar(stream) === '.', /[A-Za-z_]\w*/, 'propertyName'),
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
