// The hex view's reads and byte searches.
import { withAbort } from '../jobs';
import { DesktopLargeFiles } from './largefiles';
import type * as T from '../types';

export class DesktopHex extends DesktopLargeFiles implements T.HexBackend {
  hexReadSlice(path: string, offset: number, length: number) {
    return this.call<T.HexSlice>('hex_read_slice', { path, offset, length });
  }
  hexFindBytes(path: string, needle: number[], startOffset: number, options: { signal?: AbortSignal } = {}) {
    const id = this.ids.next('hexfind');
    return withAbort(
      options.signal,
      'search cancelled',
      () => this.call('hex_find_cancel', { id }),
      () => this.call<number | null>('hex_find_bytes', { path, needle, startOffset, id }),
    );
  }
}
