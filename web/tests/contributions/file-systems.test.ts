// @vitest-environment jsdom
// A declared feature's document schemes: a document of one, opened before the feature's code,
// loads that code and is read through the provider it registers.
import { afterEach, describe, expect, it, vi } from 'vitest';
import type { App, Registration } from '../../src/services/app';
import type { OpenedFile } from '../../src/services/documents/deps';
import type { FileProvider } from '../../src/services/documents/providers';
import { contributionRegistry } from '../../src/services/contributions/registry';
import { defineExtension, extensionRegistry } from '../../src/services/extensions/registry';
import type { FeatureDeclaration } from '../../src/services/contributions/declaration';
import { makeMemoryApp } from '../support/frame-app';

const ADDRESS = 'demo://host/notes.txt';

/** A provider of "demo://" addresses holding one file. */
function server(reads: string[]): FileProvider {
  const stat = { size: 6, mtimeMs: 1, readonly: false };
  return {
    stat: async () => stat,
    read: async (path): Promise<OpenedFile> => {
      reads.push(path);
      const eolStats = { crlf: 0, lf: 1, cr: 0 };
      return {
        path,
        text: 'hello\n',
        meta: {
          encoding: 'utf-8',
          bom: false,
          eol: 'lf',
          eolStats,
          mixedEol: false,
          eolPreserved: false,
          lossy: false,
          binary: false,
          detectedBy: 'utf8',
        },
        stat,
      };
    },
    write: async () => ({ kind: 'saved', stat }),
  };
}

const declaration = (extension: boolean): FeatureDeclaration => ({
  name: 'demo',
  activationEvents: ['onFileSystem:demo'],
  contributes: extension ? { extensions: [{ id: 'vl.demo', name: 'Demo', description: 'Demo files' }] } : {},
});

afterEach(() => vi.restoreAllMocks());

describe("a declared feature's document scheme", () => {
  it('loads the code for the first document of the scheme, which is read through its provider', async () => {
    const app = await makeMemoryApp();
    const reads: string[] = [];
    const real = server(reads);
    const load = vi.fn(async (): Promise<Registration> => (a: App) => void a.docs.providers.register('demo', real));
    contributionRegistry(app).declare(declaration(false), load);
    expect(load).not.toHaveBeenCalled();
    expect(app.docs.providers.for(ADDRESS)).toBeDefined();
    expect(app.docs.providers.for('other://host/x')).toBeUndefined();

    const [first, second] = await Promise.all([app.docs.open(ADDRESS), app.docs.statPath(ADDRESS)]);
    expect(first?.text).toBe('hello\n');
    expect(second).toEqual({ size: 6, mtimeMs: 1, readonly: false });
    expect(reads).toEqual([ADDRESS]);
    expect(load).toHaveBeenCalledTimes(1);
    // The code's own provider has the scheme now.
    expect(app.docs.providers.for(ADDRESS)).toBe(real);
  });

  it('fails the open when the code does not come, and loads it again for the next one', async () => {
    const app = await makeMemoryApp();
    const errors = vi.spyOn(console, 'error').mockImplementation(() => undefined);
    const reads: string[] = [];
    let fails = true;
    contributionRegistry(app).declare(declaration(false), async () => {
      if (fails) throw new Error('chunk missing');
      return (a: App) => void a.docs.providers.register('demo', server(reads));
    });
    expect(await app.docs.open(ADDRESS)).toBeNull();
    expect(app.notifications.items.get().map((n) => n.message)).toEqual(['chunk missing']);
    fails = false;
    expect((await app.docs.open(ADDRESS))?.text).toBe('hello\n');
    expect(reads).toEqual([ADDRESS]);
    errors.mockRestore();
  });

  it('is unknown while the feature is switched off, and waits for the provider its extension registers', async () => {
    const app = await makeMemoryApp();
    const reads: string[] = [];
    const load = vi.fn(
      async (): Promise<Registration> => (a: App) =>
        void defineExtension(a, {
          id: 'vl.demo',
          name: 'Demo',
          description: 'Demo files',
          activate: (b) => b.docs.providers.register('demo', server(reads)),
        }),
    );
    extensionRegistry(app).setEnabled('vl.demo', false);
    contributionRegistry(app).declare(declaration(true), load);
    expect(app.docs.providers.for(ADDRESS)).toBeUndefined();
    expect(await app.docs.open(ADDRESS)).toBeNull();
    expect(load).not.toHaveBeenCalled();

    extensionRegistry(app).setEnabled('vl.demo', true);
    expect((await app.docs.open(ADDRESS))?.text).toBe('hello\n');
    expect(reads).toEqual([ADDRESS]);
    expect(load).toHaveBeenCalledTimes(1);
  });
});
