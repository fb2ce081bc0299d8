// The hex view's reads and byte searches.
import type { HexBackend } from '../domains/hex';
import { withAbort } from '../jobs';
import type { DesktopCaller } from './caller';

export function desktopHex(io: DesktopCaller): HexBackend {
  return {
    hexReadSlice: (path, offset, length) => io.call('hex_read_slice', { path, offset, length }),
    hexFindBytes: (path, needle, startOffset, options = {}) => {
      const id = io.ids.next('hexfind');
      return withAbort(
        options.signal,
        'search cancelled',
        () => io.call('hex_find_cancel', { id }),
        () => io.call('hex_find_bytes', { path, needle, startOffset, id }),
      );
    },
  };
}
