// @vitest-environment jsdom
// A declared feature's part of the saved session: start-up reads it, a saved one asks for the
// feature's code without holding start-up back, and the code restores it as it arrives.
import { describe, expect, it, vi } from 'vitest';
import type { App, Registration } from '../../src/services/app';
import { contributionRegistry } from '../../src/services/contributions/registry';
import { sessionPart } from '../../src/services/contributions/session-parts';
import type { FeatureDeclaration } from '../../src/services/contributions/declaration';
import { makeMemoryApp } from '../support/frame-app';

const declaration: FeatureDeclaration = {
  name: 'keeper',
  activationEvents: ['onSession:keeper.json'],
  contributes: {},
};

/** The feature's code: restores what the session kept of it. */
function keeper(restored: Array<string | null>, arrived: Promise<void>): () => Promise<Registration> {
  return async () => {
    await arrived;
    return (app: App) => void sessionPart(app, 'keeper.json').then((text) => restored.push(text));
  };
}

describe("a declared feature's part of the session", () => {
  it('asks for the code when start-up finds the part, without holding start-up back, and hands it the text', async () => {
    const app = await makeMemoryApp();
    await app.backend.configWrite('keeper.json', '{"kept":1}');
    app.idle = () => () => undefined;
    let arrive!: () => void;
    const arrived = new Promise<void>((resolve) => (arrive = resolve));
    const restored: Array<string | null> = [];
    const load = vi.fn(keeper(restored, arrived));
    contributionRegistry(app).declare(declaration, load);
    expect(load).not.toHaveBeenCalled();
    // The code is on its way but not in: start-up ends all the same.
    await app.start();
    expect(load).toHaveBeenCalledTimes(1);
    expect(restored).toEqual([]);
    arrive();
    await vi.waitFor(() => expect(restored).toEqual(['{"kept":1}']));
    expect(contributionRegistry(app).isActive('keeper')).toBe(true);
  });

  it('loads nothing for a session without the part; code that comes anyway hears there is none', async () => {
    const app = await makeMemoryApp();
    app.idle = () => () => undefined;
    const restored: Array<string | null> = [];
    const load = vi.fn(keeper(restored, Promise.resolve()));
    contributionRegistry(app).declare(declaration, load);
    await app.start();
    expect(await sessionPart(app, 'keeper.json')).toBeNull();
    expect(load).not.toHaveBeenCalled();
    await contributionRegistry(app).activate('keeper');
    await vi.waitFor(() => expect(restored).toEqual([null]));
  });

  it('hands code that arrived before start-up read the part the text start-up read', async () => {
    const app = await makeMemoryApp();
    await app.backend.configWrite('keeper.json', 'early');
    app.idle = () => () => undefined;
    const restored: Array<string | null> = [];
    contributionRegistry(app).declare(declaration, keeper(restored, Promise.resolve()));
    await contributionRegistry(app).activate('keeper');
    expect(restored).toEqual([]);
    await app.start();
    await vi.waitFor(() => expect(restored).toEqual(['early']));
  });

  it('hands the owner the failure of a part that exists but cannot be read, not "none saved"', async () => {
    const app = await makeMemoryApp();
    await app.backend.configWrite('keeper.json', '{"kept":1}');
    const denied = new Error('permission denied');
    vi.spyOn(app.backend, 'configRead').mockImplementation((name) =>
      name === 'keeper.json' ? Promise.reject(denied) : Promise.resolve(null),
    );
    const logged = vi.spyOn(console, 'error').mockImplementation(() => undefined);
    app.idle = () => () => undefined;
    const load = vi.fn(keeper([], Promise.resolve()));
    contributionRegistry(app).declare(declaration, load);
    const asked = sessionPart(app, 'keeper.json');
    await app.start();
    await expect(asked).rejects.toBe(denied);
    await expect(sessionPart(app, 'keeper.json')).rejects.toBe(denied);
    expect(load).not.toHaveBeenCalled();
    expect(logged).toHaveBeenCalled();
    logged.mockRestore();
  });
});
