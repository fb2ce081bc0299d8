// Hollywood, the multimedia programming language.
import { genericMode } from '../../../services/languages/generic-mode';
import { lineStartRule, SLASH_COMMENTS } from './helpers';

export default genericMode({
  name: 'hollywood',
  ignoreCase: true,
  words: {
    operatorKeyword: 'and or not',
    keyword:
      'block break case continue default dim dimstr do else elseif endblock endfunction endif endswitch ' +
      'for forever function global gosub goto if in label local next nil repeat return step switch then to ' +
      'until wend while',
    bool: 'true false',
    'variableName.standard':
      'displaybrush displaytext createbrush loadbrush freebrush setfillstyle box circle line textout print ' +
      'nprint wait waitevent waitleftmouse checkevent installeventhandler createdisplay opendisplay ' +
      'closedisplay setcolor rgb getrandomcolor playmusic playsample loadsample openfile closefile readline ' +
      'writeline eof strlen leftstr midstr rightstr upperstr lowerstr tostring tonumber abs sqrt sin cos ' +
      'rnd gettimer starttimer settimeout cleartimeout debugprint',
  },
  defineAfter: 'function',
  identifier: /[A-Za-z_]\w*\$?/,
  number: /\$[0-9a-f]+|(?:\d+\.?\d*|\.\d+)(?:e[+-]?\d+)?/i,
  rules: [lineStartRule(/@[A-Za-z_]\w*/, 'meta'), { pattern: /#[A-Za-z_]\w*/, style: 'atom' }],
  lineComments: [';'],
  blockComments: [{ open: '/*', close: '*/' }],
  strings: [
    { open: '[[', close: ']]', multiline: true },
    { open: '"', close: '"', escape: '\\' },
  ],
  call: 'variableName.function',
  commentTokens: { line: ';', block: SLASH_COMMENTS.block },
});
