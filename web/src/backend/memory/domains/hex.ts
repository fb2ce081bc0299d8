// The hex view's reads and byte searches over the in-memory file system.
import { findBytes } from '../../../base/find-bytes';
import { BackendError, cancelled } from '../../errors';
import { normalizePath, type MemFs } from '../memfs';
import { domainObject, type MemoryContext } from './context';
import type * as T from '../../types';

const HEX_SLICE_LIMIT = 65_536;

function heldBytes(fs: MemFs, path: string): Uint8Array {
  const file = fs.files.get(normalizePath(path));
  if (!file) throw new BackendError('notFound', `file not found: ${path}`, path);
  return file.bytes;
}

export type MemoryHex = ReturnType<typeof memoryHex>;

export function memoryHex({ fs }: MemoryContext) {
  return domainObject<T.HexBackend>()({
    async hexReadSlice(path: string, offset: number, length: number) {
      const bytes = heldBytes(fs, path);
      const start = Math.min(offset, bytes.length);
      const slice = bytes.subarray(start, start + Math.min(length, HEX_SLICE_LIMIT));
      return { totalSize: bytes.length, offset: start, bytes: Array.from(slice) };
    },
    async hexFindBytes(path: string, needle: number[], startOffset: number, options: { signal?: AbortSignal } = {}) {
      if (options.signal?.aborted) throw cancelled('search cancelled');
      const bytes = heldBytes(fs, path);
      return findBytes(bytes, Uint8Array.from(needle), startOffset);
    },
  });
}
