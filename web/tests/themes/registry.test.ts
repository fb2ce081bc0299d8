// @vitest-environment jsdom
// The theme registry: resolution from the settings and the system appearance, registrations and
// what an apply writes on the root.
import { afterEach, describe, expect, it } from 'vitest';
import { SettingsService } from '../../src/services/settings';
import { ThemeRegistry, THEME_DEFAULTS } from '../../src/features/themes/registry';
import type { Theme } from '../../src/services/points/themes';

class FakeMedia {
  matches: boolean;
  private listeners = new Set<() => void>();
  constructor(dark: boolean) {
    this.matches = dark;
  }
  addEventListener(_: string, listener: () => void) {
    this.listeners.add(listener);
  }
  removeEventListener(_: string, listener: () => void) {
    this.listeners.delete(listener);
  }
  set(dark: boolean) {
    this.matches = dark;
    for (const listener of this.listeners) listener();
  }
}

let root: HTMLElement;
afterEach(() => root?.remove());

function setup(options: { dark?: boolean; settings?: Record<string, unknown>; media?: boolean } = {}) {
  const settings = new SettingsService();
  settings.registerDefaults({ ...THEME_DEFAULTS });
  settings.setMany(options.settings ?? {});
  const media = new FakeMedia(options.dark ?? false);
  root = document.createElement('div');
  document.body.append(root);
  const registry = new ThemeRegistry({
    settings,
    t: (key) => `T(${key})`,
    root: () => root,
    matchMedia: options.media === false ? null : () => media as unknown as MediaQueryList,
  });
  const applied: string[] = [];
  registry.onDidApply((theme) => applied.push(theme.id));
  return { settings, media, registry, applied };
}

const user = (id: string, vars: Record<string, string> = {}, kind: 'light' | 'dark' = 'dark'): Theme => ({
  id,
  name: id.toUpperCase(),
  kind,
  vars: { '--vl-editor-bg': kind === 'dark' ? '#101010' : '#fafafa', ...vars },
});

describe('resolving the theme to show', () => {
  it.each([
    // settings, system dark, effective id, resolved
    [{}, true, 'auto', 'kelda-deep-sea'],
    [{}, false, 'auto', 'kelda-deep-sea-light'],
    [{ 'theme.id': '' }, true, 'auto', 'kelda-deep-sea'],
    [{ 'theme.id': 'classic' }, true, 'classic', 'classic'],
    [{ 'theme.id': 'nope' }, true, 'kelda-deep-sea-light', 'kelda-deep-sea-light'],
    [{ 'theme.id': 42 }, false, 'auto', 'kelda-deep-sea-light'],
    [{ 'theme.dark': 'monokai' }, true, 'auto', 'monokai'],
    [{ 'theme.dark': 'gone' }, true, 'auto', 'kelda-deep-sea'],
    [{ 'theme.light': 'paper' }, false, 'auto', 'paper'],
    [{ 'theme.light': 'paper', 'theme.id': 'ember' }, false, 'ember', 'ember'],
  ])('%j with a dark system %s: %s, showing %s', (settings, dark, id, resolved) => {
    const { registry, settings: store } = setup({ settings, dark });
    expect(registry.effectivePreference().id).toBe(id);
    expect(registry.resolvedId()).toBe(resolved);
    expect(registry.apply().id).toBe(resolved);
    expect(root.dataset.theme).toBe(resolved);
    // Resolution never rewrites the stored settings.
    for (const [key, value] of Object.entries(settings)) expect(store.get(key)).toBe(value);
  });

  it('reads a light appearance without media queries', () => {
    const { registry } = setup({ media: false, dark: true });
    expect(registry.systemPrefersDark()).toBe(false);
    expect(registry.apply().id).toBe('kelda-deep-sea-light');
  });

  it('follows the system appearance in "auto" only, until disposed', () => {
    const { registry, settings, media, applied } = setup({ dark: true });
    registry.apply();
    media.set(false);
    expect(root.dataset.theme).toBe('kelda-deep-sea-light');
    expect(root.dataset.themeKind).toBe('light');
    settings.set('theme.id', 'classic');
    media.set(true);
    expect(root.dataset.theme).toBe('classic');
    settings.set('theme.id', 'auto');
    expect(root.dataset.theme).toBe('kelda-deep-sea');
    registry.dispose();
    media.set(false);
    expect(root.dataset.theme).toBe('kelda-deep-sea');
    expect(applied).toEqual(['kelda-deep-sea', 'kelda-deep-sea-light', 'classic', 'kelda-deep-sea']);
  });
});

describe('applying', () => {
  it('writes the properties, the colour scheme and the attributes, and removes what the next theme lacks', () => {
    const { registry, settings } = setup({ settings: { 'theme.id': 'mine' } });
    registry.register(
      user('mine', { '--vl-bookmark': '#ff0000', '--vl-editor-font-size': '30px', '--vl-editor-font-family': 'x' }),
    );
    expect(root.dataset.theme).toBe('mine');
    expect(root.style.getPropertyValue('--vl-bookmark')).toBe('#ff0000');
    expect(root.style.getPropertyValue('--vl-editor-font-size')).toBe('');
    expect(root.style.getPropertyValue('--vl-editor-font-family')).toBe('');
    settings.set('theme.id', 'high-contrast');
    expect(root.style.getPropertyValue('--vl-bookmark')).toBe('');
    expect(root.style.getPropertyValue('--vl-editor-caret-width')).toBe('2px');
    expect(root.style.getPropertyValue('color-scheme')).toBe('dark');
    settings.set('theme.id', 'dark');
    expect(root.style.getPropertyValue('--vl-editor-caret-width')).toBe('1.5px');
    settings.set('theme.id', 'classic');
    expect(root.style.getPropertyValue('color-scheme')).toBe('light');
    expect(root.dataset.themeKind).toBe('light');
    expect(root.style.getPropertyValue('--vl-tok-keyword')).toBe('#0000ff');
  });

  it('sets only the properties whose value changes', () => {
    const { registry } = setup({ settings: { 'theme.id': 'classic' } });
    registry.apply();
    const written: string[] = [];
    const set = root.style.setProperty.bind(root.style);
    root.style.setProperty = (name: string, value: string | null) => {
      written.push(name);
      set(name, value);
    };
    registry.register({
      ...registry.get('classic')!,
      vars: { ...registry.get('classic')!.vars, '--vl-bg': '#123456' },
    });
    expect(written.filter((n) => n.startsWith('--'))).toEqual(['--vl-bg']);
  });

  it('shows a preview until it ends, then the resolved theme again', () => {
    const { registry, applied } = setup();
    registry.apply();
    registry.preview(registry.get('monokai'));
    expect(root.dataset.theme).toBe('monokai');
    expect(registry.previewing()?.id).toBe('monokai');
    registry.preview(null);
    expect(root.dataset.theme).toBe('kelda-deep-sea-light');
    expect(applied).toEqual(['kelda-deep-sea-light', 'monokai', 'kelda-deep-sea-light']);
  });

  it('fires onDidApply without a root element', () => {
    const bare = new ThemeRegistry({ settings: new SettingsService(), t: String, root: () => null, matchMedia: null });
    const seen: string[] = [];
    bare.onDidApply((t) => seen.push(t.id));
    expect(bare.apply().id).toBe('kelda-deep-sea-light');
    expect(seen).toEqual(['kelda-deep-sea-light']);
  });
});

describe('registrations', () => {
  it('lists built-in themes first, then others in registration order', () => {
    const { registry } = setup();
    registry.register(user('zeta'));
    registry.register(user('alpha'));
    registry.register({ ...registry.get('paper')!, name: 'My Paper' });
    const ids = registry.all().map((t) => t.id);
    expect(ids.slice(0, 3)).toEqual(['kelda-deep-sea', 'kelda-deep-sea-light', 'classic']);
    expect(ids.slice(15)).toEqual(['zeta', 'alpha']);
    expect(registry.get('paper')!.name).toBe('My Paper');
    expect(registry.displayName(registry.get('paper')!)).toBe('My Paper');
    expect(registry.displayName(registry.get('ember')!)).toBe('T(themes:theme.ember)');
  });

  it('shows a theme as soon as the stored id is registered, and falls back when it goes', () => {
    const { registry, applied } = setup({ settings: { 'theme.id': 'later' } });
    registry.apply();
    const registration = registry.register(user('later'));
    expect(root.dataset.theme).toBe('later');
    registration.dispose();
    expect(root.dataset.theme).toBe('kelda-deep-sea-light');
    expect(applied).toEqual(['kelda-deep-sea-light', 'later', 'kelda-deep-sea-light']);
  });

  it('ignores the disposal of a registration that a second one of the same id replaced', () => {
    const { registry } = setup({ settings: { 'theme.id': 'plug' } });
    const first = registry.register(user('plug', { '--vl-bg': '#111111' }));
    registry.register(user('plug', { '--vl-bg': '#222222' }));
    let changes = 0;
    registry.onDidChangeThemes(() => changes++);
    first.dispose();
    expect(registry.get('plug')?.vars['--vl-bg']).toBe('#222222');
    expect(root.style.getPropertyValue('--vl-bg')).toBe('#222222');
    expect(changes).toBe(0);
  });

  it('puts the built-in theme back when a registration that replaced it is disposed', () => {
    const { registry } = setup({ settings: { 'theme.id': 'classic' } });
    const original = registry.get('classic')!;
    const replacing = registry.register({ ...original, vars: { ...original.vars, '--vl-bg': '#abcdef' } });
    expect(root.style.getPropertyValue('--vl-bg')).toBe('#abcdef');
    replacing.dispose();
    expect(registry.get('classic')).toBe(original);
    expect(root.style.getPropertyValue('--vl-bg')).toBe('#f3f3f3');
    expect(registry.all().filter((t) => t.id === 'classic')).toHaveLength(1);
  });
});
