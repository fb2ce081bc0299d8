// eScript, the scripting language of POL servers.
import { genericMode } from '../../../services/languages/generic-mode';
import { SLASH_COMMENTS } from './helpers';

export default genericMode({
  name: 'escript',
  ignoreCase: true,
  words: {
    keyword:
      'and basic begin break case const continue default do dowhile else elseif endcase endenum endfor ' +
      'endforeach endfunction endif endprogram endrepeat endwhile enum exit for foreach function goto if in ' +
      'include not or program repeat return until use var while array dictionary struct error byref unused',
    atom: 'uninit',
    'variableName.standard':
      'print sleep sleepms cint cdbl cstr len lower upper find splitwords pack unpack typeof start_script ' +
      'syslog getprocess getobjproperty setobjproperty sendsysmessage createitematlocation',
  },
  defineAfter: 'program function',
  lineComments: ['//'],
  blockComments: [{ open: '/*', close: '*/' }],
  strings: [{ open: '"', close: '"', escape: '\\' }],
  call: 'variableName.function',
  commentTokens: SLASH_COMMENTS,
});
