// BlitzBasic and Blitz3D.
import { genericMode } from '../../../services/languages/generic-mode';
import { atLineStart } from './helpers';
import { BASIC_IDENTIFIER, BASIC_KEYWORDS, basicLabel } from './basic';

export default genericMode({
  name: 'blitzbasic',
  ignoreCase: true,
  words: {
    bool: 'true false',
    atom: 'null pi',
    keyword: `${BASIC_KEYWORDS} after before delete each endselect field first forever handle insert last new object shl shr sar type endtype`,
    typeName: 'int float str',
    'variableName.standard':
      'graphics graphics3d setbuffer backbuffer frontbuffer flip cls text print write input waitkey keyhit ' +
      'keydown mousex mousey mousehit mousedown loadimage drawimage createimage loadsound playsound ' +
      'createcamera createlight createcube createsphere loadmesh positionentity moveentity turnentity ' +
      'rotateentity renderworld updateworld millisecs rnd rand seedrnd abs sqr sin cos tan len left mid right ' +
      'upper lower instr replace chr asc openfile readfile writefile closefile readline writeline eof',
  },
  defineAfter: 'function type',
  identifier: BASIC_IDENTIFIER,
  number: /\$[0-9a-f]+|%[01]+|(?:\d+\.?\d*|\.\d+)(?:e[+-]?\d+)?/i,
  rules: [basicLabel, (stream) => (atLineStart(stream) && stream.match(/^\.[A-Za-z_]\w*/) ? 'labelName' : undefined)],
  identifierStyle: (word, stream) => {
    if (/[$]$/.test(word)) return 'variableName';
    if (stream.eat('%') || stream.eat('#')) return 'variableName';
    return null;
  },
  lineComments: [';'],
  strings: [{ open: '"', close: '"' }],
  call: 'variableName.function',
  commentTokens: { line: ';' },
});
