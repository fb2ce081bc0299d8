// The browser preview's installed plugins: configuration entries "plugins/<id>/<path>", listed,
// read and removed as the back end does it.
import { beforeEach, describe, expect, it } from 'vitest';
import { MemoryBackend } from '../../../src/backend/memory/memory-backend';
import { mapStore } from '../../support/memory-store';

let backend: MemoryBackend;
beforeEach(async () => {
  backend = new MemoryBackend({ store: mapStore() });
  for (const [name, text] of Object.entries({
    'plugins/a-b/plugin.json': '{}',
    'plugins/ab/plugin.json': '{}',
    'plugins/ab/dist/main.js': 'main',
    'plugins/ab/README.md': 'read me',
    'plugins/ab/.git/HEAD': 'ref',
    'plugins/ab/.env': 'secret',
    'plugins/a.b/plugin.json': '{}',
    'plugins/Foo/plugin.json': '{}',
    'plugins/.staging/x/plugin.json': '{}',
    'plugins.json': '{}',
  }))
    await backend.configWrite(name, text);
  backend.writeConfigBinary('plugins/ab/icon.png', new Uint8Array([0x89, 0x50, 0x4e, 0x47]));
});

describe('installed plugins in the preview', () => {
  it('lists the plugin folders in byte order, skipping names that are no plugin id', async () => {
    expect(await backend.pluginsList()).toEqual(['a-b', 'a.b', 'ab']);
    expect(await backend.pluginsFolderPath()).toBe('/config/plugins');
  });

  it("lists a plugin's files sorted, without hidden names, and reads text and binary files", async () => {
    expect(await backend.pluginFiles('ab')).toEqual([
      { path: 'README.md', size: 7 },
      { path: 'dist/main.js', size: 4 },
      { path: 'icon.png', size: 4 },
      { path: 'plugin.json', size: 2 },
    ]);
    expect(new TextDecoder().decode(await backend.pluginReadFile('ab', 'dist/main.js'))).toBe('main');
    expect([...(await backend.pluginReadFile('ab', 'icon.png'))]).toEqual([0x89, 0x50, 0x4e, 0x47]);
  });

  it.each([
    ['files', () => backend.pluginFiles('A1'), 'invalidInput', 'invalid plugin id: A1'],
    ['files', () => backend.pluginFiles('zz'), 'notFound', 'plugin zz is not installed'],
    ['read', () => backend.pluginReadFile('ab', 'a\\b'), 'invalidInput', 'invalid plugin file path: a\\b'],
    [
      'read',
      () => backend.pluginReadFile('ab', '../a-b/plugin.json'),
      'invalidInput',
      'invalid config name: plugins/ab/../a-b/plugin.json',
    ],
    ['read', () => backend.pluginReadFile('ab', 'dist'), 'isDirectory', 'is a folder'],
    ['read', () => backend.pluginReadFile('ab', 'none.js'), 'notFound', 'No such file or directory'],
    ['remove', () => backend.pluginRemove('a..b'), 'invalidInput', 'invalid plugin id: a..b'],
  ])('%s refuses %#', async (_what, call, code, message) => {
    await expect(call()).rejects.toMatchObject({ code, message });
  });

  it('removes a plugin with all its files, and an absent one without complaint', async () => {
    expect(await backend.pluginRemove('ab')).toBeNull();
    expect(await backend.pluginsList()).toEqual(['a-b', 'a.b']);
    await expect(backend.pluginFiles('ab')).rejects.toMatchObject({ code: 'notFound' });
    expect(await backend.pluginRemove('ab')).toBeNull();
  });

  it('refuses a plugin of more than 4000 files', async () => {
    for (let i = 0; i < 4000; i++) await backend.configWrite(`plugins/big/f${i}.txt`, '');
    expect(await backend.pluginFiles('big')).toHaveLength(4000);
    await backend.configWrite('plugins/big/one-more.txt', '');
    await expect(backend.pluginFiles('big')).rejects.toMatchObject({
      code: 'tooLarge',
      message: 'a plugin may hold at most 4000 files',
    });
  });
});
