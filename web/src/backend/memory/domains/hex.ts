// The hex view's reads and byte searches over the in-memory file system.
import { findBytes } from '../../../base/find-bytes';
import { BackendError, cancelled } from '../../errors';
import { normalizePath } from '../memfs';
import { MemoryLargeFilesDomain } from './largefiles';
import type * as T from '../../types';

const HEX_SLICE_LIMIT = 65_536;

export class MemoryHex extends MemoryLargeFilesDomain implements T.HexBackend {
  async hexReadSlice(path: string, offset: number, length: number) {
    const bytes = this.heldBytes(path);
    const start = Math.min(offset, bytes.length);
    const slice = bytes.subarray(start, start + Math.min(length, HEX_SLICE_LIMIT));
    return { totalSize: bytes.length, offset: start, bytes: Array.from(slice) };
  }
  async hexFindBytes(path: string, needle: number[], startOffset: number, options: { signal?: AbortSignal } = {}) {
    if (options.signal?.aborted) throw cancelled('search cancelled');
    const bytes = this.heldBytes(path);
    return findBytes(bytes, Uint8Array.from(needle), startOffset);
  }
  private heldBytes(path: string): Uint8Array {
    const file = this.fs.files.get(normalizePath(path));
    if (!file) throw new BackendError('notFound', `file not found: ${path}`, path);
    return file.bytes;
  }
}
