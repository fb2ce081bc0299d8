// Configuration files, kept in browser storage under a prefix.
import type { MemFs } from '../memfs';
import { toBase64 } from '../storage';
import { domainObject, type MemoryContext } from './context';
import type * as T from '../../types';

export const CONFIG_PREFIX = 'vl-config:';
export const CONFIG_B64_PREFIX = 'vl-config-b64:';
/** Where the configuration files seem to be, for paths in messages and watch events. */
export const CONFIG_FOLDER = '/config';

/** Tells the watchers of the configuration folder that an entry changed. */
export function configChanged(fs: MemFs, kind: 'modify' | 'remove', name: string): void {
  fs.emit(kind, `${CONFIG_FOLDER}/${name}`);
}

export type MemoryConfig = ReturnType<typeof memoryConfig>;

export function memoryConfig({ fs, store, record }: MemoryContext) {
  return domainObject<T.ConfigBackend>()({
    async configRead(name: string) {
      record('configRead', name);
      return store.get(CONFIG_PREFIX + name);
    },
    async configWrite(name: string, data: string) {
      record('configWrite', name, data);
      store.set(CONFIG_PREFIX + name, data);
      configChanged(fs, 'modify', name);
    },
    async configDelete(name: string) {
      record('configDelete', name);
      store.remove(CONFIG_PREFIX + name);
      store.remove(CONFIG_B64_PREFIX + name);
      configChanged(fs, 'remove', name);
    },
    async configList(dir: string) {
      record('configList', dir);
      const prefix = dir.endsWith('/') ? dir : `${dir}/`;
      const names = new Set<string>();
      for (const key of store.keys()) {
        const name = key.startsWith(CONFIG_PREFIX)
          ? key.slice(CONFIG_PREFIX.length)
          : key.startsWith(CONFIG_B64_PREFIX)
            ? key.slice(CONFIG_B64_PREFIX.length)
            : null;
        if (name === null || !name.startsWith(prefix)) continue;
        const rest = name.slice(prefix.length);
        if (rest && !rest.includes('/')) names.add(rest);
      }
      return [...names].sort();
    },

    // ---- test hooks ----

    writeConfigBinary(name: string, bytes: Uint8Array): void {
      store.set(CONFIG_B64_PREFIX + name, toBase64(bytes));
      configChanged(fs, 'modify', name);
    },
  });
}
