// A key-value store over a Map, so an in-memory backend keeps nothing between tests.
import type { KeyValueStore } from '../../src/backend/memory/storage';

export function mapStore(map = new Map<string, string>()): KeyValueStore {
  return {
    get: (k) => map.get(k) ?? null,
    set: (k, v) => void map.set(k, v),
    remove: (k) => void map.delete(k),
    keys: () => [...map.keys()],
  };
}
