// The shipped plugins read as the host reads them: files listed without loading them, scripts,
// icons and READMEs loaded when asked, and all five accepted by the host as built-ins.
import { describe, expect, it, vi } from 'vitest';
import scripts from 'virtual:plugin-scripts';
import { MemoryBackend } from '../../../src/backend/memory/memory-backend';
import { App } from '../../../src/services/app';
import { registerPlugins } from '../../../src/features/plugins/register';
import { builtinPluginSources, BuiltinPluginSource } from '../../../src/features/plugins/builtin/sources';
import { mapStore } from '../../support/memory-store';
import { FakeWorkers } from '../support/fake-workers';
import { manifestText } from '../support/plugin-files';

describe('built-in plugin sources', () => {
  it('list the five shipped folders', () => {
    expect(builtinPluginSources().map((source) => [source.folder, source.builtin])).toEqual([
      ['hello', true],
      ['vl.converter', true],
      ['vl.json-tools', true],
      ['vl.mime-tools', true],
      ['vl.xml-tools', true],
    ]);
  });

  it('list shipped and on-demand files and read each kind', async () => {
    const hello = new BuiltinPluginSource('hello');
    const translations = /^locales\/(?!en\.json$)[\w-]+\.json$/;
    expect((await hello.files()).filter((file) => !translations.test(file))).toEqual([
      'icon.svg',
      'locales/en.json',
      'main.js',
      'plugin.json',
    ]);
    expect(JSON.parse(await hello.readText('plugin.json')).id).toBe('vantorel.hello');
    expect(await hello.readText('main.js')).toBe(await scripts.hello());
    expect(await hello.readText('icon.svg')).toMatch(/^<svg /);
    const json = new BuiltinPluginSource('vl.json-tools');
    expect(await json.files()).toContain('README.md');
    expect(await json.readText('README.md')).toMatch(/^# JSON Tools/);
  });

  it('name every shipped translation in their manifests, so the host reads it', async () => {
    for (const source of builtinPluginSources()) {
      const files = (await source.files()).filter((file) => /^locales\/[\w-]+\.json$/.test(file));
      const manifest = JSON.parse(await source.readText('plugin.json')) as {
        contributes: { locales: Record<string, string> };
      };
      const named = Object.entries(manifest.contributes.locales).map(([language, file]) => [language, file]);
      expect(named, source.folder).toEqual(files.map((file) => [/([\w-]+)\.json$/.exec(file)![1], file]));
    }
  });

  it('give bytes as UTF-8 and refuse a path that is not there', async () => {
    const converter = new BuiltinPluginSource('vl.converter');
    const bytes = await converter.readBytes('locales/en.json');
    expect(new TextDecoder().decode(bytes)).toBe(await converter.readText('locales/en.json'));
    expect(bytes.length).toBeGreaterThan((await converter.readText('locales/en.json')).length);
    await expect(converter.readText('README.txt')).rejects.toThrow('vl.converter: no file README.txt');
    await expect(converter.readText('../hello/plugin.json')).rejects.toThrow(
      'vl.converter: no file ../hello/plugin.json',
    );
  });
});

describe('the host with the built-in plugins', () => {
  async function loaded(installed: Record<string, string> = {}) {
    const backend = new MemoryBackend({ store: mapStore() });
    for (const [path, text] of Object.entries(installed)) await backend.configWrite(`plugins/${path}`, text);
    const app = new App(backend, { ...(await backend.bootstrap()), platform: 'linux' });
    vi.spyOn(app.notifications, 'show').mockImplementation(() => 1);
    const host = await registerPlugins(app, {
      builtinSources: builtinPluginSources(),
      workers: new FakeWorkers(),
      requests: vi.fn(async () => undefined),
    }).host();
    await host.load();
    return { app, host };
  }

  it('load all five without a problem and register their commands and settings', async () => {
    const { app, host } = await loaded();
    const records = host
      .list()
      .filter((record) => record.builtin)
      .sort((a, b) => a.id.localeCompare(b.id));
    expect(records.map((record) => [record.id, record.problems])).toEqual([
      ['vantorel.hello', []],
      ['vl.converter', []],
      ['vl.json-tools', []],
      ['vl.mime-tools', []],
      ['vl.xml-tools', []],
    ]);
    expect(app.commands.get('vantorel.hello.sayHello')).toBeDefined();
    expect(app.commands.get('vl.json-tools.format')).toBeDefined();
    expect(app.settings.getDefault('vantorel.hello.greeting')).toBe('Hello, Fennimar+!');
  });

  it('make an installed plugin that claims a built-in id the duplicate', async () => {
    const { host } = await loaded({ 'vl.converter/plugin.json': manifestText('vl.converter') });
    const ids = host.list().map((record) => record.id);
    expect(ids.filter((id) => id === 'vl.converter')).toHaveLength(1);
    expect(host.get('vl.converter')?.builtin).toBe(true);
    const duplicate = host.list().find((record) => !record.builtin && record.source.folder === 'vl.converter');
    expect(duplicate?.problems.map((problem) => problem.key)).toContain('plugins:problem.duplicate');
  });
});
