// PureBasic.
import { genericMode } from '../../../services/languages/generic-mode';
import { BASIC_IDENTIFIER, BASIC_KEYWORDS, basicLabel } from './basic';

export default genericMode({
  name: 'purebasic',
  ignoreCase: true,
  words: {
    keyword:
      `${BASIC_KEYWORDS} break compilercase compilerdefault compilerelse compilerendif compilerendselect ` +
      'compilerif compilerselect continue datasection declare declarecdll declaredll declaremodule ' +
      'defaultcase define deftype enableexplicit enumeration endenumeration enddatasection enddeclaremodule ' +
      'endimport endinterface endmacro endmodule endprocedure endstructure endwith extends fakereturn forever ' +
      'foreach import includebinary includefile includepath interface macro module newlist newmap procedure ' +
      'procedurec proceduredll procedurereturn protected runtime shared static structure threaded with xincludefile',
    'variableName.standard':
      'openwindow closewindow waitwindowevent windowevent eventgadget buttongadget stringgadget textgadget ' +
      'getgadgettext setgadgettext debug messagerequester openconsole printn print input len left mid right ' +
      'str val chr asc ucase lcase trim findstring replacestring allocatememory freememory peeks pokes ' +
      'addelement firstelement nextelement resetlist listsize clearlist createfile openfile readfile closefile ' +
      'readstring writestring eof delay elapsedmilliseconds random abs sqr sin cos',
  },
  defineAfter: 'procedure procedurec proceduredll structure interface macro module',
  identifier: BASIC_IDENTIFIER,
  number: /\$[0-9a-f]+|%[01]+|(?:\d+\.?\d*|\.\d+)(?:e[+-]?\d+)?/i,
  rules: [
    basicLabel,
    { pattern: /#[A-Za-z_]\w*\$?/, style: 'atom' },
    (stream) => {
      const before = stream.string.slice(0, stream.pos);
      if (!/(?:^|[\s(,=])$/.test(before)) return undefined;
      return stream.match(/^\*[A-Za-z_]\w*/) ? 'variableName.special' : undefined;
    },
  ],
  lineComments: [';'],
  strings: [
    { open: '~"', close: '"', escape: '\\' },
    { open: '"', close: '"' },
    { open: "'", close: "'" },
  ],
  call: 'variableName.function',
  commentTokens: { line: ';' },
});
