// Every back-end command the page knows, joined from the domains' tables. The desktop caller
// is typed by it, and the build writes it out (scripts/command-tables.mjs) for the back end's
// test that compares it with the commands the C++ side binds.
import type { ArgsOf, CommandSpec, EventOf, ReplyOf } from './contract';
import { clipboardCommands } from './domains/clipboard';
import { compareCommands } from './domains/compare';
import { configCommands } from './domains/config';
import { documentsCommands } from './domains/documents';
import { filesCommands } from './domains/files';
import { gitCommands } from './domains/git';
import { hexCommands } from './domains/hex';
import { httpCommands } from './domains/http';
import { largeFilesCommands } from './domains/largefiles';
import { logsCommands } from './domains/logs';
import { pluginsCommands } from './domains/plugins';
import { previewsCommands } from './domains/previews';
import { processesCommands } from './domains/processes';
import { remoteCommands } from './domains/remote';
import { searchCommands } from './domains/search';
import { terminalCommands } from './domains/terminal';
import { watchCommands } from './domains/watch';
import { windowCommands } from './domains/window';

/** Each domain's table by the domain's name; a command name belongs to one domain only. */
export const DOMAIN_COMMANDS = {
  window: windowCommands,
  config: configCommands,
  documents: documentsCommands,
  clipboard: clipboardCommands,
  files: filesCommands,
  watch: watchCommands,
  search: searchCommands,
  largefiles: largeFilesCommands,
  hex: hexCommands,
  processes: processesCommands,
  terminal: terminalCommands,
  http: httpCommands,
  git: gitCommands,
  logs: logsCommands,
  compare: compareCommands,
  previews: previewsCommands,
  remote: remoteCommands,
  plugins: pluginsCommands,
};

type Domains = typeof DOMAIN_COMMANDS;
type UnionToIntersection<U> = (U extends unknown ? (u: U) => void : never) extends (i: infer I) => void ? I : never;
export type Commands = UnionToIntersection<Domains[keyof Domains]>;
export type CommandName = keyof Commands & string;

export const COMMANDS: Commands = Object.assign({}, ...Object.values(DOMAIN_COMMANDS));

/** Commands that send JSON arguments, and those that send a byte body with a header record. */
export type JsonCommand = { [N in CommandName]: Commands[N] extends { body: true } ? never : N }[CommandName];
export type BodyCommand = Exclude<CommandName, JsonCommand>;

export type Args<N extends CommandName> = ArgsOf<Commands[N]>;
export type Reply<N extends CommandName> = ReplyOf<Commands[N]>;
export type Event<N extends CommandName> = EventOf<Commands[N]>;

export function commandSpec(name: CommandName): CommandSpec {
  return COMMANDS[name] as CommandSpec;
}
