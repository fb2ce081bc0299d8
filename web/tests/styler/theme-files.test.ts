// @vitest-environment jsdom
// Importing and exporting theme files against the in-memory back end.
import { describe, expect, it } from 'vitest';
import { MemoryBackend } from '../../src/backend/memory/memory-backend';
import { SettingsService } from '../../src/services/settings';
import { ThemeRegistry, THEME_DEFAULTS } from '../../src/features/themes/registry';
import { UserThemes, UserThemeStore } from '../../src/features/themes/user-themes';
import { exportTheme, importTheme, type ThemeFileHost } from '../../src/features/styler/theme-files';
import type { NotificationInput } from '../../src/services/ui/notifications';
import { mapStore } from '../support/memory-store';
import bootTexts from '../../src/features/styler/locales/en.json';
import viewTexts from '../../src/features/styler/locales/view/en.json';

// The feature's texts: labels shown at boot and the rest, which share no top-level key.
const english = { ...bootTexts, ...viewTexts };

function t(key: string, options: Record<string, unknown> = {}): string {
  if (key === 'themes:theme.monokai') return 'Monokai';
  let node: unknown = english;
  for (const part of key.replace(/^styler:/, '').split('.')) node = (node as Record<string, unknown>)?.[part];
  if (typeof node !== 'string') return key;
  return node.replace(/\{\{(\w+)\}\}/g, (_, name: string) => String(options[name]));
}

async function setup() {
  const backend = new MemoryBackend({ store: mapStore() });
  const settings = new SettingsService();
  settings.registerDefaults({ ...THEME_DEFAULTS });
  const registry = new ThemeRegistry({ settings, t, root: () => null, matchMedia: null });
  const users = new UserThemes(new UserThemeStore(backend), registry, settings);
  const shown: NotificationInput[] = [];
  const errors: string[] = [];
  const host: ThemeFileHost = {
    documents: backend,
    window: backend,
    registry,
    userThemes: users,
    notifications: {
      show: (n) => shown.push(n),
      error: (message, detail) => shown.push({ kind: 'error', message, ...(detail ? { detail } : {}) }),
      success: (message, detail) => shown.push({ kind: 'success', message, ...(detail ? { detail } : {}) }),
    },
    t,
    reportError: (error, path) => errors.push(`${path}: ${String(error)}`),
    lastFolder: () => null,
    rememberFolder: () => undefined,
    homeDir: '/home/user',
  };
  const write = (path: string, text: string) =>
    backend.saveFile(path, text, { encoding: 'utf-8', bom: false, eol: 'lf' });
  return { backend, settings, registry, users, host, shown, errors, write };
}

describe('importing a theme file', () => {
  it.each([
    ['{ nope', 'The file is not valid JSON.'],
    ['[1, 2]', 'The file does not contain a theme.'],
    ['{"vars": {}}', 'The theme has no name.'],
    ['{"name": "X"}', 'The theme has no colours (“vars”).'],
    ['{"name": "X", "vars": {}}', 'The theme does not say whether it is light or dark.'],
  ])('refuses %s', async (text, detail) => {
    const { host, shown, users, write } = await setup();
    await write('/home/user/bad.json', text);
    expect(await importTheme(host, '/home/user/bad.json')).toBeNull();
    expect(shown).toEqual([{ kind: 'error', message: '/home/user/bad.json is not a valid Fennimar+ theme', detail }]);
    expect(users.all()).toEqual([]);
  });

  it('imports under a free name and id, and activates the theme', async () => {
    const { host, shown, write, backend, registry } = await setup();
    const text = JSON.stringify({ id: 'x', name: 'Monokai', kind: 'dark', vars: { '--vl-editor-bg': '#000000' } });
    await write('/home/user/a.json', text);
    await write('/home/user/b.json', text);
    expect((await importTheme(host, '/home/user/a.json'))?.name).toBe('Monokai (2)');
    expect((await importTheme(host, '/home/user/b.json'))?.id).toBe('monokai-3');
    expect(shown.map((n) => n.message)).toEqual(['Theme “Monokai (2)” imported.', 'Theme “Monokai (3)” imported.']);
    expect(JSON.parse((await backend.configRead('themes/monokai-2.json'))!).name).toBe('Monokai (2)');
    expect(registry.resolvedId()).toBe('monokai-3');
  });

  it('sends a text starting with "<" to the Notepad++ conversion', async () => {
    const { host, shown, write, users } = await setup();
    await write('/home/user/stylers.xml', '  \n<NotepadPlus/>');
    expect(await importTheme(host, '/home/user/stylers.xml')).toBeNull();
    expect(shown).toEqual([
      {
        kind: 'error',
        message: 'Could not import /home/user/stylers.xml',
        detail: 'The file is not a Notepad++ theme (no GlobalStyles or LexerStyles).',
      },
    ]);
    expect(users.all()).toEqual([]);
  });

  it('reports a file that cannot be read', async () => {
    const { host, errors, shown } = await setup();
    expect(await importTheme(host, '/home/user/missing.json')).toBeNull();
    expect(errors).toHaveLength(1);
    expect(errors[0]).toMatch(/^\/home\/user\/missing\.json: /);
    expect(shown).toEqual([]);
  });
});

describe('exporting a theme', () => {
  it('writes a built-in theme under its name with itself as base, adding ".json"', async () => {
    const { host, shown, backend } = await setup();
    expect(await exportTheme(host, 'monokai', '/home/user/out')).toBe(true);
    const bytes = await backend.openFile('/home/user/out.json');
    expect(bytes.text.startsWith('{')).toBe(true);
    expect(bytes.text).not.toContain('\r');
    const file = JSON.parse(bytes.text);
    expect(file).toMatchObject({ id: 'monokai', name: 'Monokai', base: 'monokai', kind: 'dark' });
    expect(shown).toEqual([{ kind: 'success', message: 'Theme “Monokai” exported.', detail: '/home/user/out.json' }]);
  });

  it('keeps a path that has an extension', async () => {
    const { host, backend } = await setup();
    expect(await exportTheme(host, 'classic', '/home/user/theme.txt')).toBe(true);
    expect(JSON.parse((await backend.openFile('/home/user/theme.txt')).text).id).toBe('classic');
  });

  it('does nothing for an unknown theme', async () => {
    const { host, shown } = await setup();
    expect(await exportTheme(host, 'nope', '/home/user/x.json')).toBe(false);
    expect(shown).toEqual([]);
  });
});
