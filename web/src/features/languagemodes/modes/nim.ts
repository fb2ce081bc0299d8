// Nim.
import { genericMode } from '../../../services/languages/generic-mode';

export default genericMode({
  name: 'nim',
  words: {
    operatorKeyword: 'and or not xor shl shr div mod in notin is isnot of as',
    keyword:
      'addr asm bind block break case cast concept const continue converter defer discard distinct do elif ' +
      'else end enum except export finally for from func if import include interface iterator let macro method ' +
      'mixin nil object out proc ptr raise ref return static template try tuple type using var when while yield',
    bool: 'true false',
    typeName:
      'int int8 int16 int32 int64 uint uint8 uint16 uint32 uint64 float float32 float64 bool char string ' +
      'cstring pointer typedesc void auto any untyped typed seq array set openArray varargs range Natural ' +
      'Positive Ordinal SomeInteger SomeFloat SomeNumber Table OrderedTable HashSet Option Exception',
    'variableName.special': 'result',
    'variableName.standard':
      'echo len high low inc dec add del insert delete assert doAssert newSeq newString newTable toTable ' +
      'repr typeof sizeof ord chr succ pred new quit min max abs contains items pairs mitems mpairs',
  },
  defineAfter: 'proc func method iterator converter macro template type',
  identifier: /[A-Za-z_]\w*|`[^`\n]+`/,
  number:
    /(?:0[xX][0-9A-Fa-f_]+|0[bB][01_]+|0o[0-7_]+|\d[\d_]*(?:\.\d[\d_]*)?(?:[eE][+-]?\d+)?)(?:'?[iuIUfFdD](?:8|16|32|64)?)?/,
  rules: [
    { pattern: /\{\.[\s\S]*?\.\}/, style: 'meta' },
    { pattern: /\{\.[^}]*$/, style: 'meta' },
    { pattern: /'(?:[^'\\\n]|\\(?:x[0-9a-fA-F]{2}|\d+|.))'/, style: 'string' },
  ],
  lineComments: [{ marker: /##(?!\[)/, style: 'docComment' }, { marker: /#(?!#?\[)/ }],
  blockComments: [
    { open: '##[', close: ']##', nested: true, style: 'docComment' },
    { open: '#[', close: ']#', nested: true },
  ],
  strings: [
    { open: '"""', close: '"""', multiline: true },
    { open: /[rR]"/, close: '"', doubled: true },
    { open: '"', close: '"', escape: '\\' },
  ],
  call: 'variableName.function',
  commentTokens: { line: '#', block: { open: '#[', close: ']#' } },
});
