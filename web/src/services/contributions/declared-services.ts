// Services a declared feature offers once its code has arrived. One asked for before that loads
// the code and waits for it, as a command run early does, so a caller never finds it missing.
import { toDisposable, type Disposable } from '../../base/events';
import type { App } from '../app';
import type { ServiceKey } from '../extension-points';

const declared = new WeakMap<App, Map<string, () => Promise<void>>>();

/** Records that the service `id` comes with the code `load` brings. */
export function declareService(app: App, id: string, load: () => Promise<void>): Disposable {
  let loaders = declared.get(app);
  if (!loaders) declared.set(app, (loaders = new Map()));
  loaders.set(id, load);
  return toDisposable(() => {
    if (loaders.get(id) === load) loaders.delete(id);
  });
}

/** The service under `key`, its feature's code loaded first when it is declared and not there yet. */
export async function serviceOf<T>(app: App, key: ServiceKey<T>): Promise<T | undefined> {
  const found = app.service(key);
  if (found !== undefined) return found;
  const load = declared.get(app)?.get(key.id);
  if (!load) return undefined;
  await load();
  return app.service(key);
}

/** True when a declared feature offers `key` once its code arrives (whether or not it has). */
export function serviceDeclared<T>(app: App, key: ServiceKey<T>): boolean {
  return declared.get(app)?.has(key.id) === true;
}
