// User themes in the configuration folder "themes": loading, moving files named by built-in ids,
// and the theme settings following activation, renames, deletions and kind changes.
import { afterEach, describe, expect, it, vi } from 'vitest';
import { MemoryBackend } from '../../src/backend/memory/memory-backend';
import { SettingsService } from '../../src/services/settings';
import { ThemeRegistry, THEME_DEFAULTS } from '../../src/features/themes/registry';
import { UserThemes, UserThemeStore } from '../../src/features/themes/user-themes';
import type { Theme } from '../../src/services/points/themes';
import { mapStore } from '../support/memory-store';

afterEach(() => vi.restoreAllMocks());

const file = (name: string, extra: Record<string, unknown> = {}) =>
  JSON.stringify({ name, kind: 'dark', vars: { '--vl-bg': '#101010' }, ...extra });

async function setup(files: Record<string, string> = {}, dark = false) {
  const backend = new MemoryBackend({ store: mapStore() });
  for (const [name, text] of Object.entries(files)) await backend.configWrite(name, text);
  const settings = new SettingsService();
  settings.registerDefaults({ ...THEME_DEFAULTS });
  const registry = new ThemeRegistry({
    settings,
    t: String,
    root: () => null,
    matchMedia: () => ({ matches: dark, addEventListener() {}, removeEventListener() {} }) as unknown as MediaQueryList,
  });
  const store = new UserThemeStore(backend);
  const users = new UserThemes(store, registry, settings);
  const warnings: string[] = [];
  vi.spyOn(console, 'warn').mockImplementation((...args) => void warnings.push(args.join(' ')));
  return { backend, settings, registry, store, users, warnings };
}

describe('loading the user themes', () => {
  it('reads the theme files, skips bad ones with their reason, and ignores other names', async () => {
    const { users, registry, warnings } = await setup({
      'themes/good.json': file('Good'),
      'themes/broken.json': '{',
      'themes/nameless.json': JSON.stringify({ vars: {} }),
      'themes/Upper.json': file('Upper'),
      'themes/notes.txt': file('Text'),
      'themes/other-id.json': file('Forced', { id: 'something-else' }),
    });
    const errors = await users.load();
    expect(users.all().map((t) => t.id)).toEqual(['good', 'other-id']);
    expect(registry.get('good')?.name).toBe('Good');
    expect(errors).toEqual([expect.stringMatching(/^broken\.json: invalid JSON: /), 'nameless.json: missing "name"']);
    expect(warnings).toEqual(errors.map((e) => `[vantorel] theme file skipped: ${e}`));
  });

  it('moves a file named by a built-in id to the slug of its name, once', async () => {
    const { users, backend, registry } = await setup({
      'themes/classic.json': file('Classic'),
      'themes/auto.json': file('Auto'),
    });
    expect(await users.load()).toEqual([
      'auto.json: "auto" is a built-in theme id; moved to themes/auto-2.json',
      'classic.json: "classic" is a built-in theme id; moved to themes/classic-2.json',
    ]);
    expect(await backend.configList('themes')).toEqual(['auto-2.json', 'classic-2.json']);
    expect(JSON.parse((await backend.configRead('themes/classic-2.json'))!).id).toBe('classic-2');
    expect(registry.get('classic')?.name).toBe('themes:theme.classic');
    expect(registry.get('classic-2')?.name).toBe('Classic');
    const again = await setup();
    for (const name of await backend.configList('themes')) {
      await again.backend.configWrite(`themes/${name}`, (await backend.configRead(`themes/${name}`))!);
    }
    expect(await again.users.load()).toEqual([]);
  });

  it('loses only the user themes when the folder cannot be listed', async () => {
    const { users, backend } = await setup();
    vi.spyOn(backend, 'configList').mockRejectedValue(new Error('denied'));
    expect(await users.load()).toEqual(['themes: denied']);
    expect(users.all()).toEqual([]);
  });
});

describe('choosing, renaming and deleting user themes', () => {
  const theme = (id: string, kind: 'light' | 'dark'): Theme => ({ id, name: id, kind, vars: {} });

  it.each([
    // theme.id, system dark, theme kind, the setting that changes
    ['auto', true, 'dark', 'theme.dark'],
    ['auto', false, 'light', 'theme.light'],
    ['auto', false, 'dark', 'theme.id'],
    ['classic', true, 'dark', 'theme.id'],
  ] as const)('with "theme.id" %s and a dark system %s, a %s theme goes to %s', async (id, dark, kind, key) => {
    const { users, settings } = await setup({}, dark);
    settings.set('theme.id', id);
    const mine = theme('mine', kind);
    await users.save(mine);
    users.activate(mine);
    expect(settings.get(key)).toBe('mine');
  });

  it('moves the settings to a renamed theme and resets them when it is deleted', async () => {
    const { users, settings, backend, registry } = await setup();
    await users.save(theme('old', 'dark'));
    settings.setMany({ 'theme.id': 'old', 'theme.dark': 'old', 'theme.light': 'old' });
    const renamed = await users.rename('old', 'new', 'New');
    expect(renamed).toMatchObject({ id: 'new', name: 'New' });
    expect(await backend.configList('themes')).toEqual(['new.json']);
    expect(registry.get('old')).toBeUndefined();
    expect([settings.get('theme.id'), settings.get('theme.light'), settings.get('theme.dark')]).toEqual([
      'new',
      'new',
      'new',
    ]);
    await users.remove('new');
    expect(await backend.configList('themes')).toEqual([]);
    expect(registry.get('new')).toBeUndefined();
    expect([settings.get('theme.id'), settings.get('theme.light'), settings.get('theme.dark')]).toEqual([
      'auto',
      'kelda-deep-sea-light',
      'kelda-deep-sea',
    ]);
    await expect(users.rename('gone', 'x', 'X')).rejects.toThrow('no user theme gone');
  });

  it('resets the appearance setting that names a theme whose kind changed', async () => {
    const { users, settings } = await setup();
    await users.save(theme('mine', 'dark'));
    settings.setMany({ 'theme.dark': 'mine', 'theme.id': 'mine' });
    await users.save(theme('mine', 'light'));
    expect(settings.get('theme.dark')).toBe('kelda-deep-sea');
    expect(settings.get('theme.id')).toBe('mine');
  });

  it('fails a save whose write fails and registers nothing', async () => {
    const { users, backend, registry } = await setup();
    vi.spyOn(backend, 'configWrite').mockRejectedValue(new Error('disk full'));
    await expect(users.save(theme('mine', 'dark'))).rejects.toThrow('disk full');
    expect(registry.get('mine')).toBeUndefined();
  });
});
