// Windows resource scripts.
import { genericMode } from '../../../services/languages/generic-mode';
import { SLASH_COMMENTS } from './helpers';

export default genericMode({
  name: 'rc',
  ignoreCase: true,
  words: {
    keyword:
      'accelerators auto3state autocheckbox autoradiobutton begin bitmap caption characteristics checkbox ' +
      'class combobox control ctext cursor defpushbutton dialog dialogex edittext end exstyle font groupbox ' +
      'icon language listbox ltext menu menuex menuitem messagetable popup pushbox pushbutton radiobutton ' +
      'rcdata rtext scrollbar separator state3 stringtable style version versioninfo fileversion ' +
      'productversion fileflagsmask fileflags fileos filetype filesubtype block value textinclude toolbar ' +
      'button html manifest dlginit discardable moveable pure preload loadoncall fixed impure ascii virtkey ' +
      'noinvert alt shift grayed inactive checked menubarbreak menubreak help not',
  },
  rules: [
    (stream) => {
      if (!/^\s*#/.test(stream.string)) return undefined;
      if (stream.match(/^<[^>\n]*>/)) return 'string';
      return stream.match(/^#\s*\w+/) ? 'meta' : undefined;
    },
    { pattern: /L"(?:[^"\\\n]|\\.|"")*"/, style: 'string' },
  ],
  identifierStyle: (word) => (/^ID[A-Z0-9_]*$|^[A-Z][A-Z0-9]*_[A-Z0-9_]+$/.test(word) ? 'atom' : null),
  lineComments: ['//'],
  blockComments: [{ open: '/*', close: '*/' }],
  strings: [{ open: '"', close: '"', escape: '\\', doubled: true }],
  commentTokens: SLASH_COMMENTS,
});
