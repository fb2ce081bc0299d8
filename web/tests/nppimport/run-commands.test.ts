import { execFileSync } from 'node:child_process';
import { existsSync, mkdtempSync, readdirSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { describe, expect, it } from 'vitest';
import { adaptCommandLine, importRunCommands } from '../../src/features/nppimport/run-commands';
import { defaultRunCommands } from '../../src/features/run/store';
import { expandCommand, variableValues } from '../../src/features/run/expand';
import { RUN_COMMANDS } from '../../src/services/points/run-commands';
import { emptyInput, lists, setup } from './support';

const presets = (system: string) =>
  defaultRunCommands(system, (key) => key).map((p) => ({ ...p, key: p.name, name: `Preset ${p.name}` }));
const noKey = { ctrl: false, alt: false, shift: false, key: 0 };

describe('adapting Notepad++ command lines', () => {
  it.each([
    [
      'firefox.exe with the quoted file',
      '"C:\\Program Files\\Mozilla Firefox\\firefox.exe" "$(FULL_CURRENT_PATH)"',
      'linux',
      'firefox "$(FULL_CURRENT_PATH)"',
    ],
    ['chrome with the bare file', 'chrome $(FULL_CURRENT_PATH)', 'linux', 'google-chrome "$(FULL_CURRENT_PATH)"'],
    [
      'msedge on macOS',
      'msedge.exe "$(FULL_CURRENT_PATH)"',
      'macos',
      'open -a "Microsoft Edge" "$(FULL_CURRENT_PATH)"',
    ],
    [
      'a script with arguments',
      '/home/me/bin/lint.py --fix "$(FULL_CURRENT_PATH)"',
      'linux',
      '/home/me/bin/lint.py --fix "$(FULL_CURRENT_PATH)"',
    ],
    ['a program of this system', 'make -C $(CURRENT_DIRECTORY)', 'linux', 'make -C $(CURRENT_DIRECTORY)'],
    [
      'a web address',
      'https://example.org/search?q=$(CURRENT_WORD)',
      'linux',
      "xdg-open 'https://example.org/search?q=$(CURRENT_WORD)'",
    ],
    ['a web address on macOS', 'https://example.org/', 'macos', "open 'https://example.org/'"],
    ['a web address on Windows', 'https://example.org/"x"', 'windows', 'start "" "https://example.org/x"'],
    [
      'quotes and shell code in an address',
      '"http://x/a\'c$(touch m)`id`"',
      'linux',
      "xdg-open 'http://x/a'\\''c$''(touch m)`id`'",
    ],
    ['double quotes inside an address', 'http://x/"a"b', 'linux', "xdg-open 'http://x/ab'"],
    ['a variable alone', '$(CURRENT_DIRECTORY)', 'linux', "xdg-open '$(CURRENT_DIRECTORY)'"],
    ['a document', 'notes.txt', 'linux', "xdg-open 'notes.txt'"],
    ['Internet Explorer on Windows', 'iexplore http://x/', 'windows', 'start "" iexplore http://x/'],
    [
      'a quoted path with blanks',
      '"/opt/My Tools/run.sh" --in "$(FULL_CURRENT_PATH)"',
      'linux',
      '"/opt/My Tools/run.sh" --in "$(FULL_CURRENT_PATH)"',
    ],
    // Notepad++ too starts "/opt/My" here, with the rest as its arguments.
    ['an unquoted path with blanks', '/opt/My Tools/run.sh $(FILE_NAME)', 'linux', '/opt/My Tools/run.sh $(FILE_NAME)'],
    [
      'an unquoted address with blanks',
      'https://example.org/search?q=$(CURRENT_WORD) site:x.org',
      'linux',
      "xdg-open 'https://example.org/search?q=$(CURRENT_WORD) site:x.org'",
    ],
    [
      'an unquoted address with blanks and shell code',
      'http://x/a b$(touch m)',
      'linux',
      "xdg-open 'http://x/a b$''(touch m)'",
    ],
    ['an unquoted address with blanks on Windows', 'http://x/a b', 'windows', 'start "" "http://x/a b"'],
    [
      'shell code in the program and its arguments',
      '/opt/tools/x$(id) $(FILE_NAME) $(id) $(FOO)',
      'linux',
      "'/opt/tools/x$''(id)' $(FILE_NAME) '$''(id)' '$(FOO)'",
    ],
    ['backquotes', 'lint `id` "a `id`"', 'linux', "lint '`id`' 'a `id`'"],
    ['command separators', 'make all;rm -rf ~ | tee & x', 'linux', "make 'all;rm' -rf ~ '|' tee '&' x"],
    ['a line break', 'make a\nrm x', 'linux', "make 'a\nrm' x"],
    ['Windows quoting of an argument', 'lint "C:\\my files\\a.txt"', 'linux', "lint 'C:\\my files\\a.txt'"],
    [
      'Notepad++ variables',
      'python3 "$(CURRENT_DIRECTORY)/build.py" -l $(CURRENT_LINE) --home="$(SYS.HOME)"',
      'linux',
      'python3 "$(CURRENT_DIRECTORY)/build.py" -l $(CURRENT_LINE) --home="$(SYS.HOME)"',
    ],
    ['an assignment as the program', 'A=1 make', 'linux', "'A=1' make"],
    ['a Windows program on Windows', 'C:\\tools\\build.bat x', 'windows', 'C:\\tools\\build.bat x'],
  ])('%s', (_name, line, system, command) => {
    expect(adaptCommandLine(line, system, presets(system))).toEqual({ kind: 'command', command });
  });

  it.each([
    [
      'Notepad++ itself',
      '"C:\\Program Files\\Notepad++\\NOTEPAD++.exe" -multiInst',
      'nppItself',
      'C:\\Program Files\\Notepad++\\NOTEPAD++.exe',
    ],
    ['a program in its folder', '$( NPP_DIRECTORY )\\plugins\\x.exe', 'nppItself', '$('],
    ['safari elsewhere', 'safari "$(FULL_CURRENT_PATH)"', 'noBrowser', 'safari'],
    ['a batch file', 'build.bat $(FILE_NAME)', 'windowsProgram', 'build.bat'],
    ['a Windows path', '"C:\\tools\\lint" $(FILE_NAME)', 'windowsProgram', 'C:\\tools\\lint'],
    ['a document on a Windows path', '%USERPROFILE%\\notes.txt', 'windowsProgram', '%USERPROFILE%\\notes.txt'],
    ['a listed Windows program', 'notepad $(FULL_CURRENT_PATH)', 'windowsProgram', 'notepad'],
    ['explorer.exe', 'explorer.exe $(CURRENT_DIRECTORY)', 'windowsProgram', 'explorer.exe'],
  ])('does not support %s', (_name, line, reason, program) => {
    expect(adaptCommandLine(line, 'linux', presets('linux'))).toEqual({ kind: 'unsupported', reason, program });
  });

  it('hands an opened address to the program unchanged through a POSIX shell', () => {
    const address = "http://127.0.0.1/p?a='1'&b=$(touch marker)`id`$(SYS.HOME)\\n";
    const adapted = adaptCommandLine(`"${address}"`, 'linux', presets('linux'));
    if (adapted.kind !== 'command') throw new Error('not adapted');
    const values = variableValues({
      path: "/tmp/it's $(x)",
      title: '',
      word: '',
      line: 1,
      column: 1,
      lineText: '',
      appDir: '',
      exePath: '',
    });
    const line = expandCommand(adapted.command.replace(/^xdg-open /, "printf '%s\\n' "), values, 'posix');
    const folder = mkdtempSync(join(tmpdir(), 'vl-npp-'));
    try {
      expect(execFileSync('/bin/sh', ['-c', line], { cwd: folder, encoding: 'utf8' })).toBe(`${address}\n`);
      expect(existsSync(join(folder, 'marker'))).toBe(false);
    } finally {
      rmSync(folder, { recursive: true, force: true });
    }

    // Each word reaches the program as Notepad++ would have handed it over, and none runs.
    const words = [
      '$(touch m1)',
      '`touch m2`',
      'a;touch m3',
      '"x|y&z"',
      '$(FULL_CURRENT_PATH)',
      '"$(FULL_CURRENT_PATH)"',
      "it's",
    ];
    const runs = adaptCommandLine(`printf %s\\n ${words.join(' ')}`, 'linux', presets('linux'));
    if (runs.kind !== 'command') throw new Error('not adapted');
    const runFolder = mkdtempSync(join(tmpdir(), 'vl-npp-'));
    try {
      const output = execFileSync('/bin/sh', ['-c', expandCommand(runs.command, values, 'posix')], {
        cwd: runFolder,
        encoding: 'utf8',
      });
      expect(output.split('\n')).toEqual([
        '$(touch',
        'm1)',
        '`touch',
        'm2`',
        'a;touch',
        'm3',
        'x|y&z',
        "/tmp/it's $(x)",
        "/tmp/it's $(x)",
        "it's",
        '',
      ]);
      expect(readdirSync(runFolder)).toEqual([]);
    } finally {
      rmSync(runFolder, { recursive: true, force: true });
    }

    const withFile = adaptCommandLine('file:///view?f=$(FULL_CURRENT_PATH)', 'linux', presets('linux'));
    if (withFile.kind !== 'command') throw new Error('not adapted');
    const expanded = expandCommand(withFile.command.replace(/^xdg-open /, "printf '%s\\n' "), values, 'posix');
    expect(execFileSync('/bin/sh', ['-c', expanded], { cwd: tmpdir(), encoding: 'utf8' })).toBe(
      "file:///view?f=/tmp/it's $(x)\n",
    );
  });
});

describe('importing Run commands', () => {
  it('saves adapted commands, keeps the capture flag and reports what cannot run', async () => {
    const { app, read, run } = await setup({ macros: false });
    // From a list without the default commands.
    for (const { name } of [...run!.store.list()]) await run!.store.remove(name);
    const service = app.service(RUN_COMMANDS)!;
    const input = (command: string) => ({
      ...emptyInput(),
      commands: [
        {
          name: 'Firefox',
          keys: { ctrl: true, alt: true, shift: true, key: 70 },
          command: 'firefox.exe "$(FULL_CURRENT_PATH)"',
        },
        { name: 'Build', keys: noKey, command },
        { name: 'Edit in Notepad++', keys: noKey, command: 'notepad++.exe "$(FULL_CURRENT_PATH)"' },
        { name: 'Make', keys: noKey, command: 'make.bat' },
      ],
    });
    let report = lists();
    await importRunCommands(app, input('python3 build.py "$(FULL_CURRENT_PATH)"'), { system: 'linux' }, report);
    expect(report.imported).toEqual([
      {
        text: 'Firefox',
        detail:
          'firefox "$(FULL_CURRENT_PATH)" — Adapted from the Notepad++ command line firefox.exe "$(FULL_CURRENT_PATH)". — Shortcut: Ctrl+Alt+Shift+F.',
      },
      { text: 'Build', detail: 'python3 build.py "$(FULL_CURRENT_PATH)"' },
    ]);
    expect(report.unsupported).toEqual([
      {
        text: 'Edit in Notepad++',
        detail:
          'It starts Notepad++ itself or a program in its folder (notepad++.exe). — notepad++.exe "$(FULL_CURRENT_PATH)"',
      },
      { text: 'Make', detail: 'make.bat is a Windows program. — make.bat' },
    ]);
    expect(JSON.parse((await read('nppimport.json'))!).runCommands.map((e: { name: string }) => e.name)).toEqual([
      'Firefox',
      'Build',
    ]);

    // The user turns on output capture; an updated import keeps it.
    await service.save({ ...service.get('Build')!, capture: true });
    report = lists();
    await importRunCommands(app, input('python3 build.py --all'), { system: 'linux' }, report);
    expect(service.get('Build')).toEqual({ name: 'Build', command: 'python3 build.py --all', capture: true });
    expect(service.get('Firefox')?.shortcut).toBe('Mod-Alt-Shift-f');
  });

  it('counts names that differ only in case as one: the built-in one stays, the own one is updated', async () => {
    const { app, run } = await setup({ macros: false });
    await run!.store.load();
    const service = app.service(RUN_COMMANDS)!;
    const builtIn = service.get('Get PHP Help')!;
    expect(builtIn.shortcut).toBe('Alt-F1');
    const alt = { ctrl: false, alt: true, shift: false };
    const input = (command: string, name: string) => ({
      ...emptyInput(),
      commands: [
        { name: 'Get PHP help', keys: { ...alt, key: 112 }, command: 'https://www.php.net/$(CURRENT_WORD)' },
        { name, keys: noKey, command },
      ],
    });
    let report = lists();
    await importRunCommands(app, input('make', 'Build'), { system: 'linux' }, report);
    expect(report.skipped).toEqual([
      {
        text: 'Get PHP help',
        detail: 'Fennimar+ already has “Get PHP Help”: names that differ only in case name one command.',
      },
    ]);
    expect(report.imported.map((line) => line.text)).toEqual(['Build']);

    // Importing again with other case and content updates the import's own command under its name.
    report = lists();
    await importRunCommands(app, input('make all', 'BUILD'), { system: 'linux' }, report);
    expect(report.imported.map((line) => line.text)).toEqual(['Build']);
    const names = service.list().map((c) => c.name);
    expect(names.filter((n) => /^get php help/i.test(n))).toEqual(['Get PHP Help']);
    expect(names.filter((n) => /^build/i.test(n))).toEqual(['Build']);
    expect(service.get('Build')?.command).toBe('make all');
    expect(service.get('Get PHP Help')).toEqual(builtIn);
    const altF1 = app.keybindings.all().filter((b) => b.key === 'Alt-F1');
    expect(altF1.map((b) => b.args)).toEqual([{ name: 'Get PHP Help' }]);
  });

  it('says so when the Run commands are not available', async () => {
    const { app } = await setup({ run: false });
    const report = lists();
    await importRunCommands(
      app,
      { ...emptyInput(), commands: [{ name: 'x', keys: noKey, command: 'ls' }] },
      { system: 'linux' },
      report,
    );
    expect(report.unsupported).toEqual([{ text: 'This part of Fennimar+ is not available.', detail: '' }]);
  });
});
