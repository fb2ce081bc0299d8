// The hex view's reads and byte searches over a file on disk.
import { arg, replying, shape, type TypeOf } from '../contract';

/** One window of a file's bytes; `offset` is the file size when the request lay past the end. */
export const hexSliceShape = shape.record('HexSlice', {
  totalSize: shape.integer,
  offset: shape.integer,
  bytes: shape.array(shape.integer),
});
export type HexSlice = TypeOf<typeof hexSliceShape>;

export interface HexBackend {
  hexReadSlice(path: string, offset: number, length: number): Promise<HexSlice>;
  hexFindBytes(
    path: string,
    needle: number[],
    startOffset: number,
    options?: { signal?: AbortSignal },
  ): Promise<number | null>;
}

export const hexCommands = {
  hex_read_slice: replying(hexSliceShape)({ path: arg.path, offset: arg.u64, length: arg.u32 }),
  hex_find_bytes: replying(shape.nullable(shape.integer))(
    {
      path: arg.path,
      needle: arg.bytes,
      startOffset: arg.u64,
      id: arg.optional(arg.string),
      maxBytes: arg.optional(arg.u64),
    },
    { cancel: 'hex_find_cancel' },
  ),
  hex_find_cancel: replying(shape.null)({ id: arg.string }),
};
