// Terminal sessions on a pseudo-terminal; output is acknowledged so the back end can pace it.
import { arg, replying, shape, type TypeOf } from '../contract';

/** A session: `command` run by `shell` (the user's own when absent), in a window of `cols` by `rows`. */
export const ptySpawnRequestShape = shape.record('PtySpawnRequest', {
  command: shape.optional(shape.nullable(shape.string)),
  args: shape.optional(shape.nullable(shape.array(shape.string))),
  cwd: shape.optional(shape.nullable(shape.string)),
  shell: shape.optional(shape.nullable(shape.string)),
  cols: shape.integer,
  rows: shape.integer,
  env: shape.optional(shape.map(shape.string)),
});
export type PtySpawnRequest = TypeOf<typeof ptySpawnRequestShape>;

export const terminalExitShape = shape.record('TerminalExit', {
  type: shape.literal('exit'),
  code: shape.nullable(shape.integer),
  /** The signal's description, when one ended the session. */
  signal: shape.optional(shape.string),
});
export type TerminalExit = TypeOf<typeof terminalExitShape>;

/** "exit" is the last event of every session. */
export const terminalEventShape = shape.variants(
  'TerminalEvent',
  shape.record('TerminalData', { type: shape.literal('data'), data: shape.string }),
  terminalExitShape,
);
export type TerminalEvent = TypeOf<typeof terminalEventShape>;

/** Where a program was found: `path` null when nowhere; `loginPathSearched` when the login shell's PATH was tried too. */
export const programLookupShape = shape.record('ProgramLookup', {
  path: shape.nullable(shape.string),
  loginPathSearched: shape.boolean,
});
export type ProgramLookup = TypeOf<typeof programLookupShape>;

export interface TerminalBackend {
  ptySpawn(id: string, request: PtySpawnRequest, onEvent: (event: TerminalEvent) => void): Promise<void>;
  ptyAck(id: string, count: number): void;
  ptyWrite(id: string, data: string): Promise<void>;
  ptyResize(id: string, cols: number, rows: number): Promise<void>;
  ptyKill(id: string): Promise<void>;
  findProgram(program: string): Promise<ProgramLookup>;
}

export const terminalCommands = {
  pty_spawn: replying(shape.null, terminalEventShape)(
    { id: arg.string, request: arg.record(ptySpawnRequestShape), onEvent: arg.channel },
    { cancel: 'pty_kill' },
  ),
  pty_ack: replying(shape.null)({ id: arg.string, count: arg.u32 }),
  pty_write: replying(shape.null)({ id: arg.string, data: arg.string }),
  pty_resize: replying(shape.null)({ id: arg.string, cols: arg.u32, rows: arg.u32 }),
  pty_kill: replying(shape.null)({ id: arg.string }),
  pty_which: replying(programLookupShape)({ program: arg.string }),
};
