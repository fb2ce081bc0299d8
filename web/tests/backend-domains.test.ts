// The seam between the features and the back end: the App hands out one handle per domain, and
// the lint keeps features and the frame from reaching the whole Backend.
import { resolve } from 'node:path';
import { ESLint } from 'eslint';
import { describe, expect, test } from 'vitest';
import { MemoryBackend } from '../src/backend/memory/memory-backend';
import { App } from '../src/services/app';
import { CONFIG, DOCUMENTS, FILES, LOGS, WINDOW } from '../src/services/backend-domains';
import { ExtensionPoints, serviceKey } from '../src/services/extension-points';
import { mapStore } from './support/map-store';

const webRoot = resolve(__dirname, '..');

describe('the back-end domain keys', () => {
  test('the App answers each domain with its back end, so a patched method reaches every feature', async () => {
    const backend = new MemoryBackend({ store: mapStore(), seed: { '/w/a.txt': 'a' } });
    const app = new App(backend, await backend.bootstrap());
    expect(app.service(FILES)).toBe(backend);
    expect(app.service(WINDOW).kind).toBe(backend.kind);
    expect((await app.service(DOCUMENTS).stat('/w/a.txt'))?.size).toBe(1);
    backend.configRead = async () => 'patched';
    expect(await app.service(CONFIG).configRead('x.json')).toBe('patched');
    // A second provider of a domain is a fault, as for any service.
    expect(() => app.provide(LOGS, backend)).toThrow('already provided');
  });

  test('a domain nobody provides is an error, while an ordinary missing service is undefined', async () => {
    const backend = new MemoryBackend({ store: mapStore() });
    const app = new App(backend, await backend.bootstrap());
    Object.defineProperty(app, 'points', { value: new ExtensionPoints() });
    expect(() => app.service(FILES)).toThrow('back-end domain "backend.files" is not provided');
    expect(app.service(serviceKey<string>('some.feature'))).toBeUndefined();
  });
});

describe('the lint of the back-end seam', () => {
  const eslint = new ESLint({ cwd: webRoot });
  const messagesOf = async (code: string, filePath: string) => {
    const [result] = await eslint.lintText(code, { filePath: resolve(webRoot, filePath) });
    return result!.messages.filter((m) => m.ruleId === 'no-restricted-syntax').map((m) => m.line);
  };
  const header = [
    "import type { App } from '../../services/app';",
    "import { FILES } from '../../services/backend-domains';",
    'export const uses = (app: App) => app.service(FILES);',
  ].join('\n');

  test.each([
    ['a call through app.backend', 'export const stat = (app: App) => app.backend.stat("/a");'],
    [
      'a held app.backend',
      'export class Model { constructor(private readonly app: App) {} go() { return this.app.backend; } }',
    ],
    ['app["backend"]', 'export const whole = (app: App) => app["backend"];'],
    [
      'destructuring backend from the app',
      'export const take = (app: App) => { const { backend } = app; return backend; };',
    ],
    ["a Pick of the App's backend", "export type Host = Pick<App, 'backend' | 't'>;"],
    ['the whole Backend type', "import type { Backend } from '../../backend/types';\nexport type Whole = Backend;"],
  ])('%s in a feature is an error', async (_name, code) => {
    expect(await messagesOf(`${header}\n${code}\n`, 'src/features/sample/register.ts')).toEqual([4]);
    expect(await messagesOf(`${header}\n${code}\n`, 'src/frame/sample.ts')).toEqual([4]);
  });

  test('domain handles in a feature and the whole back end in the services pass', async () => {
    expect(await messagesOf(`${header}\n`, 'src/features/sample/register.ts')).toEqual([]);
    const services = 'export const stat = (app: App) => app.backend.stat("/a");\n';
    expect(await messagesOf(`${header}\n${services}`, 'src/services/sample.ts')).toEqual([]);
  });
});
