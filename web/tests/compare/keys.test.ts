// @vitest-environment jsdom
// The keys of the compare commands and of the column editor, which share Ctrl+Alt+C between them:
// each keeps its own key on each system, and no other command takes it.
import { describe, expect, it } from 'vitest';
import { MemoryBackend } from '../../src/backend/memory/memory-backend';
import { App } from '../../src/services/app';
import { orderedRegistrations } from '../../src/registrations';
import { extensionsStarted } from '../../src/services/extensions/registry';
import { remoteCodeLoaded } from '../support/settle';

async function fullApp(platform: 'linux' | 'macos'): Promise<App> {
  const backend = new MemoryBackend();
  const app = new App(backend, { ...(await backend.bootstrap()), platform });
  await app.use(...orderedRegistrations());
  await extensionsStarted(app);
  await remoteCodeLoaded();
  return app;
}

// Command, its keys on Linux, its keys on macOS.
const KEYS: ReadonlyArray<[string, string[], string[]]> = [
  ['compare.compare', ['Ctrl-Alt-c'], ['Alt-Meta-c']],
  ['compare.lastSave', ['Ctrl-Alt-d'], ['Ctrl-Alt-d']],
  ['compare.clipboard', ['Ctrl-Alt-v'], ['Ctrl-Alt-v']],
  ['compare.selections', ['Ctrl-Alt-n'], ['Alt-Meta-n']],
  ['compare.clear', ['Ctrl-Alt-x'], ['Alt-Meta-x']],
  ['compare.first', ['Alt-Home'], ['Alt-Home']],
  ['compare.previous', ['Alt-PageUp'], ['Alt-PageUp']],
  ['compare.next', ['Alt-PageDown'], ['Alt-PageDown']],
  ['compare.last', ['Alt-End'], ['Alt-End']],
  ['edit.columnEditor', ['Alt-c'], ['Ctrl-Alt-c']],
  ['edit.columnSelectUp', ['Alt-Shift-ArrowUp'], ['Ctrl-Alt-Shift-ArrowUp']],
  ['edit.columnSelectDown', ['Alt-Shift-ArrowDown'], ['Ctrl-Alt-Shift-ArrowDown']],
  ['edit.columnSelectLeft', ['Alt-Shift-ArrowLeft'], ['Ctrl-Alt-Shift-ArrowLeft']],
  ['edit.columnSelectRight', ['Alt-Shift-ArrowRight'], ['Ctrl-Alt-Shift-ArrowRight']],
  ['edit.columnSelectPageUp', ['Alt-Shift-PageUp'], ['Ctrl-Alt-Shift-PageUp']],
  ['edit.columnSelectPageDown', ['Alt-Shift-PageDown'], ['Ctrl-Alt-Shift-PageDown']],
  ['edit.columnSelectHome', ['Alt-Shift-Home'], ['Ctrl-Alt-Shift-Home']],
  ['edit.columnSelectEnd', ['Alt-Shift-End'], ['Ctrl-Alt-Shift-End']],
];

describe('compare and column editor keys', () => {
  it.each([
    ['linux', 1],
    ['macos', 2],
  ] as const)('give each command its own key on %s, taken by no other command', async (platform, column) => {
    const app = await fullApp(platform);
    const keys = KEYS.map((row) => [row[0], app.keybindings.keysFor(row[0]).map((b) => b.key)]);
    expect(keys).toEqual(KEYS.map((row) => [row[0], row[column]]));
    const conflicts = app.keybindings.conflicts();
    const clashes = KEYS.flatMap((row) => row[column]).filter((key) => conflicts.has(key));
    expect(clashes.map((key) => [key, conflicts.get(key)!.map((b) => b.command)])).toEqual([]);
  });

  it('runs the compare, not the column editor, on Ctrl+Alt+C under Linux', async () => {
    const app = await fullApp('linux');
    const bound = app.keybindings.all().filter((b) => b.key === 'Ctrl-Alt-c');
    expect(bound.map((b) => b.command)).toEqual(['compare.compare']);
  });
});
