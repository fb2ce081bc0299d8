// Notepad++ Run commands (Windows command lines) into Run commands for the current system.
import type { App } from '../../services/app';
import { RUN_COMMANDS, RUN_VARIABLES, type RunCommandPreset } from '../../services/points/run-commands';
import { itemShortcut, messageOf, shortcutTexts, skippedNameText, t } from './common';
import { chooseName, Ownership, readRecord, updateRecord } from './record';
import type { NppImportOptions, NppShortcutsInput, ReportLists } from './types';
import { CONFIG } from '../../services/backend-domains';

const EXECUTABLE = new Set(['exe', 'bat', 'cmd', 'com', 'vbs', 'msc']);
const SCRIPT = new Set(['sh', 'bash', 'zsh', 'py', 'pyw', 'pl', 'rb', 'ps1', 'php', 'lua', 'tcl', 'js', 'mjs']);
const WINDOWS_PROGRAMS = new Set([
  'iexplore',
  'explorer',
  'outlook',
  'notepad',
  'mspaint',
  'wordpad',
  'write',
  'cmd',
  'winword',
  'excel',
]);
const STARTED_ON_WINDOWS = new Set(['iexplore', 'outlook', 'winword', 'excel', 'wordpad']);
const BROWSERS: Record<string, string> = { firefox: 'firefox', chrome: 'chrome', msedge: 'edge', safari: 'safari' };
// The variables of Notepad++'s Run dialog, which the Run menu fills in with quoting of its own;
// "$(SYS.NAME)" gives an environment variable.
const NPP_VARIABLES = new Set<string>(RUN_VARIABLES);
const VARIABLE_REFERENCE = /\$\((?:([A-Z_]+)|SYS\.[A-Za-z0-9_]+)\)/g;
// Words a POSIX shell reads as Notepad++ meant them: characters it takes literally, and
// double-quoted runs without "$", backquotes or backslashes. "=" would make a first word an
// assignment.
const LITERAL_PROGRAM = /^(?:[\p{L}\p{N}_\-+.,/:@%~*?[\]]|"[^"$`\\!]*")+$/u;
const LITERAL_ARGUMENT = /^(?:[\p{L}\p{N}_\-+.,/:@%=~*?[\]]|"[^"$`\\!]*")+$/u;

export type Adapted =
  | { kind: 'command'; command: string }
  | { kind: 'unsupported'; reason: 'nppItself' | 'noBrowser' | 'windowsProgram'; program: string };

const baseName = (path: string) => path.slice(Math.max(path.lastIndexOf('/'), path.lastIndexOf('\\')) + 1);
const withoutExe = (name: string) => name.toLowerCase().replace(/\.exe$/, '');
const isWindowsPath = (path: string) => /^[A-Za-z]:|^\\\\|%[A-Za-z_][A-Za-z0-9_]*%/.test(path);
const isAddress = (text: string) => /^(https?|ftp|file|mailto):/i.test(text);

/**
 * A POSIX shell word that hands `value` over unchanged: single quotes, a quote as '\''. The Run
 * menu's own variables ("$(NAME)") stay whole so that the Run menu substitutes them with its own
 * quoting; any other "$(" is split so that nothing downstream reads it as a variable.
 */
export function posixQuoted(value: string): string {
  let out = "'";
  for (let i = 0; i < value.length; i++) {
    const c = value[i];
    if (c === "'") out += "'\\''";
    else if (c === '$' && value[i + 1] === '(') {
      const variable = /^\$\([A-Z_]+\)/.exec(value.slice(i));
      if (variable) {
        out += variable[0];
        i += variable[0].length - 1;
      } else out += "$''";
    } else out += c;
  }
  return `${out}'`;
}

function literalInShell(word: string, program: boolean): boolean {
  const masked = word.replace(VARIABLE_REFERENCE, (reference, name?: string) =>
    name === undefined || NPP_VARIABLES.has(name) ? 'v' : reference,
  );
  return (program ? LITERAL_PROGRAM : LITERAL_ARGUMENT).test(masked);
}

/**
 * A Notepad++ command line for a POSIX shell. Notepad++ starts the program itself and hands the
 * rest over untouched, so "$(", backquotes, ";", "|" or "&" never ran as shell code there: every
 * word the shell would read otherwise (words split at blanks outside double quotes, as Notepad++
 * and Windows programs split them) goes over in single quotes; the others stay as written.
 */
function shellLiteral(line: string): string {
  let out = '';
  let word = '';
  let inQuotes = false;
  let first = true;
  const endWord = () => {
    if (!word) return;
    out += literalInShell(word, first) ? word : posixQuoted(word.replace(/"/g, ''));
    word = '';
    first = false;
  };
  for (const c of line) {
    if (!inQuotes && (c === ' ' || c === '\t')) {
      endWord();
      out += c;
      continue;
    }
    if (c === '"') inQuotes = !inQuotes;
    word += c;
  }
  endWord();
  return out;
}

function openCommand(argument: string, system: string): string {
  const bare = argument.replace(/"/g, '');
  if (system === 'windows') return `start "" "${bare}"`;
  return `${system === 'macos' ? 'open' : 'xdg-open'} ${posixQuoted(bare)}`;
}

/** The Notepad++ command line adapted to the system, or why it cannot run there. */
export function adaptCommandLine(line: string, system: string, presets: readonly RunCommandPreset[]): Adapted {
  const text = line.trim();
  const quoted = /^"([^"]*)"?(.*)$/s.exec(text);
  // An address takes no arguments: one with blanks in it is opened whole, as its quoted form is.
  const program = quoted ? quoted[1] : isAddress(text) ? text : text.split(/\s+/)[0];
  const rest = (quoted ? quoted[2] : text.slice(program.length)).trim();
  const name = baseName(program);
  const windows = system === 'windows';

  if (/notepad\+\+\.exe/i.test(text) || /\$\(\s*(NPP_DIRECTORY|NPP_FULL_FILE_PATH)\s*\)/.test(text))
    return { kind: 'unsupported', reason: 'nppItself', program };
  if (!rest) {
    if (isAddress(program) || /^(\$\(\s*[A-Z_][A-Z0-9_.]*\s*\))+$/.test(program))
      return { kind: 'command', command: openCommand(program, system) };
    const extension = /\.([A-Za-z0-9]{1,8})$/.exec(name)?.[1]?.toLowerCase();
    if (extension && !EXECUTABLE.has(extension) && !SCRIPT.has(extension)) {
      if (!windows && isWindowsPath(program)) return { kind: 'unsupported', reason: 'windowsProgram', program };
      return { kind: 'command', command: openCommand(program, system) };
    }
  }
  const browser = BROWSERS[withoutExe(name)];
  if (browser && /^("\$\(FULL_CURRENT_PATH\)"|\$\(FULL_CURRENT_PATH\))$/.test(rest)) {
    const preset = presets.find((p) => p.key === browser);
    return preset
      ? { kind: 'command', command: preset.command }
      : { kind: 'unsupported', reason: 'noBrowser', program };
  }
  const bareProgram = !/[\\/]/.test(program);
  if (windows) {
    if (bareProgram && STARTED_ON_WINDOWS.has(withoutExe(name)))
      return { kind: 'command', command: `start "" ${text}` };
    return { kind: 'command', command: text };
  }
  const extension = /\.([A-Za-z0-9]+)$/.exec(name)?.[1]?.toLowerCase();
  if (
    isWindowsPath(program) ||
    (extension !== undefined && EXECUTABLE.has(extension)) ||
    WINDOWS_PROGRAMS.has(withoutExe(name))
  )
    return { kind: 'unsupported', reason: 'windowsProgram', program };
  return { kind: 'command', command: shellLiteral(text) };
}

/** Converts the Run commands and saves them beside the user's own, updating what an earlier import made. */
export async function importRunCommands(
  app: App,
  input: NppShortcutsInput,
  options: NppImportOptions,
  lists: ReportLists,
): Promise<void> {
  const service = await app.serviceIfOffered(RUN_COMMANDS);
  if (!service) {
    lists.unsupported.push({ text: t(app, 'notAvailable'), detail: '' });
    return;
  }
  const existing = () => service.list().map((c) => ({ name: c.name, content: c.command }));
  const record = await readRecord(app.service(CONFIG));
  const ownership = new Ownership(record.runCommands, existing);
  const presets = service.presets(options.system);

  for (const entry of input.commands) {
    const name = entry.name.trim();
    const adapted = adaptCommandLine(entry.command, options.system, presets);
    if (adapted.kind === 'unsupported') {
      lists.unsupported.push({
        text: name,
        detail: `${t(app, `run.${adapted.reason}`, { program: adapted.program })} — ${entry.command}`,
      });
      continue;
    }
    const { command } = adapted;
    const choice = chooseName(name, command, ownership, existing());
    if (choice.kind !== 'use') {
      lists.skipped.push({
        text: name,
        detail: skippedNameText(app, choice, name),
      });
      continue;
    }
    const { shortcut, note } = itemShortcut(app, entry.keys, options);
    const row = { command: 'run.command', args: { name: choice.name } };
    const details = [
      command,
      ...(command !== entry.command ? [t(app, 'run.adapted', { command: entry.command })] : []),
      ...shortcutTexts(app, shortcut, row),
      ...(note ? [note] : []),
      ...(choice.renamed ? [t(app, 'renamed', { name: name.slice(0, 100) })] : []),
    ];
    const capture = service.get(choice.name)?.capture;
    try {
      await service.save({
        name: choice.name,
        command,
        ...(shortcut ? { shortcut } : {}),
        ...(capture ? { capture } : {}),
      });
    } catch (error) {
      lists.skipped.push({ text: name, detail: t(app, 'saveFailed', { message: messageOf(error) }) });
      continue;
    }
    ownership.imported(choice.name, command);
    lists.imported.push({ text: choice.name, detail: details.join(' — ') });
  }
  await updateRecord(app.service(CONFIG), record, 'runCommands', ownership.entries());
}
