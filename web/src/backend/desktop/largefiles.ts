// Large files: an index in the back end, read a window at a time.
import { withAbort } from '../jobs';
import { DesktopSearch } from './search';
import type * as T from '../types';

export class DesktopLargeFiles extends DesktopSearch implements T.LargeFilesBackend {
  private readonly largeFileChannels = new Map<number, { close(): void }>();
  async largeFileOpen(path: string, options: T.JsonObject, onProgress: (progress: T.LargeFileProgress) => void) {
    const channel = this.host.channel((m) => onProgress(m as T.LargeFileProgress));
    try {
      const info = await this.call<T.JsonObject>('largefile_open', { path, options, onProgress: channel });
      this.largeFileChannels.set(Number(info.id), channel);
      return info;
    } catch (error) {
      channel.close();
      throw error;
    }
  }
  largeFileReadLines(id: number, start: number, count: number, maxChars: number, maxTotal?: number) {
    return this.call('largefile_read_lines', { id, start, count, maxChars, maxTotal });
  }
  largeFileReadTail(id: number, count: number, maxChars: number) {
    return this.call('largefile_read_tail', { id, count, maxChars });
  }
  private largeFileScan<R>(
    command: string,
    id: number,
    query: T.JsonObject,
    options: T.ProgressOptions<T.LargeFileScanProgress>,
  ) {
    const scanId = this.ids.next('scan');
    return withAbort(
      options.signal,
      'search cancelled',
      () => this.call('largefile_cancel', { scanId }),
      () =>
        this.withChannel(
          (m) => options.onProgress?.(m as T.LargeFileScanProgress),
          (onProgress) => this.call<R>(command, { id, scanId, query, onProgress }),
        ),
    );
  }
  largeFileSearch(id: number, query: T.JsonObject, options: T.ProgressOptions<T.LargeFileScanProgress> = {}) {
    return this.largeFileScan<T.JsonObject | null>('largefile_search', id, query, options);
  }
  largeFileCount(id: number, query: T.JsonObject, options: T.ProgressOptions<T.LargeFileScanProgress> = {}) {
    return this.largeFileScan<number>('largefile_count', id, query, options);
  }
  largeFileRefresh(id: number) {
    return this.call('largefile_refresh', { id });
  }
  async largeFileClose(id: number) {
    this.largeFileChannels.get(id)?.close();
    this.largeFileChannels.delete(id);
    await this.call('largefile_close', { id });
  }
}
