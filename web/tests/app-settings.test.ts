// @vitest-environment jsdom
import { afterEach, describe, expect, it, vi } from 'vitest';
import { App, osFromNavigator } from '../src/services/app';
import { SettingsService } from '../src/services/settings';
import { MemoryBackend } from '../src/backend/memory/memory-backend';
import type { KeyValueStore } from '../src/backend/memory/storage';

function mapStore(): KeyValueStore {
  const map = new Map<string, string>();
  return {
    get: (k) => map.get(k) ?? null,
    set: (k, v) => void map.set(k, v),
    remove: (k) => void map.delete(k),
    keys: () => [...map.keys()],
  };
}

async function makeApp(settingsText?: string) {
  const backend = new MemoryBackend({ store: mapStore() });
  if (settingsText !== undefined) await backend.configWrite('settings.json', settingsText);
  const app = new App(backend, await backend.bootstrap());
  const warnings: string[] = [];
  app.showStickyWarning = (text) => warnings.push(text);
  await app.loadConfig();
  const writes = () => backend.calls.filter((c) => c.method === 'configWrite');
  return { app, backend, warnings, writes };
}

afterEach(() => vi.useRealTimers());

describe('settings service', () => {
  it('resolves user section > language default > user value > default', () => {
    const s = new SettingsService();
    s.registerDefaults({ 'editor.tabSize': 4 });
    expect(s.get('editor.tabSize', 'python')).toBe(4);
    s.set('editor.tabSize', 2);
    expect(s.get('editor.tabSize', 'python')).toBe(2);
    s.registerLanguageDefaults('python', { 'editor.tabSize': 8 });
    expect([s.get('editor.tabSize', 'python'), s.get('editor.tabSize')]).toEqual([8, 2]);
    s.setLanguageOverride('python', 'editor.tabSize', 3);
    expect(s.get('editor.tabSize', 'python')).toBe(3);
  });

  it('drops user values equal to the default and fires one change for many keys', () => {
    const s = new SettingsService();
    s.registerDefaults({ a: [1], b: true });
    const changes: string[][] = [];
    s.onDidChange((c) => changes.push(c.keys));
    s.setMany({ a: [2], b: false });
    s.setMany({ a: [1], b: false });
    expect(changes).toEqual([['a', 'b'], ['a']]);
    expect(s.isModified('a')).toBe(false);
    expect(s.serialize()).toBe('{\n  "b": false\n}\n');
  });

  it('announces the defaults of registrations run together once, and before an awaited one', async () => {
    const { app } = await makeApp();
    const changes: string[][] = [];
    app.settings.onDidChange((c) => changes.push(c.keys));
    const seen: unknown[] = [];
    await app.use(
      (a) => void a.settings.registerDefaults({ a: 1 }),
      (a) => {
        a.settings.registerDefaults({ b: 2 });
        a.settings.registerLanguageDefaults('python', { a: 3 });
        // A default is readable at once; only its announcement waits.
        seen.push(a.settings.get('a'), a.settings.get('a', 'python'));
      },
      async (a) => {
        await Promise.resolve();
        seen.push(changes.length);
        a.settings.registerDefaults({ c: 3 });
      },
      (a) => void a.settings.registerDefaults({ d: 4 }),
    );
    expect(seen).toEqual([1, 3, 1]);
    // What an awaited registration does after its first pause is announced as it happens.
    expect(changes).toEqual([['a', 'b'], ['c'], ['d']]);
    app.settings.registerDefaults({ e: 5 });
    expect(changes.at(-1)).toEqual(['e']);
  });

  it('announces held defaults only to the listeners that were there when they came', async () => {
    const { app } = await makeApp();
    const early: string[][] = [];
    const own: string[][] = [];
    app.settings.onDidChange((c) => early.push(c.keys));
    await app.use(
      (a) => void a.settings.registerDefaults({ before: 1 }),
      (a) => {
        // A feature that saves a file when its setting changes must not take its own default
        // for a change of the user's mind at start.
        a.settings.registerDefaults({ own: false });
        a.settings.onDidChange((c) => own.push(c.keys));
      },
      (a) => void a.settings.registerDefaults({ after: 2 }),
    );
    expect(early).toEqual([['before', 'own', 'after']]);
    expect(own).toEqual([['after']]);
  });

  it('loads sections and keeps bracketed non-object keys as values', () => {
    const s = new SettingsService();
    s.load('{"[python]": {"x": 1}, "[odd]": 5, "[list]": [1]}');
    expect(s.languageOverrides('python')).toEqual({ x: 1 });
    expect([s.get('[odd]'), s.get('[list]')]).toEqual([5, [1]]);
    expect(JSON.parse(s.serialize())).toEqual({ '[list]': [1], '[odd]': 5, '[python]': { x: 1 } });
  });
});

describe('settings.json writer', () => {
  it('coalesces changes within 300 ms and merges into the file as it is now', async () => {
    vi.useFakeTimers();
    const { app, backend, writes } = await makeApp('\uFEFF{"zz.unknown": 1, "[python]": {"keep": true}}');
    await backend.configWrite('settings.json', '{"zz.unknown": 1, "handEdited": "yes", "[python]": {"keep": true}}');
    backend.calls.length = 0;
    app.settings.set('editor.wordWrap', true);
    app.settings.setLanguageOverride('python', 'editor.tabSize', 4);
    await vi.advanceTimersByTimeAsync(299);
    expect(writes()).toHaveLength(0);
    await vi.advanceTimersByTimeAsync(1);
    expect(writes()).toHaveLength(1);
    expect(await backend.configRead('settings.json')).toBe(
      '{\n  "[python]": {\n    "keep": true,\n    "editor.tabSize": 4\n  },\n  "editor.wordWrap": true,\n  "handEdited": "yes",\n  "zz.unknown": 1\n}\n',
    );
    app.settings.set('editor.wordWrap', undefined);
    await app.flushSettings();
    expect(JSON.parse((await backend.configRead('settings.json'))!)).not.toHaveProperty('editor.wordWrap');
    expect(writes()).toHaveLength(2);
  });

  it('protects a broken file, warns once, and writes everything once it is fixed', async () => {
    const { app, backend, warnings, writes } = await makeApp('{broken');
    expect(warnings).toEqual([
      'settings.json is not valid JSON, so the default settings are in use. Fennimar+ leaves the file as it is and saves no setting changes until you fix or delete it.',
    ]);
    app.settings.set('a.one', 1);
    await app.flushSettings();
    expect(await backend.configRead('settings.json')).toBe('{broken');
    expect(warnings).toHaveLength(1);
    await backend.configDelete('settings.json');
    app.settings.set('a.two', 2);
    await app.flushSettings();
    expect(JSON.parse((await backend.configRead('settings.json'))!)).toEqual({ 'a.one': 1, 'a.two': 2 });
    expect(writes().length).toBeGreaterThan(0);
  });

  it('warns once when a file breaks after a successful write', async () => {
    const { app, backend, warnings } = await makeApp();
    app.settings.set('x', 1);
    await app.flushSettings();
    await backend.configWrite('settings.json', '[]');
    app.settings.set('x', 2);
    await app.flushSettings();
    app.settings.set('x', 3);
    await app.flushSettings();
    expect(warnings).toEqual([
      'settings.json is no longer valid JSON. Fennimar+ leaves the file as it is; your setting changes are saved once you fix or delete it.',
    ]);
  });

  it('reads keybindings.json and ignores an invalid one', async () => {
    const backend = new MemoryBackend({ store: mapStore() });
    await backend.configWrite('keybindings.json', '[{"key":"Ctrl-k","command":"x"}]');
    const app = new App(backend, await backend.bootstrap());
    await app.loadConfig();
    expect(app.userKeybindings.get()).toEqual([{ key: 'Ctrl-k', command: 'x' }]);
    await app.saveKeybindings([]);
    expect(await backend.configRead('keybindings.json')).toBe('[]\n');
    await backend.configWrite('keybindings.json', '{"not": "a list"}');
    const errors = vi.spyOn(console, 'error').mockImplementation(() => undefined);
    const again = new App(backend, await backend.bootstrap());
    await again.loadConfig();
    expect(again.userKeybindings.get()).toEqual([]);
    expect(errors).toHaveBeenCalledWith('[vantorel] keybindings.json is invalid');
    errors.mockRestore();
  });
});

describe('App', () => {
  it('runs start-up tasks by order, logs failures and fires did-start', async () => {
    const { app } = await makeApp();
    const order: string[] = [];
    const errors = vi.spyOn(console, 'error').mockImplementation(() => undefined);
    app.onStartup(10, () => order.push('10'));
    app.onStartup(5, () => order.push('5a'));
    app.onStartup(5, () => {
      throw new Error('bad');
    });
    app.onStartup(5, () => order.push('5c'));
    app.onDidStart(() => order.push('started'));
    await app.start();
    expect(order).toEqual(['5a', '5c', '10', 'started']);
    expect(errors).toHaveBeenCalledWith('[vantorel] startup task failed', expect.any(Error));
    errors.mockRestore();
  });

  it('quits through guards, the document check, will-quit handlers and a settings flush', async () => {
    const { app, backend, writes } = await makeApp();
    const steps: string[] = [];
    app.closeModifiedDocuments = async () => (steps.push('docs'), true);
    app.onBeforeQuit(async () => steps.push('handler'));
    app.onWillQuit(() => steps.push('will-quit'));
    const guard = app.addQuitGuard(() => (steps.push('guard'), true), { replacesDocumentCheck: false });
    app.settings.set('z', 1);
    expect(await app.canQuit()).toBe(true);
    expect(steps).toEqual(['guard', 'docs', 'will-quit', 'handler']);
    expect(writes()).toHaveLength(1);
    guard.dispose();

    steps.length = 0;
    app.isQuitting = false;
    const veto = app.addQuitGuard(() => false);
    await app.quit();
    expect(steps).toEqual([]);
    expect(document.body.dataset.quit).toBeUndefined();
    veto.dispose();

    app.addQuitGuard(() => true);
    await app.quit();
    expect(steps).toEqual(['will-quit', 'handler']);
    expect(document.body.dataset.quit).toBe('true');
    delete document.body.dataset.quit;
    void backend;
  });

  it('stops the quit when the user cancels closing documents', async () => {
    const { app } = await makeApp();
    app.closeModifiedDocuments = async () => false;
    expect(await app.canQuit()).toBe(false);
    expect(app.isQuitting).toBe(false);
  });

  it('remembers folders and applies a directory policy', async () => {
    const { app } = await makeApp();
    app.rememberDirectory('/top.txt');
    expect(app.lastDir).toBeNull();
    app.rememberDirectory('C:\\work\\a.txt');
    expect(app.lastDir).toBe('C:\\work');
    app.rememberDirectory('/home/user/a.txt');
    expect(app.lastDirectory()).toBe('/home/user');
    const policy = app.setDirectoryPolicy(({ last }) => `${last}/sub`);
    expect(app.lastDirectory()).toBe('/home/user/sub');
    const other = app.setDirectoryPolicy(() => '/other');
    policy.dispose();
    expect(app.lastDirectory()).toBe('/other');
    other.dispose();
    expect(app.directoryPolicy).toBeNull();
  });

  it.each([
    [{ userAgent: 'Mozilla/5.0 (Macintosh; Intel Mac OS X 14_0)' }, 'macos'],
    [{ userAgent: 'Mozilla/5.0 (Windows NT 10.0; Win64; x64)' }, 'windows'],
    [{ userAgent: 'Mozilla/5.0 (X11; Linux x86_64)' }, 'linux'],
    [{ userAgent: 'Custom', platform: 'MacIntel' }, 'macos'],
    [{ userAgent: 'Custom', platform: 'Win32' }, 'windows'],
    [undefined, 'linux'],
  ])('derives os from %j', (nav, os) => {
    expect(osFromNavigator(nav)).toBe(os);
  });
});
