// KiXtart scripts.
import { genericMode } from '../../../services/languages/generic-mode';
import { lineStartRule } from './helpers';

export default genericMode({
  name: 'kixtart',
  ignoreCase: true,
  words: {
    operatorKeyword: 'and or not mod',
    keyword:
      'beep big break call case cd cls color cookie1 copy debug del dim display do each else endfunction ' +
      'endif endselect exit flushkb for function get gets global go gosub goto if include loop md move next ' +
      'password play quit rd redim return run select set setl setm settime shell sleep small step to until use ' +
      'while in',
    'variableName.standard':
      'abs addkey addprinterconnection addprogramgroup addprogramitem asc ascan at backupeventlog box cdbl chr ' +
      'cint cleareventlog close comparefiletimes createobject cstr dectohex delkey delprinterconnection ' +
      'delprogramgroup delprogramitem deltree delvalue dir enumgroup enumipinfo enumkey enumlocalgroup enumvalue ' +
      'execute exist existkey expandenvironmentvars fix formatnumber freefilehandle getdiskspace getfileattr ' +
      'getfilesize getfiletime getfileversion getobject iif ingroup instr instrrev int isdeclared join kbhit ' +
      'keyexist lcase left len loadhive loadkey logevent logoff ltrim memorysize messagebox open readline ' +
      'readprofilestring readtype readvalue redirectoutput right rnd round rtrim savekey sendkeys sendmessage ' +
      'setascii setconsole setdefaultprinter setfileattr setfocus setoption setsystemstate settitle setwallpaper ' +
      'showprogramgroup shutdown sidtoname split srnd substr trim ubound ucase unloadhive val vartype vartypename ' +
      'writeline writeprofilestring writevalue',
  },
  defineAfter: 'function',
  number: /&[0-9a-f]+|(?:\d+\.?\d*|\.\d+)(?:e[+-]?\d+)?/i,
  rules: [
    { pattern: /\$\w+/, style: 'vlVariable' },
    { pattern: /@\w+/, style: 'atom' },
    lineStartRule(/:[A-Za-z_]\w*/, 'labelName'),
  ],
  lineComments: [';'],
  blockComments: [{ open: '/*', close: '*/' }],
  strings: [
    { open: '"', close: '"' },
    { open: "'", close: "'" },
  ],
  call: 'variableName.function',
  commentTokens: { line: ';', block: { open: '/*', close: '*/' } },
});
