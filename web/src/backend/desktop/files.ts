// Folders, walks, file operations and the default applications.
import { DesktopClipboard } from './clipboard';
import type * as T from '../types';

export class DesktopFiles extends DesktopClipboard implements T.FilesBackend {
  listDir(path: string) {
    return this.call<T.DirEntry[]>('fs_list_dir', { path });
  }
  async createFile(path: string) {
    await this.call('fs_create_file', { path });
  }
  async createDir(path: string) {
    await this.call('fs_create_dir', { path });
  }
  async renamePath(from: string, to: string) {
    await this.call('fs_rename', { from, to });
  }
  async trashPath(path: string) {
    await this.call('fs_trash', { path });
  }
  async openPath(path: string) {
    await this.call('fs_open_path', { path });
  }
  async openTerminal(dir: string) {
    await this.call('fs_open_terminal', { dir });
  }
  walkFiles(roots: string[], options: T.WalkOptions, onBatch: (paths: string[]) => void): T.WalkHandle {
    const id = this.ids.next('walk');
    let stopped = false;
    let settled = false;
    let delivered = 0;
    let expected = -1;
    const channel = this.host.channel((message) => {
      const batch = message as string[];
      delivered += batch.length;
      if (!stopped) onBatch(batch);
      if (expected >= 0 && delivered >= expected) channel.close();
    });
    const done = this.call<T.WalkSummary>('fs_walk_files', { id, roots, options, onBatch: channel }).then(
      (summary) => {
        settled = true;
        // Batches may still be on their way; the summary says how many paths to expect.
        expected = summary.files;
        if (stopped || delivered >= expected) channel.close();
        return summary;
      },
      (error) => {
        settled = true;
        channel.close();
        throw error;
      },
    );
    return {
      done,
      cancel: () => {
        if (stopped) return;
        stopped = true;
        if (settled) {
          channel.close();
          return;
        }
        this.call('fs_walk_cancel', { id }).catch(() => undefined);
      },
    };
  }
  defaultAppsStatus(exts: Iterable<string>) {
    return this.call<T.DefaultAppStatus[]>('default_apps_status', { exts: Array.from(exts) });
  }
  setDefaultApps(exts: Iterable<string>) {
    return this.call<T.DefaultAppResult[]>('default_apps_set', { exts: Array.from(exts) });
  }
  async openDefaultAppsSettings() {
    await this.call('default_apps_open_system_settings');
  }
}
