// Watches on files and folders, and reads of what a growing file appended.
import { decodeUtf8, unpackFrame } from '../wire';
import { DesktopFiles } from './files';
import type * as T from '../types';

export class DesktopWatch extends DesktopFiles implements T.WatchBackend {
  watch(paths: string[], options: { recursive: boolean }, onEvent: (events: T.FsEvent[]) => void) {
    const id = this.ids.nextWatch(false);
    const channel = this.host.channel((m) => onEvent(m as T.FsEvent[]));
    const started = this.call('watch_start', { id, paths, recursive: options.recursive, onEvent: channel }).catch(
      (error) => console.error('[vantorel] watch failed', error),
    );
    let disposed = false;
    return () => {
      if (disposed) return;
      disposed = true;
      void started.then(() => this.call('watch_stop', { id }).catch(() => undefined)).finally(() => channel.close());
    };
  }
  watchFolders(options: { recursive: boolean }, onEvent: (events: T.FsEvent[]) => void): T.FolderWatch {
    const id = this.ids.nextWatch(true);
    const recursive = options.recursive;
    const channel = this.host.channel((m) => onEvent(m as T.FsEvent[]));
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
    void step(() => this.call('watch_start', { id, paths: [], recursive, onEvent: channel }), null);
    return {
      add: (paths) => {
        if (disposed || paths.length === 0) return Promise.resolve([]);
        return step(() => this.call<string[]>('watch_add', { id, paths, recursive }), [...paths]);
      },
      remove: (paths) => {
        if (disposed || paths.length === 0) return Promise.resolve();
        return step(async () => {
          await this.call('watch_remove', { id, paths });
        }, undefined);
      },
      dispose: () => {
        if (disposed) return;
        disposed = true;
        void step(async () => {
          await this.call('watch_stop', { id });
        }, undefined).finally(() => channel.close());
      },
    };
  }
  async readTail(path: string, offset: number, encoding: string, maxBytes?: number) {
    const { head, payload } = unpackFrame(
      await this.call('tail_read', { path, offset, encoding, maxBytes: maxBytes ?? null }),
    );
    return { ...head, text: decodeUtf8(payload) } as T.TailResult;
  }
  /** The progress channel of an open large file outlives the open call: it closes with the handle. */
}
