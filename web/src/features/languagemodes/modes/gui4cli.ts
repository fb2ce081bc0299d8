// Gui4Cli scripts.
import { genericMode } from '../../../services/languages/generic-mode';
import { lineStartRule } from './helpers';

export default genericMode({
  name: 'gui4cli',
  ignoreCase: true,
  words: {
    keyword:
      'if else endif while endwhile for endfor break return gosub goto call set setvar guiopen guiclose ' +
      'guiload guiquit guiwindow update run cli dos input delvar appvar extract info and or',
    labelName:
      'xonload xonclose xonquit xonopen xbutton xonreturn xtimer xmenu xlistview xtextin xcheckbox xradio ' +
      'xcombo xonkey xondrop xonactive xoninactive xroutine xnotify xpipe xonfail',
    attributeName:
      'window winbig wintype winsize winpos winattr wintitle winfont winbackground wincolor style font ' +
      'attr gadid gadtitle gadfont gadhelp gadkey gadbackground gadcolor',
  },
  rules: [lineStartRule(/G4C\b.*/i, 'meta'), { pattern: /\$\$?[A-Za-z_][\w.]*/, style: 'vlVariable' }],
  lineComments: [{ marker: '//', afterSpace: true }],
  strings: [
    { open: "'", close: "'" },
    { open: '"', close: '"' },
  ],
  commentTokens: { line: '//' },
});
