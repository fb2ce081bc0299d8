import { describe, expect, it } from 'vitest';
import { App } from '../../src/services/app';
import { MemoryBackend } from '../../src/backend/memory/memory-backend';
import { conflictNames } from '../../src/services/keybindings/shortcut-conflicts';
import { registerShortcutMapperTab } from '../../src/services/keybindings/mapper-tabs';
import { mapStore } from '../support/memory-store';

describe('the names of the bindings a key would conflict with', () => {
  it('names a saved macro or Run command by its name and any other command by its title', async () => {
    const backend = new MemoryBackend({ store: mapStore() });
    const app = new App(backend, await backend.bootstrap());
    app.commands.registerAll([
      { id: 'doc.reload', title: 'Reload', keys: [{ key: 'F5' }], run: () => true },
      { id: 'run.command', title: 'Run Command', palette: false, run: () => true },
    ]);
    app.keybindings.setExtraBindings('macros', [{ key: 'F5', command: 'macro.run', args: { name: 'm1' } }]);
    app.keybindings.setExtraBindings('run', [
      { key: 'f5', command: 'run.command', args: { name: 'build' } },
      { key: 'F5', command: 'run.command', args: { name: 'build' } },
    ]);
    const tab = registerShortcutMapperTab({
      id: 'run',
      command: 'run.command',
      category: () => 'Run',
      list: () => [{ name: 'build', shortcut: 'F5' }],
      setShortcut: () => {},
      remove: () => {},
      nameProblem: () => undefined,
      onDidChange: () => ({ dispose() {} }),
    });
    try {
      expect(conflictNames(app, 'F5', { command: 'macro.run', args: { name: 'm2' } })).toEqual([
        'Reload',
        'm1',
        'build',
      ]);
      // The row's own binding is no conflict; the same binding twice is named once.
      expect(conflictNames(app, 'f5', { command: 'run.command', args: { name: 'build' } })).toEqual(['Reload', 'm1']);
      expect(conflictNames(app, 'F6', { command: 'doc.reload' })).toEqual([]);
    } finally {
      tab.dispose();
    }
  });
});
