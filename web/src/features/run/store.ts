// Saved run commands and their file "runCommands.json": lenient reading, the default commands
// for a fresh configuration, and a full rewrite after every change.
import { Emitter } from '../../base/events';
import { canonicalKey, type KeyOs } from '../../services/keybindings/keys';

export const RUN_COMMANDS_FILE = 'runCommands.json';
export const MAX_NAME = 100;

/** The problem of a typed name as a text key, or null. */
export function nameProblemKey(name: string): string | null {
  const trimmed = name.trim();
  if (!trimmed) return 'run:save.error.empty';
  if (trimmed.length > MAX_NAME) return 'run:save.error.tooLong';
  return null;
}

export interface SavedCommand {
  name: string;
  command: string;
  shortcut?: string;
  capture?: true;
}

export interface StoreBackend {
  configRead(name: string): Promise<string | null>;
  configWrite(name: string, data: string): Promise<void>;
}

const nonBlank = (v: unknown): v is string => typeof v === 'string' && v.trim() !== '';

/** The commands of a file's text, or null when the text is not a valid file. */
export function parseRunCommands(text: string, os: KeyOs): SavedCommand[] | null {
  let data: unknown;
  try {
    data = JSON.parse(text);
  } catch {
    return null;
  }
  const list = Array.isArray(data)
    ? data
    : data && typeof data === 'object' && Array.isArray((data as { commands?: unknown }).commands)
      ? (data as { commands: unknown[] }).commands
      : null;
  if (list === null) return null;
  const byName = new Map<string, SavedCommand>();
  for (const value of list) {
    if (!value || typeof value !== 'object' || Array.isArray(value)) continue;
    const entry = value as Record<string, unknown>;
    if (!nonBlank(entry.name) || !nonBlank(entry.command)) continue;
    const saved: SavedCommand = { name: entry.name.trim(), command: entry.command };
    if (nonBlank(entry.shortcut) && canonicalKey(entry.shortcut, os) !== null) saved.shortcut = entry.shortcut;
    if (entry.capture === true) saved.capture = true;
    byName.delete(saved.name);
    byName.set(saved.name, saved);
  }
  return [...byName.values()];
}

/** The file's text: keys in a fixed order, optional ones only when set. */
export function formatRunCommands(commands: readonly SavedCommand[]): string {
  const entries = commands.map((c) => ({
    name: c.name,
    command: c.command,
    ...(c.shortcut ? { shortcut: c.shortcut } : {}),
    ...(c.capture ? { capture: true } : {}),
  }));
  return `${JSON.stringify({ version: 1, commands: entries }, null, 2)}\n`;
}

const FILE = '"$(FULL_CURRENT_PATH)"';
const WORD = '$(CURRENT_WORD)';

/** The commands a configuration without "runCommands.json" starts with. */
export function defaultRunCommands(os: string, nameOf: (key: string) => string): SavedCommand[] {
  const opener = os === 'macos' ? 'open' : os === 'windows' ? 'start ""' : 'xdg-open';
  const browsers: Array<[key: string, program: string, shortcut: string]> =
    os === 'macos'
      ? [
          ['firefox', 'open -a "Firefox"', 'Mod-Alt-Shift-x'],
          ['chrome', 'open -a "Google Chrome"', 'Mod-Alt-Shift-r'],
          ['edge', 'open -a "Microsoft Edge"', 'Mod-Alt-Shift-e'],
          ['safari', 'open -a "Safari"', 'Mod-Alt-Shift-a'],
        ]
      : (
          [
            ['firefox', 'firefox', 'Mod-Alt-Shift-x'],
            ['chrome', os === 'windows' ? 'chrome' : 'google-chrome', 'Mod-Alt-Shift-r'],
            ['edge', os === 'windows' ? 'msedge' : 'microsoft-edge', 'Mod-Alt-Shift-e'],
          ] as Array<[string, string, string]>
        ).map(([key, program, shortcut]) => [key, os === 'windows' ? `${opener} ${program}` : program, shortcut]);
  const web = (key: string, address: string, shortcut: string): SavedCommand => ({
    name: nameOf(key),
    command: `${opener} "${address}"`,
    shortcut,
  });
  return [
    web('php', `https://www.php.net/${WORD}`, 'Alt-F1'),
    web('google', `https://www.google.com/search?q=${WORD}`, 'Alt-F2'),
    web('wikipedia', `https://en.wikipedia.org/wiki/Special:Search?search=${WORD}`, 'Alt-F3'),
    { name: nameOf('browser'), command: `${opener} ${FILE}` },
    ...browsers.map(([key, program, shortcut]) => ({ name: nameOf(key), command: `${program} ${FILE}`, shortcut })),
  ];
}

export class RunCommandStore {
  private commands: SavedCommand[] = [];
  private readonly changed = new Emitter<void>();
  readonly onDidChange = this.changed.event;

  constructor(
    private readonly config: StoreBackend,
    private readonly os: string,
    private readonly defaultName: (key: string) => string,
  ) {}

  list(): readonly SavedCommand[] {
    return this.commands;
  }

  get(name: string): SavedCommand | undefined {
    return this.commands.find((c) => c.name === name);
  }

  async load(): Promise<void> {
    let text: string | null;
    try {
      text = await this.config.configRead(RUN_COMMANDS_FILE);
    } catch (error) {
      console.error('[vantorel] could not read runCommands.json', error);
      this.replace([]);
      return;
    }
    if (text === null) {
      this.replace(defaultRunCommands(this.os, this.defaultName));
      try {
        await this.commit();
      } catch (error) {
        console.error('[vantorel] could not write runCommands.json', error);
      }
      return;
    }
    const parsed = parseRunCommands(text, this.os as KeyOs);
    if (parsed === null) console.error('[vantorel] runCommands.json is invalid; it is replaced on the next save');
    this.replace(parsed ?? []);
  }

  /** Adds the command, or replaces the one of the same name in place. */
  async save(entry: SavedCommand): Promise<void> {
    const saved: SavedCommand = { ...entry, name: entry.name.trim() };
    const at = this.commands.findIndex((c) => c.name === saved.name);
    this.replace(at >= 0 ? this.commands.map((c, i) => (i === at ? saved : c)) : [...this.commands, saved]);
    await this.commit();
  }

  async remove(name: string): Promise<boolean> {
    if (!this.get(name)) return false;
    this.replace(this.commands.filter((c) => c.name !== name));
    await this.commit();
    return true;
  }

  async rename(oldName: string, newName: string): Promise<boolean> {
    const name = newName.trim();
    if (!this.get(oldName) || !name) return false;
    if (name === oldName) return true;
    if (this.get(name)) return false;
    this.replace(this.commands.map((c) => (c.name === oldName ? { ...c, name } : c)));
    await this.commit();
    return true;
  }

  async setShortcut(name: string, shortcut: string | null | undefined): Promise<boolean> {
    if (!this.get(name)) return false;
    this.replace(
      this.commands.map((c) => {
        if (c.name !== name) return c;
        const { shortcut: _old, ...rest } = c;
        return shortcut ? { ...rest, shortcut } : rest;
      }),
    );
    await this.commit();
    return true;
  }

  /** Writes the whole list; a failure leaves the change in memory and is passed on. */
  async commit(): Promise<void> {
    await this.config.configWrite(RUN_COMMANDS_FILE, formatRunCommands(this.commands));
  }

  private replace(list: SavedCommand[]): void {
    this.commands = list;
    this.changed.fire();
  }
}
