// nnCron crontab files.
import { genericMode } from '../../../services/languages/generic-mode';
import { atLineStart } from './helpers';

const FIELD = String.raw`(?:\*|[\d?LW#/,-]+|[A-Za-z]{3}(?:[-,][A-Za-z]{3})*)(?:/\d+)?`;
const TIME_FIELDS = new RegExp(`^${FIELD}(?:[ \\t]+${FIELD}){4}`);

export default genericMode({
  name: 'nncrontab',
  ignoreCase: true,
  words: {
    keyword:
      'time rule action nodelete noactive nologging onceaday once-a-day hyperactive runonce asservice ' +
      'startin normal hidden minimized maximized loadprofile runas user password domain secure eventnum ' +
      'if then else endif begin until again while repeat',
  },
  identifier: /[A-Za-z_][\w-]*/,
  rules: [
    { pattern: /#\(|\)#/, style: 'heading' },
    (stream) => (atLineStart(stream) && stream.match(TIME_FIELDS) ? 'atom' : undefined),
    { pattern: /[A-Z][A-Z0-9]*(?:-[A-Z0-9]+)+(?![\w-])/, style: 'variableName.function' },
    { pattern: /[A-Za-z_][\w-]*:/, style: 'attributeName' },
  ],
  lineComments: [{ marker: '#', afterSpace: true }, { marker: '\\' }],
  strings: [{ open: '"', close: '"' }],
  commentTokens: { line: '#' },
});
