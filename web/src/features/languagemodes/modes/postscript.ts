// PostScript.
import { genericMode } from '../../../services/languages/generic-mode';

const NAME = String.raw`[^\s()<>[\]{}/%]+`;

export default genericMode({
  name: 'postscript',
  words: {
    keyword:
      'def begin end if ifelse for forall repeat loop exit stop stopped exec bind load store known where ' +
      'save restore gsave grestore grestoreall showpage copypage',
    bool: 'true false',
    atom: 'null mark',
    'variableName.standard':
      'moveto rmoveto lineto rlineto curveto rcurveto arc arcn arct closepath newpath stroke fill eofill ' +
      'clip eoclip setlinewidth setlinecap setlinejoin setdash setgray setrgbcolor setcmykcolor sethsbcolor ' +
      'setcolorspace setcolor translate scale rotate concat matrix currentmatrix setmatrix findfont scalefont ' +
      'makefont setfont show ashow widthshow stringwidth charpath image imagemask dup pop exch copy index roll ' +
      'clear count cleartomark counttomark add sub mul div idiv mod neg abs sqrt exp ln log sin cos atan ' +
      'round truncate floor ceiling eq ne gt ge lt le and or not xor bitshift array string dict length get put ' +
      'getinterval putinterval aload astore cvi cvr cvs cvn cvx cvlit type print pstack stack == = ' +
      'currentpoint currentdict currentfont setpagedevice',
  },
  identifier: new RegExp(NAME),
  number: /\d+#[0-9A-Za-z]+|[+-]?(?:\d+\.?\d*|\.\d+)(?:e[+-]?\d+)?(?![^\s()<>[\]{}/%])/i,
  operator: null,
  rules: [
    { pattern: /%!.*|%%.*/, style: 'meta' },
    { pattern: /<~[\s\S]*?~>|<[0-9A-Fa-f\s]*>/, style: 'string.special' },
    { pattern: /<<|>>/, style: 'bracket' },
    { pattern: new RegExp(`//?${NAME}`), style: 'atom' },
  ],
  lineComments: ['%'],
  strings: [{ open: '(', close: ')', escape: '\\', nested: true, multiline: true }],
  commentTokens: { line: '%' },
});
