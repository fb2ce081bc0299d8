// Folders, walks, file operations and the default applications.
import type { FilesBackend, WalkHandle } from '../domains/files';
import type { DesktopCaller } from './caller';

export function desktopFiles(io: DesktopCaller): FilesBackend {
  return {
    listDir: (path) => io.call('fs_list_dir', { path }),
    createFile: async (path) => {
      await io.call('fs_create_file', { path });
    },
    createDir: async (path) => {
      await io.call('fs_create_dir', { path });
    },
    renamePath: async (from, to) => {
      await io.call('fs_rename', { from, to });
    },
    trashPath: async (path) => {
      await io.call('fs_trash', { path });
    },
    openPath: async (path) => {
      await io.call('fs_open_path', { path });
    },
    openTerminal: async (dir) => {
      await io.call('fs_open_terminal', { dir });
    },
    walkFiles: (roots, options, onBatch) => walkFiles(io, roots, options, onBatch),
    defaultAppsStatus: (exts) => io.call('default_apps_status', { exts: Array.from(exts) }),
    setDefaultApps: (exts) => io.call('default_apps_set', { exts: Array.from(exts) }),
    openDefaultAppsSettings: async () => {
      await io.call('default_apps_open_system_settings');
    },
  };
}

function walkFiles(
  io: DesktopCaller,
  roots: string[],
  options: Parameters<FilesBackend['walkFiles']>[1],
  onBatch: (paths: string[]) => void,
): WalkHandle {
  const id = io.ids.next('walk');
  let stopped = false;
  let settled = false;
  let delivered = 0;
  let expected = -1;
  const channel = io.channel('fs_walk_files', (batch) => {
    delivered += batch.length;
    if (!stopped) onBatch(batch);
    if (expected >= 0 && delivered >= expected) channel.close();
  });
  const done = io.call('fs_walk_files', { id, roots, options, onBatch: channel }).then(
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
      io.call('fs_walk_cancel', { id }).catch(() => undefined);
    },
  };
}
