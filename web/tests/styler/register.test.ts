// @vitest-environment jsdom
// The styler feature on a real App: its commands and menu entries, one configurator at a time, and
// the Preferences font winning over the active user theme's.
import { afterEach, describe, expect, it, vi } from 'vitest';
import { App } from '../../src/services/app';
import { MemoryBackend } from '../../src/backend/memory/memory-backend';
import { registerThemes } from '../../src/features/themes/register';
import { registerStyler } from '../../src/features/styler/register';
import { StyleEditing } from '../../src/features/styler/editing';
import { THEME_REGISTRY, USER_THEMES } from '../../src/services/points/themes';
import { mapStore } from '../support/memory-store';

afterEach(() => {
  vi.restoreAllMocks();
  const root = document.documentElement;
  root.removeAttribute('style');
  delete root.dataset.theme;
  delete root.dataset.themeKind;
  document.getElementById('vl-styler-language-styles')?.remove();
});

async function setup(files: Record<string, string> = {}) {
  const backend = new MemoryBackend({ store: mapStore() });
  for (const [name, text] of Object.entries(files)) await backend.configWrite(name, text);
  const app = new App(backend, await backend.bootstrap());
  registerThemes(app);
  registerStyler(app);
  await app.start();
  return { app, backend, registry: app.service(THEME_REGISTRY)!, users: app.service(USER_THEMES)! };
}

const mine = JSON.stringify({
  name: 'Mine',
  kind: 'light',
  base: 'classic',
  vars: {},
  font: { family: 'Fira Code', size: 18 },
  languages: { python: { keyword: { fg: '#ff0000' } } },
});

const fileOf = async (backend: MemoryBackend, name: string) => JSON.parse((await backend.configRead(name))!);

describe('the styler feature', () => {
  it('adds its commands to the Settings menu groups', async () => {
    const { app } = await setup();
    const entries = app.menus
      .resolve('settings', {
        when: () => true,
        label: (key) => app.t(key),
        commandTitle: (id) => app.commands.get(id)?.title,
        isEnabled: () => true,
        isChecked: () => false,
        keyLabel: () => undefined,
      })
      .flatMap((e) => (e.type === 'command' ? [[e.command, app.t(app.commands.get(e.command)!.title)]] : []));
    expect(entries).toEqual(
      expect.arrayContaining([
        ['settings.styleConfigurator', 'Style Configurator…'],
        ['settings.importNppTheme', 'Import Notepad++ Theme…'],
        ['settings.importTheme', 'Import Theme…'],
        ['settings.exportTheme', 'Export Theme…'],
      ]),
    );
  });

  it('opens one configurator at a time', async () => {
    const { app } = await setup();
    expect(await app.commands.execute('settings.styleConfigurator', { theme: 'paper' })).toBe(true);
    expect(await app.commands.execute('settings.styleConfigurator')).toBe(true);
    expect(app.dialogs.stack.get()).toHaveLength(1);
    app.dialogs.stack.get()[0]!.close();
    await Promise.resolve();
    expect(await app.commands.execute('settings.styleConfigurator')).toBe(true);
    expect(app.dialogs.stack.get()).toHaveLength(1);
  });

  it('writes the active theme’s language styles into the page', async () => {
    const { app } = await setup({ 'themes/mine.json': mine });
    app.settings.set('theme.id', 'mine');
    expect(document.getElementById('vl-styler-language-styles')?.textContent).toBe(
      '.cm-editor[data-vl-lang="python"] .vl-st-keyword { color: #ff0000; }',
    );
    app.settings.set('theme.id', 'classic');
    expect(document.getElementById('vl-styler-language-styles')?.textContent).toBe('');
  });

  it('drops the part of the active user theme’s font that the Preferences change', async () => {
    const { app, backend } = await setup({ 'themes/mine.json': mine });
    app.settings.set('theme.id', 'mine');
    app.settings.set('editor.fontSize', 16);
    await expect.poll(async () => (await fileOf(backend, 'themes/mine.json')).font).toEqual({ family: 'Fira Code' });
    app.settings.set('editor.fontFamily', 'Menlo');
    await expect.poll(async () => (await fileOf(backend, 'themes/mine.json')).font).toBeUndefined();
  });

  it('keeps the configurator’s unsaved changes out of the file when the Preferences font changes', async () => {
    const { app, backend, registry, users } = await setup({ 'themes/mine.json': mine });
    app.settings.set('theme.id', 'mine');
    const editing = new StyleEditing(
      {
        registry,
        userThemes: users,
        settings: app.settings,
        t: (key) => key,
        prompt: async () => null,
        message: async (o) => o.cancelId,
        reportError: () => undefined,
      },
      { theme: 'mine', group: 'global', style: 'caret' },
    );
    await editing.edit({ fg: '#123456' });
    expect(registry.active().vars['--vl-editor-caret']).toBe('#123456');
    app.settings.set('editor.fontSize', 16);
    await expect.poll(async () => (await fileOf(backend, 'themes/mine.json')).font).toEqual({ family: 'Fira Code' });
    expect((await fileOf(backend, 'themes/mine.json')).vars['--vl-editor-caret']).not.toBe('#123456');
    editing.cancel();
  });

  it('drops the part of the font the Preferences took from the open configurator’s pending copy, and only while it is open', async () => {
    const { app, backend } = await setup({ 'themes/mine.json': mine });
    app.settings.set('theme.id', 'mine');
    const dropped = vi.spyOn(StyleEditing.prototype, 'dropFontPart');
    expect(await app.commands.execute('settings.styleConfigurator', { theme: 'mine' })).toBe(true);
    app.settings.set('editor.fontSize', 16);
    await expect.poll(async () => (await fileOf(backend, 'themes/mine.json')).font).toEqual({ family: 'Fira Code' });
    await expect.poll(() => dropped.mock.calls).toEqual([['mine', 'size']]);
    app.dialogs.stack.get()[0]!.close();
    // The dialog's close settles in the tasks queued behind it.
    await new Promise((resolve) => setTimeout(resolve, 0));
    app.settings.set('editor.fontFamily', 'Menlo');
    await expect.poll(async () => (await fileOf(backend, 'themes/mine.json')).font).toBeUndefined();
    expect(dropped.mock.calls).toEqual([['mine', 'size']]);
  });
});
