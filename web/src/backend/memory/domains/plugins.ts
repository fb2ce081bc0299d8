// Plugins: the installed plugins' files are configuration entries "plugins/<id>/<path>" (text or
// Base64); the real-path check, fetches and the plugin store (from the fake HTTP server) are
// simulated too.
import { BackendError } from '../../errors';
import { fromBase64 } from '../storage';
import { resolveRealPath } from '../tail';
import type { ServedAnswer } from '../http-server';
import type { MemoryPluginStore } from '../plugin-store';
import { DownloadHolds } from '../download-holds';
import { PluginRemovals } from '../plugin-removals';
import { CONFIG_B64_PREFIX, CONFIG_FOLDER, CONFIG_PREFIX, configChanged } from './config';
import { domainObject, type MemoryContext } from './context';
import type * as T from '../../types';

export type MemoryPlugins = ReturnType<typeof memoryPlugins>;

const FOLDER = 'plugins';
const FOLDER_PATH = `${CONFIG_FOLDER}/${FOLDER}`;
const MAX_FILES = 4000;
const MAX_DEPTH = 16;
const MAX_READ = 64 * 1024 * 1024;
const PLUGIN_ID = /^[a-z0-9]+(?:[.-][a-z0-9]+)*$/;
// The characters a configuration name's segment may hold besides letters and digits.
const NAME_SEGMENT = /^[\p{L}\p{N} !#$%&'()+,\-.;=@[\]^_{}~]{1,200}$/u;

const utf8 = new TextEncoder();

function checkId(id: string): void {
  const bytes = utf8.encode(id).length;
  if (bytes < 2 || bytes > 80 || !PLUGIN_ID.test(id))
    throw new BackendError('invalidInput', `invalid plugin id: ${id}`);
}

/** Compares as the back end does, by the UTF-8 bytes (that is, by code points). */
function byBytes(a: string, b: string): number {
  const x = [...a];
  const y = [...b];
  for (let i = 0; i < Math.min(x.length, y.length); i++) {
    const diff = x[i]!.codePointAt(0)! - y[i]!.codePointAt(0)!;
    if (diff !== 0) return diff;
  }
  return x.length - y.length;
}

export function memoryPlugins({ fs, http, record, store }: MemoryContext) {
  const storeRequests: string[] = [];
  const holds = new DownloadHolds();
  const removals = new PluginRemovals();
  // The store (with its zip reader) loads on first use: the preview's start does not need it.
  let storeLoad: Promise<MemoryPluginStore> | null = null;
  const pluginStore = () =>
    (storeLoad ??= import('../plugin-store').then(
      ({ MemoryPluginStore }) => new MemoryPluginStore(http, fs, store, storeRequests, holds, removals),
    ));
  /** Every configuration entry below "plugins/<id>/" as its relative path and how to read it. */
  const entries = (id: string) => {
    const prefix = `${FOLDER}/${id}/`;
    const found = new Map<string, () => Uint8Array>();
    for (const key of store.keys()) {
      for (const [kind, decode] of [
        [CONFIG_PREFIX, (text: string) => utf8.encode(text)],
        [CONFIG_B64_PREFIX, fromBase64],
      ] as const) {
        if (!key.startsWith(kind + prefix)) continue;
        found.set(key.slice(kind.length + prefix.length), () => decode(store.get(key) ?? ''));
      }
    }
    return found;
  };
  const notInstalled = (id: string) =>
    new BackendError('notFound', `plugin ${id} is not installed`, `${FOLDER_PATH}/${id}`);

  return domainObject<T.PluginsBackend>()({
    async pluginsFolderPath() {
      record('pluginsFolderPath');
      return FOLDER_PATH;
    },
    async pluginsList() {
      record('pluginsList');
      const ids = new Set<string>();
      for (const key of store.keys()) {
        const name = key.startsWith(CONFIG_PREFIX)
          ? key.slice(CONFIG_PREFIX.length)
          : key.startsWith(CONFIG_B64_PREFIX)
            ? key.slice(CONFIG_B64_PREFIX.length)
            : null;
        const parts = name?.split('/');
        if (!parts || parts.length < 3 || parts[0] !== FOLDER) continue;
        try {
          checkId(parts[1]!);
          ids.add(parts[1]!);
        } catch {
          // Not a plugin folder: the listing skips it.
        }
      }
      return [...ids].sort(byBytes);
    },
    async pluginFiles(id: string) {
      record('pluginFiles', id);
      checkId(id);
      const found = entries(id);
      if (found.size === 0) throw notInstalled(id);
      const files: T.PluginFile[] = [];
      for (const [path, read] of found) {
        const segments = path.split('/');
        // Hidden names are left out, and nothing deeper than the walk goes.
        if (segments.some((segment) => segment.startsWith('.')) || segments.length - 1 > MAX_DEPTH) continue;
        files.push({ path, size: read().length });
        if (files.length > MAX_FILES) {
          throw new BackendError('tooLarge', `a plugin may hold at most ${MAX_FILES} files`);
        }
      }
      return files.sort((a, b) => byBytes(a.path, b.path));
    },
    async pluginRemove(id: string) {
      record('pluginRemove', id);
      // Noted first: an install already under way must not bring the plugin back.
      removals.uninstalled(id);
      checkId(id);
      const prefix = `${FOLDER}/${id}/`;
      for (const key of store.keys()) {
        if (!key.startsWith(CONFIG_PREFIX + prefix) && !key.startsWith(CONFIG_B64_PREFIX + prefix)) continue;
        store.remove(key);
        configChanged(fs, 'remove', key.slice(key.indexOf(':') + 1));
      }
      return null;
    },
    async pluginReadFile(id: string, path: string) {
      record('pluginReadFile', id, path);
      checkId(id);
      if (path.includes('\\')) throw new BackendError('invalidInput', `invalid plugin file path: ${path}`);
      const name = `${FOLDER}/${id}/${path}`;
      if (!name.split('/').every((segment) => NAME_SEGMENT.test(segment) && segment !== '.' && segment !== '..')) {
        throw new BackendError('invalidInput', `invalid config name: ${name}`);
      }
      const text = store.get(CONFIG_PREFIX + name);
      const base64 = text === null ? store.get(CONFIG_B64_PREFIX + name) : null;
      const where = `${FOLDER_PATH}/${id}/${path}`;
      if (text === null && base64 === null) {
        const found = entries(id);
        if (found.size === 0) throw notInstalled(id);
        if ([...found.keys()].some((file) => file.startsWith(`${path}/`))) {
          throw new BackendError('isDirectory', 'is a folder', where);
        }
        throw new BackendError('notFound', 'No such file or directory', where);
      }
      const bytes = text !== null ? utf8.encode(text) : fromBase64(base64!);
      if (bytes.length > MAX_READ) throw new BackendError('tooLarge', `${path} is larger than 64 MB`, where);
      return bytes;
    },
    async pluginRealPath(path: string) {
      return resolveRealPath(path, (p) => fs.exists(p));
    },
    async pluginFetch(request: T.PluginFetchRequest) {
      record('pluginFetch', request.url, request.method);
      return http.fetchOnce(request);
    },
    async installPlugin(source: T.PluginInstallSource, options?: T.PluginInstallOptions) {
      record('installPlugin', 'url' in source ? source.url : 'path' in source ? source.path : 'bytes');
      return (await pluginStore()).install(source, options);
    },
    async pluginRegistryFetch(request: T.PluginRegistryRequest, options: { signal?: AbortSignal } = {}) {
      record('pluginRegistryFetch', request.url);
      return (await pluginStore()).registryFetch(request, options.signal);
    },

    // ---- test hooks ----

    /** Answers requests for the address (a registry list, its signature, a package); null stops. */
    pluginstoreServe(url: string, answer: ServedAnswer | null) {
      http.serve(url, answer);
    },
    /** Holds downloads of the address half-way until it is released (`on` false) or they are cancelled. */
    pluginstoreHold(url: string, on: boolean) {
      holds.hold(url, on);
    },
    /** The addresses the plugin store requested, oldest first. */
    get pluginstoreRequests(): readonly string[] {
      return storeRequests;
    },
  });
}
