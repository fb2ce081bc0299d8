// Watches on files and folders, and reads of what a growing file appended.
import type { FolderWatch, TailResult, WatchBackend } from '../domains/watch';
import { decodeUtf8, unpackFrame } from '../wire';
import type { DesktopCaller } from './caller';

export function desktopWatch(io: DesktopCaller): WatchBackend {
  return {
    watch: (paths, options, onEvent) => {
      const id = io.ids.nextWatch(false);
      const channel = io.channel('watch_start', onEvent);
      const started = io
        .call('watch_start', { id, paths, recursive: options.recursive, onEvent: channel })
        .catch((error) => console.error('[vantorel] watch failed', error));
      let disposed = false;
      return () => {
        if (disposed) return;
        disposed = true;
        void started.then(() => io.call('watch_stop', { id }).catch(() => undefined)).finally(() => channel.close());
      };
    },
    watchFolders: (options, onEvent) => watchFolders(io, options.recursive, onEvent),
    readTail: async (path, offset, encoding, maxBytes) => {
      const { head, payload } = unpackFrame(
        await io.call('tail_read', { path, offset, encoding, maxBytes: maxBytes ?? null }),
      );
      return { ...head, text: decodeUtf8(payload) } as TailResult;
    },
  };
}

function watchFolders(
  io: DesktopCaller,
  recursive: boolean,
  onEvent: Parameters<WatchBackend['watchFolders']>[1],
): FolderWatch {
  const id = io.ids.nextWatch(true);
  const channel = io.channel('watch_start', onEvent);
  let chain: Promise<unknown> = Promise.resolve();
  let disposed = false;
  const step = <R>(run: () => Promise<R>, fallback: R): Promise<R> => {
    const next = chain.then(run).catch((error) => {
      console.error('[vantorel] folder watch failed', error);
      return fallback;
    });
    chain = next;
    return next;
  };
  void step(() => io.call('watch_start', { id, paths: [], recursive, onEvent: channel }), null);
  return {
    add: (paths) => {
      if (disposed || paths.length === 0) return Promise.resolve([]);
      return step(() => io.call('watch_add', { id, paths, recursive }), [...paths]);
    },
    remove: (paths) => {
      if (disposed || paths.length === 0) return Promise.resolve();
      return step(async () => {
        await io.call('watch_remove', { id, paths });
      }, undefined);
    },
    dispose: () => {
      if (disposed) return;
      disposed = true;
      void step(async () => {
        await io.call('watch_stop', { id });
      }, undefined).finally(() => channel.close());
    },
  };
}
