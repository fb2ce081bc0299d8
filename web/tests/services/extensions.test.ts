// @vitest-environment jsdom
import { describe, expect, it, vi } from 'vitest';
import type { App } from '../../src/services/app';
import {
  defineExtension,
  extensionIconUrl,
  extensionRegistry,
  extensionRows,
} from '../../src/services/extensions/registry';
import { PluginsAdminTabs } from '../../src/services/points/plugins-admin';
import { makeMemoryApp } from '../support/frame-app';

const makeApp = (): Promise<App> => makeMemoryApp();

describe('built-in extension registry', () => {
  it('starts, stops and restarts an extension as the setting changes', async () => {
    const app = await makeApp();
    const log: string[] = [];
    defineExtension(app, {
      id: 'vl.sample',
      name: 'x:name',
      description: 'x:description',
      activate: async () => {
        log.push('start');
        return { dispose: () => log.push('stop') };
      },
    });
    const registry = extensionRegistry(app);
    await registry.sync();
    expect(registry.list().map((e) => [e.def.id, e.enabled, e.active])).toEqual([['vl.sample', true, true]]);
    registry.setEnabled('vl.sample', false);
    await registry.sync();
    expect(app.settings.get('extensions.disabled')).toEqual(['vl.sample']);
    expect(registry.isEnabled('vl.sample')).toBe(false);
    app.settings.set('extensions.disabled', []);
    await registry.sync();
    expect(log).toEqual(['start', 'stop', 'start']);
  });

  it('keeps the disabled ids sorted', async () => {
    const app = await makeApp();
    const registry = extensionRegistry(app);
    registry.setEnabled('vl.b', false);
    registry.setEnabled('vl.a', false);
    expect(app.settings.get('extensions.disabled')).toEqual(['vl.a', 'vl.b']);
  });

  it('rejects a second registration of an id', async () => {
    const app = await makeApp();
    const def = { id: 'vl.twice', name: 'n', description: 'd', activate: () => undefined };
    defineExtension(app, def);
    expect(() => defineExtension(app, def)).toThrow('extension already registered: vl.twice');
  });

  it('records a failed start, logs it and tries again at the next synchronisation', async () => {
    const app = await makeApp();
    const error = vi.spyOn(console, 'error').mockImplementation(() => undefined);
    let fail = true;
    defineExtension(app, {
      id: 'vl.flaky',
      name: 'n',
      description: 'd',
      activate: () => {
        if (fail) throw new Error('no luck');
      },
    });
    const registry = extensionRegistry(app);
    await registry.sync();
    expect(registry.list()[0]).toMatchObject({ active: false, error: 'no luck' });
    expect(error).toHaveBeenCalledWith('[vantorel] extension vl.flaky failed to start', expect.any(Error));
    fail = false;
    await registry.sync();
    expect(registry.list()[0]).toMatchObject({ active: true, error: null });
    error.mockRestore();
  });
});

describe('extension rows', () => {
  const statuses = (app: App) => extensionRows(app).map((row) => [row.id, row.status, row.error]);

  it('shows starting while an activation runs, then on, failed or off', async () => {
    const app = await makeApp();
    const error = vi.spyOn(console, 'error').mockImplementation(() => undefined);
    let finish: (() => void) | null = null;
    defineExtension(app, {
      id: 'vl.slow',
      name: 'slow',
      description: 'd',
      activate: () => new Promise<void>((resolve) => (finish = resolve)),
    });
    defineExtension(app, {
      id: 'vl.broken',
      name: 'broken',
      description: 'd',
      activate: () => Promise.reject(new Error('port taken')),
    });
    const registry = extensionRegistry(app);
    expect(statuses(app)).toEqual([
      ['vl.broken', 'starting', null],
      ['vl.slow', 'starting', null],
    ]);
    await vi.waitFor(() => expect(finish).not.toBeNull());
    expect(statuses(app)[1]).toEqual(['vl.slow', 'starting', null]);
    finish!();
    await registry.sync();
    expect(statuses(app)).toEqual([
      ['vl.broken', 'failed', 'port taken'],
      ['vl.slow', 'on', null],
    ]);
    // A failed extension that is turned off shows no error; the others are untouched.
    registry.setEnabled('vl.broken', false);
    await registry.sync();
    expect(statuses(app)).toEqual([
      ['vl.broken', 'off', null],
      ['vl.slow', 'on', null],
    ]);
    error.mockRestore();
  });

  it('sorts by translated name with the UI collator and filters by name, id or description', async () => {
    const app = await makeApp();
    app.i18n.addBundle('sample', {
      en: {
        zeta: 'zeta tools',
        alpha: 'Älpha',
        beta: 'beta',
        about: 'Formats JSON',
        other: 'Something else',
      },
    });
    const define = (id: string, name: string, description: string) =>
      defineExtension(app, {
        id,
        name: `sample:${name}`,
        description: `sample:${description}`,
        activate: () => undefined,
      });
    define('vl.zeta', 'zeta', 'other');
    define('vl.beta', 'beta', 'about');
    define('vl.alpha', 'alpha', 'other');
    const cases: [string, string[]][] = [
      ['', ['Älpha', 'beta', 'zeta tools']],
      ['  ', ['Älpha', 'beta', 'zeta tools']],
      ['ÄLP', ['Älpha']],
      ['vl.zeta', ['zeta tools']],
      [' json ', ['beta']],
      ['nothing', []],
    ];
    for (const [query, names] of cases) {
      expect(
        extensionRows(app, query).map((row) => row.name),
        query,
      ).toEqual(names);
    }
  });

  it('wraps an icon as a stroked SVG data URL', () => {
    const url = extensionIconUrl('<path d="M1 1h22"/>');
    const prefix = 'data:image/svg+xml;charset=utf-8,';
    expect(url.startsWith(prefix)).toBe(true);
    const svg = new DOMParser().parseFromString(decodeURIComponent(url.slice(prefix.length)), 'image/svg+xml');
    const root = svg.documentElement;
    expect(root.namespaceURI).toBe('http://www.w3.org/2000/svg');
    expect(
      ['viewBox', 'fill', 'stroke', 'stroke-width', 'stroke-linecap', 'stroke-linejoin'].map((name) =>
        root.getAttribute(name),
      ),
    ).toEqual(['0 0 24 24', 'none', '#000', '2', 'round', 'round']);
    expect(root.querySelector('path')?.getAttribute('d')).toBe('M1 1h22');
  });
});

describe('Plugins Admin tab registry', () => {
  const tab = (id: string, order: number, text = id) => ({ id, order, label: () => text, render: () => null });
  const labels = (tabs: PluginsAdminTabs) => tabs.list().map((t) => [t.id, t.label({} as App)]);

  it('lists by order, replaces a tab with a taken id and removes only the tab it added', () => {
    const tabs = new PluginsAdminTabs();
    tabs.add(tab('builtin', 35));
    const first = tabs.add(tab('available', 10));
    expect(tabs.list().map((t) => t.id)).toEqual(['available', 'builtin']);
    tabs.add(tab('available', 40, 'Store'));
    expect(labels(tabs)).toEqual([
      ['builtin', 'builtin'],
      ['available', 'Store'],
    ]);
    // The replaced tab's disposable no longer removes its successor.
    first.dispose();
    expect(tabs.list().map((t) => t.id)).toEqual(['builtin', 'available']);
  });
});
