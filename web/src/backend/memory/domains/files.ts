// Folders, walks and file operations on the in-memory file system, and a simulated system
// registry of default applications.
import { BackendError } from '../../errors';
import { normalizePath } from '../memfs';
import { readJson, type KeyValueStore } from '../storage';
import { walkMemFs } from '../walk';
import { domainObject, type MemoryContext } from './context';
import type * as T from '../../types';

const DEFAULT_APPS_KEY = 'vl-defaultapps';
const EXTENSION = /^[a-z0-9_+-]{1,32}$/;

export interface DefaultAppsState {
  /** Extensions the simulated system knows; null means every extension. */
  supported: string[] | null;
  handlers: Record<string, string>;
  failing: Record<string, string>;
}

function readDefaultApps(store: KeyValueStore): DefaultAppsState {
  const state = readJson<Partial<DefaultAppsState>>(store, DEFAULT_APPS_KEY, {});
  return { supported: state.supported ?? null, handlers: state.handlers ?? {}, failing: state.failing ?? {} };
}

function checkExtensions(exts: Iterable<string>): string[] {
  const list = Array.from(exts);
  for (const ext of list) {
    if (!EXTENSION.test(ext)) throw new BackendError('invalidInput', `not a file extension: ${JSON.stringify(ext)}`);
  }
  return list;
}

export type MemoryFiles = ReturnType<typeof memoryFiles>;

export function memoryFiles({ fs, store, record }: MemoryContext) {
  let settingsOpened = 0;
  const workspaceLog: Array<{ op: string; path: string }> = [];
  return domainObject<T.FilesBackend>()({
    async listDir(path: string) {
      record('listDir', path);
      return fs.listDir(normalizePath(path));
    },
    async createFile(path: string) {
      record('createFile', path);
      fs.createFile(normalizePath(path));
    },
    async createDir(path: string) {
      record('createDir', path);
      fs.createDir(normalizePath(path));
    },
    async renamePath(from: string, to: string) {
      record('renamePath', from, to);
      fs.rename(normalizePath(from), normalizePath(to));
    },
    async trashPath(path: string) {
      record('trashPath', path);
      fs.trash(normalizePath(path));
      workspaceLog.push({ op: 'trash', path });
    },
    async openPath(path: string) {
      record('openPath', path);
      if (!fs.exists(normalizePath(path))) throw new BackendError('notFound', `No such file or folder: ${path}`, path);
      workspaceLog.push({ op: 'open', path });
    },
    async openTerminal(dir: string) {
      record('openTerminal', dir);
      const p = normalizePath(dir);
      if (fs.isFile(p)) throw new BackendError('invalidInput', 'not a directory', dir);
      if (!fs.isFolder(p)) throw new BackendError('notFound', `No such folder: ${dir}`, dir);
      workspaceLog.push({ op: 'terminal', path: dir });
    },
    walkFiles(roots: string[], options: T.WalkOptions, onBatch: (paths: string[]) => void): T.WalkHandle {
      record('walkFiles', roots, options);
      const control = { cancelled: false };
      const done = walkMemFs(fs, roots.map(normalizePath), options ?? {}, onBatch, control);
      return {
        done,
        cancel: () => {
          control.cancelled = true;
        },
      };
    },
    async defaultAppsStatus(exts: Iterable<string>) {
      const list = checkExtensions(exts);
      const state = readDefaultApps(store);
      return list.map((ext) => {
        const handler = state.handlers[ext] ?? null;
        return { ext, isDefault: handler === 'Fennimar+', handler, supported: state.supported?.includes(ext) ?? true };
      });
    },
    async setDefaultApps(exts: Iterable<string>) {
      const list = checkExtensions(exts);
      const state = readDefaultApps(store);
      const results = list.map((ext): T.DefaultAppResult => {
        if (!(state.supported?.includes(ext) ?? true)) return { ext, ok: false, error: 'not supported on this system' };
        const failure = state.failing[ext];
        if (failure !== undefined) return { ext, ok: false, error: failure };
        state.handlers[ext] = 'Fennimar+';
        return { ext, ok: true, error: null };
      });
      store.set(DEFAULT_APPS_KEY, JSON.stringify(state));
      return results;
    },
    async openDefaultAppsSettings() {
      settingsOpened++;
    },

    // ---- test hooks ----

    workspaceLog,
    configureDefaultApps(state: Partial<DefaultAppsState>): void {
      store.set(DEFAULT_APPS_KEY, JSON.stringify({ ...readDefaultApps(store), ...state }));
    },
    defaultAppsState(): DefaultAppsState {
      return readDefaultApps(store);
    },
    defaultAppsSettingsOpened(): number {
      return settingsOpened;
    },
  });
}
