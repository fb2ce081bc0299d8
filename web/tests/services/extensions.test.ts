import { describe, expect, it, vi } from 'vitest';
import type { App } from '../../src/services/app';
import { defineExtension, extensionRegistry } from '../../src/services/extensions/registry';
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
