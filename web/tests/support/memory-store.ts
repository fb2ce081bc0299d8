import type { KeyValueStore } from '../../src/backend/memory/storage';

/** A key-value store in a map, standing in for the browser's local storage. */
export function mapStore(map = new Map<string, string>()): KeyValueStore {
  return {
    get: (k) => map.get(k) ?? null,
    set: (k, v) => void map.set(k, v),
    remove: (k) => void map.delete(k),
    keys: () => [...map.keys()],
  };
}
