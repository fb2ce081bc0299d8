// Terminal sessions on a pseudo-terminal; output is acknowledged so the back end can pace it.
import type { JsonObject } from './common';

export type TerminalExit = {
  type: 'exit';
  code: number | null;
  /** The signal's description, when one ended the session. */
  signal?: string;
};

/** "exit" is the last event of every session. */
export type TerminalEvent = { type: 'data'; data: string } | TerminalExit;

export interface TerminalBackend {
  ptySpawn(id: string, request: JsonObject, onEvent: (event: TerminalEvent) => void): Promise<void>;
  ptyAck(id: string, count: number): void;
  ptyWrite(id: string, data: string): Promise<void>;
  ptyResize(id: string, cols: number, rows: number): Promise<void>;
  ptyKill(id: string): Promise<void>;
  findProgram(program: string): Promise<unknown>;
}
