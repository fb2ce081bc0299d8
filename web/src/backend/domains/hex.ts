// The hex view's reads and byte searches over a file on disk.

/** One window of a file's bytes; `offset` is the file size when the request lay past the end. */
export interface HexSlice {
  totalSize: number;
  offset: number;
  bytes: number[];
}

export interface HexBackend {
  hexReadSlice(path: string, offset: number, length: number): Promise<HexSlice>;
  hexFindBytes(
    path: string,
    needle: number[],
    startOffset: number,
    options?: { signal?: AbortSignal },
  ): Promise<number | null>;
}
