// File formats named from their first bytes, tested in this order; the first match wins.

export type SignatureCategory =
  'image' | 'document' | 'database' | 'archive' | 'executable' | 'media' | 'font' | 'text';

export interface Signature {
  name: string;
  category: SignatureCategory;
}

type Test = (b: Uint8Array) => boolean;

const at =
  (offset: number, ...values: Array<number | string>): Test =>
  (b) => {
    const bytes = values.flatMap((v) => (typeof v === 'string' ? [...v].map((c) => c.charCodeAt(0)) : [v]));
    if (b.length < offset + bytes.length) return false;
    return bytes.every((v, i) => b[offset + i] === v);
  };
const starts = (...values: Array<number | string>) => at(0, ...values);
const any =
  (...tests: Test[]): Test =>
  (b) =>
    tests.some((t) => t(b));
const all =
  (...tests: Test[]): Test =>
  (b) =>
    tests.every((t) => t(b));
const minLength =
  (n: number): Test =>
  (b) =>
    b.length >= n;

// A universal binary counts its architectures (a small number) where a class file has its version.
const fatArchCount: Test = (b) => {
  if (b.length < 8) return false;
  const n = ((b[4]! << 24) | (b[5]! << 16) | (b[6]! << 8) | b[7]!) >>> 0;
  return n >= 1 && n <= 31;
};

const TABLE: Array<[Test, string, SignatureCategory]> = [
  [starts(0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a), 'PNG Image', 'image'],
  [starts(0xff, 0xd8, 0xff), 'JPEG Image', 'image'],
  [any(starts('GIF87a'), starts('GIF89a')), 'GIF Image', 'image'],
  [all(starts('RIFF'), at(8, 'WEBP')), 'WebP Image', 'image'],
  [all(starts('BM'), minLength(14)), 'BMP Image', 'image'],
  [any(starts(0x49, 0x49, 0x2a, 0x00), starts(0x4d, 0x4d, 0x00, 0x2a)), 'TIFF Image', 'image'],
  [starts(0x00, 0x00, 0x01, 0x00), 'ICO Icon', 'image'],
  [starts('%PDF-'), 'PDF Document', 'document'],
  [starts('SQLite format 3', 0), 'SQLite 3 Database', 'database'],
  [starts('PAR1'), 'Apache Parquet', 'database'],
  [at(8, 'DUCK'), 'DuckDB Database', 'database'],
  [any(starts(0x50, 0x4b, 0x03, 0x04), starts(0x50, 0x4b, 0x05, 0x06)), 'ZIP / Office / JAR Archive', 'archive'],
  [starts(0x1f, 0x8b), 'GZIP Compressed', 'archive'],
  [starts(0x28, 0xb5, 0x2f, 0xfd), 'Zstandard (zstd)', 'archive'],
  [starts(0xfd, 0x37, 0x7a, 0x58, 0x5a, 0x00), 'XZ Archive', 'archive'],
  [starts('BZh'), 'BZip2 Compressed', 'archive'],
  [starts(0x37, 0x7a, 0xbc, 0xaf, 0x27, 0x1c), '7-Zip Archive', 'archive'],
  [starts('Rar!', 0x07), 'RAR Archive', 'archive'],
  [at(257, 'ustar'), 'POSIX TAR Archive', 'archive'],
  [starts(0x7f, 0x45, 0x4c, 0x46), 'ELF Binary', 'executable'],
  [starts(0x00, 0x61, 0x73, 0x6d), 'WebAssembly (WASM)', 'executable'],
  [any(starts(0xcf, 0xfa, 0xed, 0xfe), starts(0xfe, 0xed, 0xfa, 0xcf)), 'Mach-O 64-bit Binary', 'executable'],
  [any(starts(0xce, 0xfa, 0xed, 0xfe), starts(0xfe, 0xed, 0xfa, 0xce)), 'Mach-O 32-bit Binary', 'executable'],
  [all(starts(0xca, 0xfe, 0xba, 0xbe), fatArchCount), 'Mach-O Universal Binary', 'executable'],
  [starts(0xca, 0xfe, 0xba, 0xbe), 'Java Class Bytecode', 'executable'],
  [all(starts('MZ'), minLength(64)), 'Windows PE / EXE / DLL', 'executable'],
  [all(starts('RIFF'), at(8, 'WAVE')), 'WAV Audio', 'media'],
  [starts('fLaC'), 'FLAC Audio', 'media'],
  [starts('OggS'), 'Ogg Media', 'media'],
  [starts('ID3'), 'MP3 Audio (ID3)', 'media'],
  [at(4, 'ftyp'), 'ISO Base Media (MP4 / HEIF)', 'media'],
  [starts('wOF2'), 'WOFF2 Font', 'font'],
  [starts('wOFF'), 'WOFF Font', 'font'],
  [starts('OTTO'), 'OpenType Font', 'font'],
  [starts(0xef, 0xbb, 0xbf), 'UTF-8 (with BOM)', 'text'],
  [starts(0x00, 0x00, 0xfe, 0xff), 'UTF-32 BE', 'text'],
  [starts(0xff, 0xfe, 0x00, 0x00), 'UTF-32 LE', 'text'],
  [starts(0xfe, 0xff), 'UTF-16 BE', 'text'],
  [starts(0xff, 0xfe), 'UTF-16 LE', 'text'],
];

export const SIGNATURE_NAMES: readonly string[] = TABLE.map(([, name]) => name);

/** The format the bytes start with, or null (always null below 2 bytes). */
export function detectSignature(bytes: Uint8Array): Signature | null {
  if (bytes.length < 2) return null;
  for (const [test, name, category] of TABLE) if (test(bytes)) return { name, category };
  return null;
}
