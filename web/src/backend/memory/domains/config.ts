// Configuration files, kept in browser storage under a prefix.
import { toBase64 } from '../storage';
import { MemoryWindow } from './window';
import type * as T from '../../types';

const CONFIG_PREFIX = 'vl-config:';
const CONFIG_B64_PREFIX = 'vl-config-b64:';

export class MemoryConfig extends MemoryWindow implements T.ConfigBackend {
  async configRead(name: string) {
    this.record('configRead', name);
    return this.store.get(CONFIG_PREFIX + name);
  }
  async configWrite(name: string, data: string) {
    this.record('configWrite', name, data);
    this.store.set(CONFIG_PREFIX + name, data);
  }
  async configDelete(name: string) {
    this.record('configDelete', name);
    this.store.remove(CONFIG_PREFIX + name);
    this.store.remove(CONFIG_B64_PREFIX + name);
  }
  async configList(dir: string) {
    this.record('configList', dir);
    const prefix = dir.endsWith('/') ? dir : `${dir}/`;
    const names = new Set<string>();
    for (const key of this.store.keys()) {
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
  }

  // ---- test hooks ----

  writeConfigBinary(name: string, bytes: Uint8Array): void {
    this.store.set(CONFIG_B64_PREFIX + name, toBase64(bytes));
  }
}
