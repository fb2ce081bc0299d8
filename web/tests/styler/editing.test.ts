// The configurator's editing state over a real registry and user-theme store: copies of built-in
// themes, name checks, Save As, rename, delete and Save & Close.
import { describe, expect, it } from 'vitest';
import { MemoryBackend } from '../../src/backend/memory/memory-backend';
import { SettingsService } from '../../src/services/settings';
import { ThemeRegistry, THEME_DEFAULTS } from '../../src/features/themes/registry';
import { UserThemes, UserThemeStore } from '../../src/features/themes/user-themes';
import { StyleEditing, type EditingHost } from '../../src/features/styler/editing';
import type { MessageOptions, PromptOptions } from '../../src/services/ui/dialogs';
import { mapStore } from '../support/memory-store';
import bootTexts from '../../src/features/styler/locales/en.json';
import viewTexts from '../../src/features/styler/locales/view/en.json';

/** English texts with their placeholders filled. */
// The feature's texts: labels shown at boot and the rest, which share no top-level key.
const english = { ...bootTexts, ...viewTexts };

function t(key: string, options: Record<string, unknown> = {}): string {
  const [, path] = key.split(':') as [string, string];
  let node: unknown = key.startsWith('styler:') ? english : { actions: { cancel: 'Cancel' } };
  for (const part of path.split('.')) node = (node as Record<string, unknown>)[part];
  return String(node).replace(/\{\{(\w+)\}\}/g, (_, name: string) => String(options[name]));
}

async function setup(files: Record<string, string> = {}, settingsValues: Record<string, unknown> = {}) {
  const backend = new MemoryBackend({ store: mapStore() });
  for (const [name, text] of Object.entries(files)) await backend.configWrite(name, text);
  const settings = new SettingsService();
  settings.registerDefaults({ ...THEME_DEFAULTS });
  settings.setMany(settingsValues);
  const registry = new ThemeRegistry({ settings, t: (key) => `T(${key})`, root: () => null, matchMedia: null });
  const users = new UserThemes(new UserThemeStore(backend), registry, settings);
  await users.load();
  const prompts: PromptOptions[] = [];
  const messages: MessageOptions[] = [];
  const answers: (string | null)[] = [];
  const errors: string[] = [];
  const host: EditingHost = {
    registry,
    userThemes: users,
    settings,
    t,
    prompt: async (options) => {
      prompts.push(options);
      const answer = answers.shift() ?? null;
      return answer === '' ? (options.value ?? null) : answer;
    },
    message: async (options) => {
      messages.push(options);
      return answers.shift() ?? options.cancelId;
    },
    reportError: (error, path) => errors.push(`${path}: ${String(error)}`),
  };
  return { backend, settings, registry, users, host, prompts, messages, answers, errors };
}

const userFile = (name: string, extra: Record<string, unknown> = {}) =>
  JSON.stringify({ name, kind: 'light', base: 'classic', vars: {}, ...extra });

describe('the editing state', () => {
  it('makes a named copy of a built-in theme on the first edit, and Cancel drops it', async () => {
    const { host, prompts, answers, registry, users } = await setup({}, { 'theme.id': 'classic' });
    const editing = new StyleEditing(host, { theme: 'classic', group: 'global', style: 'caret' });
    answers.push('');
    expect(await editing.edit({ fg: '#ff0000' })).toBe(true);
    expect(prompts[0]).toMatchObject({
      title: 'Built-in themes cannot be changed: name your copy',
      label: 'Theme name',
      okLabel: 'Create',
      value: 'T(themes:theme.classic) (custom)',
    });
    expect(editing.themeId).toBe('t-themes-theme-classic-custom');
    expect(editing.theme()).toMatchObject({ base: 'classic', vars: { '--vl-editor-caret': '#ff0000' } });
    expect(editing.options().at(-1)).toMatchObject({ id: editing.themeId, user: true });
    expect(editing.unsaved).toBe(true);
    expect(registry.previewing()?.vars['--vl-editor-caret']).toBe('#ff0000');
    editing.cancel();
    expect(registry.previewing()).toBeNull();
    expect(users.all()).toEqual([]);
    expect(await editing.edit({ fg: '#00ff00' })).toBe(false);
  });

  it('changes nothing when the copy prompt is cancelled', async () => {
    const { host, answers } = await setup();
    const editing = new StyleEditing(host, { theme: 'classic', group: 'global', style: 'caret' });
    answers.push(null);
    expect(await editing.edit({ fg: '#ff0000' })).toBe(false);
    expect(editing.themeId).toBe('classic');
    expect(editing.unsaved).toBe(false);
  });

  it('checks proposed names', async () => {
    const { host } = await setup({ 'themes/mine.json': userFile('Mine') });
    const editing = new StyleEditing(host, { theme: 'mine' });
    expect(editing.validateName('  ')).toBe('Enter a name.');
    expect(editing.validateName('x'.repeat(61))).toBe('Use at most 60 characters.');
    expect(editing.validateName('x'.repeat(60))).toBeNull();
    expect(editing.validateName('MINE')).toBe('A theme with this name already exists.');
    expect(editing.validateName('mine', 'mine')).toBeNull();
  });

  it('edits a user theme in place and saves it on Save & Close, activating it', async () => {
    const { host, backend, settings, prompts } = await setup({ 'themes/mine.json': userFile('Mine') });
    const editing = new StyleEditing(host, { theme: 'mine', group: '*', style: 'keyword' });
    expect(await editing.edit({ bold: false })).toBe(true);
    expect(prompts).toEqual([]);
    expect(await editing.save()).toBe(true);
    const saved = JSON.parse((await backend.configRead('themes/mine.json'))!);
    expect(saved.languages).toEqual({ '*': { keyword: { bold: false } } });
    expect([settings.get('theme.id'), settings.get('theme.light')]).toContain('mine');
    expect(editing.isClosed).toBe(true);
  });

  it('keeps the dialog open and reports the file when a save fails', async () => {
    const { host, backend, errors } = await setup({ 'themes/mine.json': userFile('Mine') });
    const editing = new StyleEditing(host, { theme: 'mine', group: 'global', style: 'caret' });
    await editing.edit({ fg: '#123456' });
    backend.configWrite = async () => {
      throw new Error('disk full');
    };
    expect(await editing.save()).toBe(false);
    expect(errors).toEqual(['themes/mine.json: Error: disk full']);
    expect(editing.isClosed).toBe(false);
    expect(editing.unsaved).toBe(true);
  });

  it('saves a copy with Save As, moving the unsaved changes into it', async () => {
    const { host, backend, answers } = await setup({ 'themes/mine.json': userFile('Mine') });
    const editing = new StyleEditing(host, { theme: 'mine', group: 'global', style: 'caret' });
    await editing.edit({ fg: '#123456' });
    answers.push('Other');
    expect(await editing.saveAs()).toBe(true);
    expect(editing.themeId).toBe('other');
    expect(editing.unsaved).toBe(false);
    const copy = JSON.parse((await backend.configRead('themes/other.json'))!);
    expect(copy).toMatchObject({ name: 'Other', base: 'classic', vars: { '--vl-editor-caret': '#123456' } });
    const original = JSON.parse((await backend.configRead('themes/mine.json'))!);
    expect(original.vars['--vl-editor-caret']).not.toBe('#123456');
  });

  it('renames a saved user theme with the settings following', async () => {
    const { host, backend, answers, settings } = await setup(
      { 'themes/mine.json': userFile('Mine') },
      { 'theme.id': 'mine' },
    );
    const editing = new StyleEditing(host, { theme: 'mine' });
    answers.push('Renamed');
    expect(await editing.rename()).toBe(true);
    expect(editing.themeId).toBe('renamed');
    expect(await backend.configRead('themes/mine.json')).toBeNull();
    expect(JSON.parse((await backend.configRead('themes/renamed.json'))!).name).toBe('Renamed');
    expect(settings.get('theme.id')).toBe('renamed');
  });

  it('deletes a user theme after asking, moving its settings to the base theme', async () => {
    const { host, backend, answers, messages, settings } = await setup(
      { 'themes/mine.json': userFile('Mine', { base: 'paper' }) },
      { 'theme.id': 'mine' },
    );
    const editing = new StyleEditing(host, { theme: 'mine' });
    expect(await editing.deleteTheme()).toBe(false);
    expect(messages[0]).toMatchObject({
      title: 'Delete theme',
      message: 'Delete the theme “Mine”? This cannot be undone.',
      buttons: [
        { id: 'delete', label: 'Delete', danger: true },
        { id: 'cancel', label: 'Cancel', primary: true },
      ],
      cancelId: 'cancel',
    });
    expect(await backend.configRead('themes/mine.json')).not.toBeNull();
    answers.push('delete');
    expect(await editing.deleteTheme()).toBe(true);
    expect(await backend.configRead('themes/mine.json')).toBeNull();
    expect(settings.get('theme.id')).toBe('paper');
    expect(editing.themeId).toBe('paper');
  });

  it('runs one operation at a time', async () => {
    const { host } = await setup();
    let release: (value: string | null) => void = () => undefined;
    host.prompt = () => new Promise((resolve) => (release = resolve));
    const editing = new StyleEditing(host, { theme: 'classic', group: 'global', style: 'caret' });
    const first = editing.edit({ fg: '#ff0000' });
    expect(editing.busy.get()).toBe(true);
    expect(await editing.edit({ fg: '#00ff00' })).toBe(false);
    release('Copy');
    expect(await first).toBe(true);
    expect(editing.theme().vars['--vl-editor-caret']).toBe('#ff0000');
  });
});
