// @vitest-environment jsdom
// The themes feature on a real App: the theme command, the Theme submenu and the Preferences
// dialog's view of the registry.
import { afterEach, describe, expect, it } from 'vitest';
import { App } from '../../src/services/app';
import { MemoryBackend } from '../../src/backend/memory/memory-backend';
import { registerThemes } from '../../src/features/themes/register';
import { themeService } from '../../src/features/prefs/theme-service';
import type { MenuResolveContext, ResolvedMenuEntry } from '../../src/services/ui/menus';
import { mapStore } from '../support/memory-store';

afterEach(() => {
  const root = document.documentElement;
  root.removeAttribute('style');
  delete root.dataset.theme;
  delete root.dataset.themeKind;
});

async function setup() {
  const backend = new MemoryBackend({ store: mapStore() });
  const app = new App(backend, await backend.bootstrap());
  const registry = registerThemes(app);
  const context: MenuResolveContext = {
    when: () => true,
    label: (key) => app.t(key),
    commandTitle: (id) => app.commands.get(id)?.title,
    isEnabled: () => true,
    isChecked: (id, args) => app.commands.get(id)?.checked?.(args) ?? false,
    keyLabel: () => undefined,
  };
  const menu = () => app.menus.resolve('settings/theme', context);
  return { app, registry, menu };
}

const checked = (entries: ResolvedMenuEntry[]) =>
  entries.flatMap((e) => (e.type === 'command' && e.checked ? [(e.args as { id: string }).id] : []));

describe('the themes feature', () => {
  it('applies the resolved theme at registration', async () => {
    await setup();
    expect(document.documentElement.dataset.theme).toBe('kelda-deep-sea-light');
    expect(document.documentElement.style.getPropertyValue('--vl-editor-bg')).toBe('#f6fbfe');
  });

  it('stores "auto" or a registered id and refuses others', async () => {
    const { app } = await setup();
    expect(await app.commands.execute('settings.setTheme', { id: 'monokai' })).toBe(true);
    expect(app.settings.get('theme.id')).toBe('monokai');
    expect(document.documentElement.dataset.theme).toBe('monokai');
    expect(await app.commands.execute('settings.setTheme', { id: 'nope' })).toBe(false);
    expect(app.settings.get('theme.id')).toBe('monokai');
    expect(await app.commands.execute('settings.setTheme', { id: 'auto' })).toBe(true);
    expect(app.settings.get('theme.id')).toBe('auto');
  });

  it('lists the themes by kind after "Follow System Appearance" and checks the effective one', async () => {
    const { app, menu } = await setup();
    const entries = menu();
    const labels = entries.map((e) => (e.type === 'command' ? e.label : e.type));
    expect(labels.slice(0, 4)).toEqual([
      'Follow System Appearance',
      'separator',
      'Calderwyn Deep Sea Light',
      'Classic',
    ]);
    expect(labels).toContain('Ember');
    expect(labels.indexOf('Calderwyn Deep Sea')).toBeGreaterThan(labels.indexOf('Ocean Light'));
    expect(checked(entries)).toEqual(['auto']);
    app.settings.set('theme.id', 'nope');
    expect(checked(menu())).toEqual(['kelda-deep-sea-light']);
    expect(app.settings.get('theme.id')).toBe('nope');
  });

  it('shows other themes under their literal names and rebuilds the menus when the list changes', async () => {
    const { app, registry, menu } = await setup();
    let rebuilt = 0;
    app.menus.onDidChange(() => rebuilt++);
    registry.register({ id: 'mine', name: 'themes:theme.ember', kind: 'dark', vars: {} });
    expect(rebuilt).toBeGreaterThan(0);
    const labels = menu().flatMap((e) => (e.type === 'command' ? [e.label] : []));
    expect(labels).toContain('themes:theme.ember');
  });

  it('gives the Preferences dialog the registry as its theme service', async () => {
    const { app, registry } = await setup();
    const service = themeService(app)!;
    expect(service.list()[0]).toEqual({ id: 'kelda-deep-sea', name: 'Calderwyn Deep Sea', kind: 'dark' });
    expect(service.currentId()).toBe('auto');
    expect(service.themeFont!()).toBeNull();
    let told = 0;
    service.onDidApply(() => told++);
    registry.register({ id: 'fonted', name: 'Fonted', kind: 'dark', vars: {}, font: { size: 15 } });
    app.settings.set('theme.id', 'fonted');
    expect(told).toBe(1);
    expect(service.currentId()).toBe('fonted');
    expect(service.themeFont!()).toEqual({ name: 'Fonted', size: 15 });
  });
});
