// Captured runs in the fake shell.
import { FakeShell, type RecordedProcess } from '../fake-shell';
import { MemoryHex } from './hex';
import type * as T from '../../types';

export class MemoryProcesses extends MemoryHex implements T.ProcessesBackend {
  private readonly shell = new FakeShell(this.fs, '/home/user');
  async runProcess(id: string, request: T.JsonObject, onEvent: (event: T.ProcessEvent) => void) {
    this.record('runProcess', id, request);
    await this.shell.run(id, request, onEvent);
  }
  async killProcess(id: string) {
    this.record('killProcess', id);
    this.shell.kill(id);
  }

  // ---- test hooks ----

  /** The runs started through the fake shell, oldest first. */
  get processes(): readonly RecordedProcess[] {
    return this.shell.processes;
  }
}
