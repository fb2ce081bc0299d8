import { describe, expect, it } from 'vitest';
import { App } from '../../src/services/app';
import { MemoryBackend } from '../../src/backend/memory/memory-backend';
import { shortcutMapperTab } from '../../src/services/keybindings/mapper-tabs';
import { registerMacros } from '../../src/features/macros/register';
import { mapStore } from '../support/memory-store';

describe('the Shortcut Mapper tab of the saved macros', () => {
  it('gives a macro a shortcut, takes it away and deletes the macro, each written to macros.json', async () => {
    const backend = new MemoryBackend({ store: mapStore() });
    const steps = [{ type: 'text', text: 'x' }];
    await backend.configWrite(
      'macros.json',
      JSON.stringify({
        version: 1,
        macros: [
          { name: 'm1', steps },
          { name: 'm2', shortcut: 'F6', steps },
        ],
      }),
    );
    const app = new App(backend, await backend.bootstrap());
    await registerMacros(app).loaded;
    await app.start();
    const tab = shortcutMapperTab('macros')!;
    const saved = async () => JSON.parse((await backend.configRead('macros.json'))!).macros;
    const macroKeys = () =>
      app.keybindings
        .all()
        .filter((b) => b.command === 'macro.run')
        .map((b) => [b.key, (b.args as { name: string }).name]);

    expect(tab.list()).toEqual([{ name: 'm1' }, { name: 'm2', shortcut: 'F6' }]);
    expect(tab.rename).toBeUndefined();
    expect(tab.nameProblem(' ', 'm1')).toBe('Enter a name for the macro.');

    await tab.setShortcut('m1', 'Ctrl-Alt-y');
    expect(await saved()).toEqual([
      { name: 'm1', shortcut: 'Ctrl-Alt-y', steps },
      { name: 'm2', shortcut: 'F6', steps },
    ]);
    expect(macroKeys()).toEqual([
      ['Ctrl-Alt-y', 'm1'],
      ['F6', 'm2'],
    ]);

    await tab.setShortcut('m2', undefined);
    await tab.remove('m1');
    expect(await saved()).toEqual([{ name: 'm2', steps }]);
    expect(tab.list()).toEqual([{ name: 'm2' }]);
    expect(macroKeys()).toEqual([]);
  });
});
