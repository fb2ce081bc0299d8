// @vitest-environment jsdom
// Services of declared features: asking for one through `whenService` loads the feature that
// declares it and answers once the service is provided; a feature that is off, fails to load or
// does not provide what it declared is named in the refusal.
import { afterEach, describe, expect, it, vi } from 'vitest';
import type { App, Registration } from '../../src/services/app';
import { contributionRegistry } from '../../src/services/contributions/registry';
import type { FeatureDeclaration } from '../../src/services/contributions/declaration';
import { serviceKey } from '../../src/services/extension-points';
import { extensionRegistry, extensionsStarted } from '../../src/services/extensions/registry';
import { makeMemoryApp } from '../support/frame-app';

interface Counter {
  next(): number;
}
const COUNTER = serviceKey<Counter>('sample.counter');

const provider: FeatureDeclaration = {
  name: 'sample',
  activationEvents: [],
  contributes: { services: ['sample.counter'] },
};

/** A registration providing the counter, counting its runs. */
function counterFeature(log: string[]): Registration {
  return (app: App) => {
    log.push('registered');
    let count = 0;
    app.provide(COUNTER, { next: () => ++count });
  };
}

async function startedApp(): Promise<App> {
  const app = await makeMemoryApp();
  app.idle = (work) => {
    queueMicrotask(() => work(10));
    return () => undefined;
  };
  await app.start();
  return app;
}

afterEach(() => vi.restoreAllMocks());

describe('a service a declared feature provides', () => {
  it('loads the feature on the first ask, once for asks made while it loads, and answers each', async () => {
    const app = await startedApp();
    const log: string[] = [];
    let finish: () => void = () => undefined;
    const load = vi.fn(() => new Promise<Registration>((resolve) => (finish = () => resolve(counterFeature(log)))));
    contributionRegistry(app).declare(provider, load);
    expect(app.service(COUNTER)).toBeUndefined();
    expect(load).not.toHaveBeenCalled();

    const asks = [app.whenService(COUNTER), app.whenService(COUNTER)];
    await vi.waitFor(() => expect(load).toHaveBeenCalledOnce());
    finish();
    const [first, second] = await Promise.all(asks);
    expect(first).toBe(second);
    expect(first!.next()).toBe(1);
    expect(await app.whenService(COUNTER)).toBe(first);
    expect(log).toEqual(['registered']);
    expect(contributionRegistry(app).isActive('sample')).toBe(true);
  });

  it('activates the features that name its onService event with its provider', async () => {
    const app = await startedApp();
    const log: string[] = [];
    const heard: string[] = [];
    contributionRegistry(app).declare(provider, async () => counterFeature(log));
    contributionRegistry(app).declare(
      { name: 'listener', activationEvents: ['onService:sample.counter'], contributes: {} },
      async () => () => void heard.push('registered'),
    );
    await app.whenService(COUNTER);
    expect([log, heard]).toEqual([['registered'], ['registered']]);
  });

  it('is refused, naming why, when its feature fails to load, and given on a later ask once it loads', async () => {
    const app = await startedApp();
    vi.spyOn(console, 'error').mockImplementation(() => undefined);
    const log: string[] = [];
    let fails = true;
    contributionRegistry(app).declare(provider, async () => {
      if (fails) throw new Error('chunk missing');
      return counterFeature(log);
    });
    await expect(app.whenService(COUNTER)).rejects.toThrow(
      'the service "sample.counter" is not available: its feature sample failed to load (chunk missing)',
    );
    fails = false;
    expect((await app.whenService(COUNTER)).next()).toBe(1);
  });

  it('is refused when its feature is off, or loads without providing it, or no feature provides it', async () => {
    const app = await startedApp();
    const extension = { id: 'vl.counter', name: 'Counter', description: 'Counts' };
    extensionRegistry(app).setEnabled('vl.counter', false);
    const load = vi.fn(async () => counterFeature([]));
    contributionRegistry(app).declare(
      { name: 'sample', activationEvents: [], contributes: { services: ['sample.counter'], extensions: [extension] } },
      load,
    );
    const silent = serviceKey<Counter>('sample.silent');
    contributionRegistry(app).declare(
      { name: 'silent', activationEvents: [], contributes: { services: ['sample.silent'] } },
      async () => () => undefined,
    );
    await extensionsStarted(app);

    await expect(app.whenService(COUNTER)).rejects.toThrow(
      'the service "sample.counter" is not available: its feature sample is off',
    );
    expect(load).not.toHaveBeenCalled();
    await expect(app.whenService(silent)).rejects.toThrow(
      'the service "sample.silent" is not available: its feature silent did not provide it',
    );
    await expect(app.whenService(serviceKey('sample.none'))).rejects.toThrow(
      'the service "sample.none" is not available: no feature that is on provides it',
    );
  });

  it('asked for before start-up is done, waits for a provider whose code runs at boot', async () => {
    const app = await makeMemoryApp();
    const asked = app.whenService(COUNTER);
    counterFeature([])(app);
    await app.start();
    expect((await asked).next()).toBe(1);
  });

  it('may be declared by one feature only', async () => {
    const app = await makeMemoryApp();
    contributionRegistry(app).declare(provider, async () => counterFeature([]));
    expect(() =>
      contributionRegistry(app).declare({ ...provider, name: 'other' }, async () => counterFeature([])),
    ).toThrow('the service "sample.counter" is declared by sample and other');
  });
});
