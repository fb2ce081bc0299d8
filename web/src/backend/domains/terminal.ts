// Terminal sessions on a pseudo-terminal; output is acknowledged so the back end can pace it.
import { arg, command, replying, shape, type TypeOf } from '../contract';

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

export type TerminalExit = {
  type: 'exit';
  code: number | null;
  /** The signal's description, when one ended the session. */
  signal?: string;
};

/** "exit" is the last event of every session. */
export type TerminalEvent = { type: 'data'; data: string } | TerminalExit;

/** Where a program was found: `path` null when nowhere; `loginPathSearched` when the login shell's PATH was tried too. */
export type ProgramLookup = {
  path: string | null;
  loginPathSearched: boolean;
};

export interface TerminalBackend {
  ptySpawn(id: string, request: PtySpawnRequest, onEvent: (event: TerminalEvent) => void): Promise<void>;
  ptyAck(id: string, count: number): void;
  ptyWrite(id: string, data: string): Promise<void>;
  ptyResize(id: string, cols: number, rows: number): Promise<void>;
  ptyKill(id: string): Promise<void>;
  findProgram(program: string): Promise<ProgramLookup>;
}

export const terminalCommands = {
  pty_spawn: command<null, TerminalEvent>()(
    { id: arg.string, request: arg.record(ptySpawnRequestShape), onEvent: arg.channel },
    { cancel: 'pty_kill' },
  ),
  pty_ack: replying(shape.null)({ id: arg.string, count: arg.u32 }),
  pty_write: replying(shape.null)({ id: arg.string, data: arg.string }),
  pty_resize: replying(shape.null)({ id: arg.string, cols: arg.u32, rows: arg.u32 }),
  pty_kill: replying(shape.null)({ id: arg.string }),
  pty_which: command<ProgramLookup>()({ program: arg.string }),
};
