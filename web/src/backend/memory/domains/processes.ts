// Captured runs in the fake shell.
import { FakeShell, type RecordedProcess } from '../fake-shell';
import { domainObject, type MemoryContext } from './context';
import type * as T from '../../types';

export type MemoryProcesses = ReturnType<typeof memoryProcesses>;

export function memoryProcesses({ fs, record }: MemoryContext) {
  const shell = new FakeShell(fs, '/home/user');
  return domainObject<T.ProcessesBackend>()({
    async runProcess(id: string, request: T.JsonObject, onEvent: (event: T.ProcessEvent) => void) {
      record('runProcess', id, request);
      await shell.run(id, request, onEvent);
    },
    async killProcess(id: string) {
      record('killProcess', id);
      shell.kill(id);
    },

    // ---- test hooks ----

    /** The runs started through the fake shell, oldest first. */
    get processes(): readonly RecordedProcess[] {
      return shell.processes;
    },
  });
}
