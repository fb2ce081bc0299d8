// JSON5.
import { genericMode } from '../../../services/languages/generic-mode';
import { SLASH_COMMENTS } from './helpers';

export default genericMode({
  name: 'json5',
  words: { bool: 'true false', null: 'null' },
  number: /[+-]?(?:0x[0-9a-f]+|Infinity|NaN|(?:\d+\.?\d*|\.\d+)(?:e[+-]?\d+)?)/i,
  operator: /:/,
  rules: [
    { pattern: /"(?:[^"\\\n]|\\.)*"(?=\s*:)|'(?:[^'\\\n]|\\.)*'(?=\s*:)/, style: 'propertyName' },
    { pattern: /[A-Za-z_$][\w$]*(?=\s*:)/, style: 'propertyName' },
  ],
  identifierStyle: () => null,
  lineComments: ['//'],
  blockComments: [{ open: '/*', close: '*/' }],
  strings: [
    { open: '"', close: '"', escape: '\\', continuation: true },
    { open: "'", close: "'", escape: '\\', continuation: true },
  ],
  commentTokens: SLASH_COMMENTS,
});
