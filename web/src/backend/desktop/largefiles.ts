// Large files: an index in the back end, read a window at a time.
import type { Reply } from '../commands';
import type { ProgressOptions } from '../domains/common';
import type { LargeFileQuery, LargeFileScanProgress, LargeFilesBackend } from '../domains/largefiles';
import { withAbort } from '../jobs';
import type { Channel, DesktopCaller } from './caller';

export function desktopLargeFiles(io: DesktopCaller): LargeFilesBackend {
  // The progress channel of an open file outlives the open call: it closes with the handle.
  const progressChannels = new Map<number, Channel>();
  const scan = <R>(
    name: 'largefile_search' | 'largefile_count',
    id: number,
    query: LargeFileQuery,
    options: ProgressOptions<LargeFileScanProgress>,
  ): Promise<R> => {
    const scanId = io.ids.next('scan');
    return withAbort(
      options.signal,
      'search cancelled',
      () => io.call('largefile_cancel', { scanId }),
      () =>
        io.withChannel(
          name,
          (progress) => options.onProgress?.(progress),
          (onProgress) => io.call(name, { id, scanId, query, onProgress }) as Promise<R>,
        ),
    );
  };
  return {
    largeFileOpen: async (path, options, onProgress) => {
      const channel = io.channel('largefile_open', onProgress);
      try {
        const info = await io.call('largefile_open', { path, options, onProgress: channel });
        progressChannels.set(Number(info.id), channel);
        return info;
      } catch (error) {
        channel.close();
        throw error;
      }
    },
    largeFileReadLines: (id, start, count, maxChars, maxTotal) =>
      io.call('largefile_read_lines', { id, start, count, maxChars, maxTotal }),
    largeFileReadTail: (id, count, maxChars) => io.call('largefile_read_tail', { id, count, maxChars }),
    largeFileSearch: (id, query, options = {}) =>
      scan<Reply<'largefile_search'>>('largefile_search', id, query, options),
    largeFileCount: (id, query, options = {}) => scan<Reply<'largefile_count'>>('largefile_count', id, query, options),
    largeFileRefresh: (id) => io.call('largefile_refresh', { id }),
    largeFileClose: async (id) => {
      progressChannels.get(id)?.close();
      progressChannels.delete(id);
      await io.call('largefile_close', { id });
    },
  };
}
