import { execFileSync } from 'node:child_process';
import { describe, expect, it } from 'vitest';
import {
  expandCommand,
  folderOf,
  quoteForInsertion,
  shellFlavor,
  UnsafeExpansion,
  variableValues,
  type ShellFlavor,
  type VariableValues,
} from '../../src/features/run/expand';

const base = variableValues({
  path: '/tmp/a b/x.txt',
  title: 'x.txt',
  word: '',
  line: 3,
  column: 7,
  lineText: '',
  appDir: '/opt/app',
  exePath: '/opt/app/app',
});
const withWord = (word: string): VariableValues => ({ ...base, CURRENT_WORD: word });
const HOSTILE = [
  "it's",
  'a $(touch PWNED) b',
  'x `touch PWNED` y',
  'wow!',
  'two\nlines',
  'back\\slash \\n',
  '$(SYS.HOME)',
  '$(FILE_NAME)',
  '"dq" and \'sq\'',
  '${HOME} $HOME',
  "'$(touch PWNED)'",
  '*?[a]',
];

/** Runs the command line through a real shell in an empty folder; answers its output and the folder's files. */
function runShell(shell: string, command: string): { out: string; files: string } {
  const dir = execFileSync('mktemp', ['-d']).toString().trim();
  try {
    const out = execFileSync(shell, ['-c', command], {
      cwd: dir,
      env: { PATH: process.env.PATH, HOME: '/home/nobody' },
    }).toString();
    return { out, files: execFileSync('ls', ['-A', dir]).toString() };
  } finally {
    execFileSync('rm', ['-rf', dir]);
  }
}

describe('posix quoting through a real shell', () => {
  const forms = [
    ['outside quotes', "printf '%s|' $(CURRENT_WORD)"],
    ['inside double quotes', 'printf "%s|" "<$(CURRENT_WORD)>"'],
    ['inside single quotes', "printf '%s|' '<$(CURRENT_WORD)>'"],
    ['in a command substitution', 'printf "%s|" "$(printf %s "$(CURRENT_WORD)")"'],
    ['in backquotes, the value outside quotes', 'printf "%s|" "`printf %s $(CURRENT_WORD)`"'],
    ['in backquotes inside double quotes', 'printf "%s|" "`printf %s "$(CURRENT_WORD)"`"'],
  ] as const;
  const wrap = (form: string, value: string) =>
    form === 'outside quotes' ? value : form.includes('quotes') && form.startsWith('inside') ? `<${value}>` : value;

  for (const shell of ['sh', 'bash']) {
    for (const [form, command] of forms) {
      it(`${shell}: ${form}`, () => {
        for (const value of HOSTILE) {
          const line = expandCommand(command, withWord(value), 'posix');
          expect(line).not.toContain('$(SYS.');
          const { out, files } = runShell(shell, line);
          expect(files, `${value} -> ${line}`).toBe('');
          // Backquotes strip trailing line feeds of the inner output only; none of the values ends in one.
          expect(out, `${value} -> ${line}`).toBe(`${wrap(form, value)}|`);
        }
      });
    }
  }
});

describe('nested backquotes', () => {
  // Lines whose backquote nesting the quoting does not follow: each either refuses or, run by
  // a real shell, prints the name without running it.
  const lines = [
    'printf "%s|" `printf %s \\`printf %s $(FILE_NAME)\\``',
    'printf "%s|" `printf %s \\`printf %s "$(FILE_NAME)"\\``',
    'printf "%s|" `printf %s \\`printf %s \\\\\\`printf %s $(FILE_NAME)\\\\\\`\\``',
    'printf "%s|" `printf %s \'x` $(FILE_NAME) `\'`',
    'printf "%s|" `printf %s \\`true\\`` $(FILE_NAME)',
  ];
  const names = [
    '$(touch marker)',
    '`touch marker`',
    "'`touch marker`'",
    '\\`touch marker\\`',
    "x'\\''$(touch marker)",
  ];

  for (const shell of ['sh', 'bash']) {
    it(`${shell}: a file name never runs as a command`, () => {
      for (const line of lines) {
        for (const name of names) {
          let expanded: string;
          try {
            expanded = expandCommand(line, { ...base, FILE_NAME: name }, 'posix');
          } catch (error) {
            expect(error).toBeInstanceOf(UnsafeExpansion);
            expect((error as UnsafeExpansion).variable).toBe('FILE_NAME');
            continue;
          }
          let files = '';
          try {
            files = runShell(shell, expanded).files;
          } catch {
            // A shell error is fine as long as nothing ran; the folder is checked below.
          }
          expect(files, `${name} in ${line} -> ${expanded}`).toBe('');
        }
      }
    });
  }

  it('refuses a variable inside an escaped inner level, naming it, and keeps one level working', () => {
    expect(() => expandCommand('echo `echo \\`echo $(CURRENT_WORD)\\``', withWord('w'), 'posix')).toThrow(
      /\$\(CURRENT_WORD\)/,
    );
    expect(() => quoteForInsertion('echo `echo \\`cat ', '/tmp/x', 'posix')).toThrow(UnsafeExpansion);
    expect(expandCommand('echo `echo $(CURRENT_WORD)`', withWord('a b'), 'posix')).toBe("echo `echo 'a b'`");
  });
});

describe('quoting per flavour', () => {
  it.each<[ShellFlavor, string, string, string]>([
    ['posix', 'ls $(FULL_CURRENT_PATH)', "/tmp/a b/x'y.txt", "ls '/tmp/a b/x'\\''y.txt'"],
    ['posix', 'ls "$(FULL_CURRENT_PATH)"', '/tmp/a b/x.txt', 'ls "/tmp/a b/x.txt"'],
    ['posix', 'ls "$(FULL_CURRENT_PATH)"', '/tmp/$x', 'ls ""\'/tmp/$x\'""'],
    ['posix', 'ls $(FULL_CURRENT_PATH)', '/srv/plain-name_1.txt', 'ls /srv/plain-name_1.txt'],
    ['posix', 'echo $(FULL_CURRENT_PATH)', '$(SYS.HOME)', "echo '$''(SYS.HOME)'"],
    ['powershell', 'ls $(FULL_CURRENT_PATH)', 'C:\\a b\\x.txt', "ls 'C:\\a b\\x.txt'"],
    ['powershell', 'ls $(FULL_CURRENT_PATH)', "it's", "ls 'it''s'"],
    ['powershell', 'ls $(FULL_CURRENT_PATH)', 'a $(SYS.X)', 'ls "a `$`(SYS.X)"'],
    ['powershell', 'ls "$(FULL_CURRENT_PATH)"', 'a"`$b\u201c', 'ls "a`"```$b`\u201c"'],
    ['powershell', "ls '$(FULL_CURRENT_PATH)'", "a'\u2019b", "ls 'a''\u2019\u2019b'"],
    ['cmd', 'type $(FULL_CURRENT_PATH)', 'C:\\a b\\x.txt', 'type "C:\\a b\\x.txt"'],
    ['cmd', 'type $(FULL_CURRENT_PATH)', 'C:\\100%\\x.txt', 'type "C:\\100"^%"\\x.txt"'],
    ['cmd', 'type "$(FULL_CURRENT_PATH)"', 'say "hi"\r\nnow', 'type "say "^""hi"^"" now"'],
    ['cmd', 'type $(FULL_CURRENT_PATH)', 'a $(SYS.X)', 'type "a "^$"(SYS.X)"'],
    ['cmd', "echo '$(FULL_CURRENT_PATH)'", 'a b', 'echo \'"a b"\''],
  ])('%s: %s with %j', (flavor, command, path, expected) => {
    expect(expandCommand(command, { ...base, FULL_CURRENT_PATH: path }, flavor)).toBe(expected);
  });

  it('leaves escaped references, unknown names and environment placeholders alone', () => {
    expect(expandCommand('echo \\$(FILE_NAME) $(NOPE) $(SYS.HOME) $(VL_DIRECTORY)', base, 'posix')).toBe(
      'echo \\$(FILE_NAME) $(NOPE) $(SYS.HOME) /opt/app',
    );
  });

  it('an empty value becomes nothing, even inside quotes', () => {
    expect(expandCommand('grep "$(CURRENT_WORD)" $(CURRENT_WORD)x', base, 'posix')).toBe('grep "" x');
  });

  it.each<[string, string, ShellFlavor]>([
    ['', 'linux', 'posix'],
    ['', 'windows', 'cmd'],
    ['  "C:\\Program Files\\PowerShell\\pwsh.EXE" -NoLogo', 'windows', 'powershell'],
    ["'/bin/zsh' -l", 'linux', 'posix'],
    ['C:\\Windows\\System32\\CMD.exe /d', 'windows', 'cmd'],
    ['powershell', 'linux', 'powershell'],
  ])('flavour of %j on %s', (setting, os, expected) => {
    expect(shellFlavor(setting, os)).toBe(expected);
  });
});

describe('inserting a chosen file', () => {
  it.each<[string, ShellFlavor, string]>([
    ['cat ', 'posix', "cat '/tmp/a b/x.txt'"],
    ['cat "', 'posix', 'cat "/tmp/a b/x.txt'],
    ["cat $(FILE_NAME) '", 'posix', "cat $(FILE_NAME) '/tmp/a b/x.txt"],
    ['cat \\', 'posix', "cat \\ '/tmp/a b/x.txt'"],
    ['type ^', 'cmd', 'type ^ "/tmp/a b/x.txt"'],
  ])('after %j (%s)', (before, flavor, expected) => {
    expect(before + quoteForInsertion(before, '/tmp/a b/x.txt', flavor)).toBe(expected);
  });
});

describe('variable values', () => {
  it('splits a path into folder, name and extension', () => {
    expect(
      variableValues({
        path: '/home/u/src/main.tar.gz',
        title: 't',
        word: 'w',
        line: 2,
        column: 5,
        lineText: 'l',
        appDir: '/a',
        exePath: '/a/x',
      }),
    ).toEqual({
      FULL_CURRENT_PATH: '/home/u/src/main.tar.gz',
      CURRENT_DIRECTORY: '/home/u/src',
      FILE_NAME: 'main.tar.gz',
      NAME_PART: 'main.tar',
      EXT_PART: '.gz',
      CURRENT_WORD: 'w',
      CURRENT_LINE: '2',
      CURRENT_COLUMN: '5',
      CURRENT_LINESTR: 'l',
      NPP_DIRECTORY: '/a',
      NPP_FULL_FILE_PATH: '/a/x',
    });
  });

  it('gives an untitled document its tab title and no folder or extension', () => {
    const values = variableValues({
      path: null,
      title: 'new 1.txt',
      word: '',
      line: 1,
      column: 1,
      lineText: '',
      appDir: '',
      exePath: '',
    });
    expect([
      values.FULL_CURRENT_PATH,
      values.FILE_NAME,
      values.NAME_PART,
      values.CURRENT_DIRECTORY,
      values.EXT_PART,
    ]).toEqual(['new 1.txt', 'new 1.txt', 'new 1.txt', '', '']);
  });

  it.each([
    ['/x.txt', '/'],
    ['C:\\x.txt', 'C:\\'],
    ['C:\\d\\x.txt', 'C:\\d'],
    ['.bashrc', ''],
  ])('folder of %s', (path, folder) => {
    expect(folderOf(path)).toBe(folder);
  });

  it.each([
    ['/d/.bashrc', '.bashrc', ''],
    ['/d/name.', 'name.', ''],
  ])('no extension for %s', (path, namePart, ext) => {
    const values = variableValues({
      path,
      title: '',
      word: '',
      line: 1,
      column: 1,
      lineText: '',
      appDir: '',
      exePath: '',
    });
    expect([values.NAME_PART, values.EXT_PART]).toEqual([namePart, ext]);
  });
});
