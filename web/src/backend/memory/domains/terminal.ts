// Terminal sessions in the fake terminal.
import { FakeTerminal, type RecordedTerminal, type TerminalConfig } from '../fake-terminal';
import { MemoryProcesses } from './processes';
import type * as T from '../../types';

export class MemoryTerminal extends MemoryProcesses implements T.TerminalBackend {
  private readonly terminal = new FakeTerminal(this.fs, '/home/user');
  ptySpawn(id: string, request: T.JsonObject, onEvent: (event: T.TerminalEvent) => void) {
    this.record('ptySpawn', id, request);
    return this.terminal.spawn(id, request, onEvent);
  }
  ptyAck() {}
  ptyWrite(id: string, data: string) {
    return this.terminal.write(id, data);
  }
  ptyResize(id: string, cols: number, rows: number) {
    return this.terminal.resize(id, cols, rows);
  }
  async ptyKill(id: string) {
    this.record('ptyKill', id);
    this.terminal.kill(id);
  }
  async findProgram(program: string) {
    return this.terminal.findProgram(program);
  }

  // ---- test hooks ----

  /** The programs the fake terminal runs and finds. */
  configureTerminal(config: Partial<TerminalConfig>): void {
    this.terminal.configure(config);
  }
  /** The sessions started in the fake terminal, oldest first. */
  get terminals(): readonly RecordedTerminal[] {
    return this.terminal.terminals;
  }
}
