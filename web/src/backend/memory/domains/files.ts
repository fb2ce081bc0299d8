// Folders, walks and file operations on the in-memory file system, and a simulated system
// registry of default applications.
import { BackendError } from '../../errors';
import { normalizePath } from '../memfs';
import { readJson } from '../storage';
import { walkMemFs } from '../walk';
import { MemoryClipboard } from './clipboard';
import type * as T from '../../types';

const DEFAULT_APPS_KEY = 'vl-defaultapps';
const EXTENSION = /^[a-z0-9_+-]{1,32}$/;

export interface DefaultAppsState {
  /** Extensions the simulated system knows; null means every extension. */
  supported: string[] | null;
  handlers: Record<string, string>;
  failing: Record<string, string>;
}

export class MemoryFiles extends MemoryClipboard implements T.FilesBackend {
  private settingsOpened = 0;
  readonly workspaceLog: Array<{ op: string; path: string }> = [];
  async listDir(path: string) {
    this.record('listDir', path);
    return this.fs.listDir(normalizePath(path));
  }
  async createFile(path: string) {
    this.record('createFile', path);
    this.fs.createFile(normalizePath(path));
  }
  async createDir(path: string) {
    this.record('createDir', path);
    this.fs.createDir(normalizePath(path));
  }
  async renamePath(from: string, to: string) {
    this.record('renamePath', from, to);
    this.fs.rename(normalizePath(from), normalizePath(to));
  }
  async trashPath(path: string) {
    this.record('trashPath', path);
    this.fs.trash(normalizePath(path));
    this.workspaceLog.push({ op: 'trash', path });
  }
  async openPath(path: string) {
    this.record('openPath', path);
    if (!this.fs.exists(normalizePath(path)))
      throw new BackendError('notFound', `No such file or folder: ${path}`, path);
    this.workspaceLog.push({ op: 'open', path });
  }
  async openTerminal(dir: string) {
    this.record('openTerminal', dir);
    const p = normalizePath(dir);
    if (this.fs.isFile(p)) throw new BackendError('invalidInput', 'not a directory', dir);
    if (!this.fs.isFolder(p)) throw new BackendError('notFound', `No such folder: ${dir}`, dir);
    this.workspaceLog.push({ op: 'terminal', path: dir });
  }
  walkFiles(roots: string[], options: T.WalkOptions, onBatch: (paths: string[]) => void): T.WalkHandle {
    this.record('walkFiles', roots, options);
    const control = { cancelled: false };
    const done = walkMemFs(this.fs, roots.map(normalizePath), options ?? {}, onBatch, control);
    return {
      done,
      cancel: () => {
        control.cancelled = true;
      },
    };
  }
  private defaultApps(): DefaultAppsState {
    const state = readJson<Partial<DefaultAppsState>>(this.store, DEFAULT_APPS_KEY, {});
    return { supported: state.supported ?? null, handlers: state.handlers ?? {}, failing: state.failing ?? {} };
  }
  private checkExtensions(exts: Iterable<string>): string[] {
    const list = Array.from(exts);
    for (const ext of list) {
      if (!EXTENSION.test(ext)) throw new BackendError('invalidInput', `not a file extension: ${JSON.stringify(ext)}`);
    }
    return list;
  }
  async defaultAppsStatus(exts: Iterable<string>) {
    const list = this.checkExtensions(exts);
    const state = this.defaultApps();
    return list.map((ext) => {
      const handler = state.handlers[ext] ?? null;
      return { ext, isDefault: handler === 'Fennimar+', handler, supported: state.supported?.includes(ext) ?? true };
    });
  }
  async setDefaultApps(exts: Iterable<string>) {
    const list = this.checkExtensions(exts);
    const state = this.defaultApps();
    const results = list.map((ext): T.DefaultAppResult => {
      if (!(state.supported?.includes(ext) ?? true)) return { ext, ok: false, error: 'not supported on this system' };
      const failure = state.failing[ext];
      if (failure !== undefined) return { ext, ok: false, error: failure };
      state.handlers[ext] = 'Fennimar+';
      return { ext, ok: true, error: null };
    });
    this.store.set(DEFAULT_APPS_KEY, JSON.stringify(state));
    return results;
  }
  async openDefaultAppsSettings() {
    this.settingsOpened++;
  }

  // ---- test hooks ----

  configureDefaultApps(state: Partial<DefaultAppsState>): void {
    this.store.set(DEFAULT_APPS_KEY, JSON.stringify({ ...this.defaultApps(), ...state }));
  }
  defaultAppsState(): DefaultAppsState {
    return this.defaultApps();
  }
  defaultAppsSettingsOpened(): number {
    return this.settingsOpened;
  }
}
