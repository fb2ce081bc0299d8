import { App } from '../../src/services/app';
import { MemoryBackend } from '../../src/backend/memory/memory-backend';
import type { Command } from '../../src/services/commands/commands';
import { startSavedMacros } from '../../src/features/macros/saved-macros';
import { registerRun } from '../../src/features/run/register';
import { registerNppImport } from '../../src/features/nppimport/register';
import type { ReportLists } from '../../src/features/nppimport/types';
import { mapStore } from '../support/memory-store';

export const lists = (): ReportLists => ({ imported: [], skipped: [], unsupported: [] });

export const emptyInput = () => ({ internal: [], scintilla: [], macros: [], commands: [], pluginCommands: 0 });

/** An App on the in-memory back end with the given features and stand-in commands. */
export async function setup(
  options: { macros?: boolean; run?: boolean; commands?: Array<Partial<Command> & { id: string }> } = {},
) {
  const backend = new MemoryBackend({ store: mapStore() });
  const app = new App(backend, { ...(await backend.bootstrap()), platform: 'linux' });
  registerNppImport(app);
  if (options.macros !== false) startSavedMacros(app);
  const run = options.run !== false ? registerRun(app) : undefined;
  await run?.loaded;
  app.commands.registerAll((options.commands ?? []).map((c) => ({ title: c.id, run: () => true, ...c }) as Command));
  const writes: string[] = [];
  const write = backend.configWrite.bind(backend);
  backend.configWrite = async (name: string, text: string) => {
    writes.push(name);
    return write(name, text);
  };
  const read = async (name: string) => backend.configRead(name);
  return { app, backend, run, writes, read };
}
