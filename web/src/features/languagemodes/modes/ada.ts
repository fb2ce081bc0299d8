// Ada 2012.
import { genericMode } from '../../../services/languages/generic-mode';
import { ruleWhen } from './helpers';

export default genericMode({
  name: 'ada',
  ignoreCase: true,
  words: {
    operatorKeyword: 'and or xor not mod rem abs',
    keyword:
      'abort abstract accept access aliased all array at begin body case constant declare delay delta digits do ' +
      'else elsif end entry exception exit for function generic goto if in interface is limited loop new null of ' +
      'others out overriding package pragma private procedure protected raise range record renames requeue return ' +
      'reverse select separate some subtype synchronized tagged task terminate then type until use when while with',
    typeName:
      'Boolean Character Wide_Character Wide_Wide_Character Integer Natural Positive Float Long_Float Long_Integer ' +
      'Short_Integer Duration String Wide_String Wide_Wide_String Unbounded_String',
    bool: 'true false',
  },
  defineAfter: 'procedure function package body type subtype task entry protected',
  number: /\d[\d_]*#[0-9a-f_]+(?:\.[0-9a-f_]+)?#(?:e[+-]?\d+)?|\d[\d_]*(?:\.\d[\d_]*)?(?:e[+-]?\d[\d_]*)?/i,
  rules: [
    // A character literal, unless the apostrophe follows a name or ")" (then it starts an attribute).
    ruleWhen((stream) => !/[\w)]/.test(stream.string[stream.pos - 1] ?? ''), /'.'/, 'string'),
    ruleWhen((stream) => /[\w)]/.test(stream.string[stream.pos - 1] ?? ''), /'[A-Za-z_]\w*/, 'propertyName'),
  ],
  lineComments: ['--'],
  strings: [{ open: '"', close: '"', doubled: true }],
  call: 'variableName.function',
  commentTokens: { line: '--' },
});
