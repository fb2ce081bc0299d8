// AutoIt v3.
import { genericMode, type RuleFunction } from '../../../services/languages/generic-mode';
import { atLineStart, lineStartRule } from './helpers';

const BLOCK_START = /^\s*#(?:cs|comments-start)\b/i;
const BLOCK_END = /^\s*#(?:ce|comments-end)\b/i;

/** "#cs" … "#ce" comment out whole lines. */
const lineBlock: RuleFunction = (stream, state) => {
  if (state.inBlock) {
    if (BLOCK_END.test(stream.string)) state.inBlock = false;
    stream.skipToEnd();
    return 'blockComment';
  }
  if (atLineStart(stream) && BLOCK_START.test(stream.string)) {
    state.inBlock = true;
    stream.skipToEnd();
    return 'blockComment';
  }
  return undefined;
};

export default genericMode({
  name: 'autoit',
  ignoreCase: true,
  words: {
    operatorKeyword: 'and or not',
    keyword:
      'byref case const continuecase continueloop default dim do else elseif endfunc endif endselect endswitch ' +
      'endwith enum exit exitloop for func global if in local next null redim return select static step switch ' +
      'then to until volatile wend while with',
    bool: 'true false',
    'variableName.standard':
      'abs asc beep binary bitand bitor bitxor chr consolewrite consolewriteerror dllcall dllopen dllclose ' +
      'filecopy filedelete fileexists fileopen fileclose fileread filereadline filewrite filewriteline guicreate ' +
      'guictrlcreatebutton guictrlcreatelabel guictrlcreateinput guictrlread guictrlsetdata guisetstate ' +
      'guigetmsg guidelete hotkeyset int isarray isnumber isstring mousemove mouseclick msgbox number processclose ' +
      'processexists run runwait send sleep sqrt string stringformat stringinstr stringleft stringlen ' +
      'stringlower stringmid stringreplace stringright stringsplit stringtrimleft stringtrimright stringupper ' +
      'tooltip ubound winactivate winactive winclose winexists wingettitle winwait winwaitactive',
  },
  defineAfter: 'func',
  extra: { inBlock: false },
  pre: [lineBlock],
  rules: [
    { pattern: /\$\w+/, style: 'vlVariable' },
    { pattern: /@\w+/, style: 'atom' },
    { pattern: /<[^<>\n]*\.au3>/i, style: 'string' },
    { pattern: /_(?=\s*$)/, style: 'escape' },
    lineStartRule(/#[\w-]+/, 'meta'),
  ],
  lineComments: [';'],
  strings: [
    { open: '"', close: '"', doubled: true },
    { open: "'", close: "'", doubled: true },
  ],
  call: 'variableName.function',
  commentTokens: { line: ';' },
});
