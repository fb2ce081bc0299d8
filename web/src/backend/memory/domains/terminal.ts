// Terminal sessions in the fake terminal.
import { FakeTerminal, type RecordedTerminal, type TerminalConfig } from '../fake-terminal';
import { domainObject, type MemoryContext } from './context';
import type * as T from '../../types';

export type MemoryTerminal = ReturnType<typeof memoryTerminal>;

export function memoryTerminal({ fs, record }: MemoryContext) {
  const terminal = new FakeTerminal(fs, '/home/user');
  return domainObject<T.TerminalBackend>()({
    ptySpawn(id: string, request: T.PtySpawnRequest, onEvent: (event: T.TerminalEvent) => void) {
      record('ptySpawn', id, request);
      return terminal.spawn(id, request, onEvent);
    },
    ptyAck() {},
    ptyWrite(id: string, data: string) {
      return terminal.write(id, data);
    },
    ptyResize(id: string, cols: number, rows: number) {
      return terminal.resize(id, cols, rows);
    },
    async ptyKill(id: string) {
      record('ptyKill', id);
      terminal.kill(id);
    },
    async findProgram(program: string) {
      return terminal.findProgram(program);
    },

    // ---- test hooks ----

    /** The programs the fake terminal runs and finds. */
    configureTerminal(config: Partial<TerminalConfig>): void {
      terminal.configure(config);
    },
    /** The sessions started in the fake terminal, oldest first. */
    get terminals(): readonly RecordedTerminal[] {
      return terminal.terminals;
    },
  });
}
