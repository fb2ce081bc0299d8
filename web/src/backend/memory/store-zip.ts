// Plugin packages as zip archives for the browser preview's store: the end records, a bounded walk
// of the central directory, and each member's data read from its local header, decompressed
// within the size its header declares and checked against its CRC, as the back end reads them.
import { Inflate } from 'fflate';

/** One member as the central directory describes it. */
export interface ZipMember {
  /** UTF-8 when the archive marks it so, else decoded from code page 437. */
  name: string;
  rawName: Uint8Array;
  flags: number;
  method: number;
  compressed: number;
  size: number;
  /** Of "version made by": 0 MS-DOS, 3 Unix, ... */
  hostSystem: number;
  attributes: number;
  localOffset: number;
  crc: number;
}

export type ZipWalk =
  | { stop: 'done'; members: ZipMember[]; listed: number }
  | { stop: 'tooMany' }
  | { stop: 'cutShort' }
  /** Not an archive at all; the reader's text. */
  | { stop: 'notZip'; reason: string };

const CENTRAL = 0x02014b50;
const LOCAL = 0x04034b50;
const END = 0x06054b50;
const ZIP64_END = 0x06064b50;
const ZIP64_LOCATOR = 0x07064b50;
const SATURATED = 0xffffffff;

// Bytes 0x80-0xFF of code page 437; the lower half is ASCII.
const CP437_HIGH =
  'ÇüéâäàåçêëèïîìÄÅÉæÆôöòûùÿÖÜ¢£¥₧ƒáíóúñÑªº¿⌐¬½¼¡«»░▒▓│┤╡╢╖╕╣║╗╝╜╛┐└┴┬├─┼╞╟╚╔╩╦╠═╬╧╨╤╥╙╘╒╓╫╪┘┌█▄▌▐▀' +
  'αßΓπΣσµτΦΘΩδ∞φε∩≡±≥≤⌠⌡÷≈°∙·√ⁿ²■\u00a0';

function cp437(bytes: Uint8Array): string {
  let out = '';
  for (const b of bytes) out += b < 0x80 ? String.fromCharCode(b) : CP437_HIGH[b - 0x80];
  return out;
}

const fits = (bytes: Uint8Array, offset: number, size: number) =>
  offset <= bytes.length && size <= bytes.length - offset;

function view(bytes: Uint8Array): DataView {
  return new DataView(bytes.buffer, bytes.byteOffset, bytes.byteLength);
}

const u64 = (v: DataView, at: number) => v.getUint32(at, true) + v.getUint32(at + 4, true) * 0x100000000;

/** The central directory's offset and member count from the last end record whose comment fits. */
function endRecords(bytes: Uint8Array): { offset: number; count: number } | null {
  const v = view(bytes);
  if (bytes.length < 22) return null;
  const lowest = bytes.length - Math.min(bytes.length, 0xffff + 22);
  for (let at = bytes.length - 22; at >= lowest; at--) {
    if (v.getUint32(at, true) !== END) continue;
    if (!fits(bytes, at + 22, v.getUint16(at + 20, true))) continue;
    let offset = v.getUint32(at + 16, true);
    let count = v.getUint16(at + 10, true);
    if (at >= 20 && v.getUint32(at - 20, true) === ZIP64_LOCATOR) {
      const end64 = u64(v, at - 20 + 8);
      if (fits(bytes, end64, 56) && v.getUint32(end64, true) === ZIP64_END) {
        count = u64(v, end64 + 32);
        offset = u64(v, end64 + 48);
      }
    }
    return { offset, count };
  }
  return null;
}

/** Sizes and the local header offset, from the ZIP64 extra field where the 32-bit fields are saturated. */
function zip64Fields(v: DataView, header: number, member: ZipMember): void {
  const nameLength = v.getUint16(header + 28, true);
  let at = header + 46 + nameLength;
  const end = at + v.getUint16(header + 30, true);
  while (at + 4 <= end) {
    const id = v.getUint16(at, true);
    const length = v.getUint16(at + 2, true);
    if (at + 4 + length > end) return;
    if (id === 1) {
      let field = at + 4;
      const take = () => {
        if (field + 8 > at + 4 + length) return null;
        const value = u64(v, field);
        field += 8;
        return value;
      };
      if (member.size === SATURATED) member.size = take() ?? member.size;
      if (member.compressed === SATURATED) member.compressed = take() ?? member.compressed;
      if (member.localOffset === SATURATED) member.localOffset = take() ?? member.localOffset;
      return;
    }
    at += 4 + length;
  }
}

/**
 * The members of the central directory, walked header after header from where the end records
 * put it, stopping after `maxMembers` when one more follows or where a header would reach past
 * the end. An empty input is an empty archive.
 */
export function walkCentralDirectory(bytes: Uint8Array, maxMembers: number): ZipWalk {
  if (bytes.length === 0) return { stop: 'done', members: [], listed: 0 };
  const end = endRecords(bytes);
  if (!end) return { stop: 'notZip', reason: 'Not a zip archive' };
  const v = view(bytes);
  const members: ZipMember[] = [];
  let at = end.offset;
  while (fits(bytes, at, 4) && v.getUint32(at, true) === CENTRAL) {
    if (members.length === maxMembers) return { stop: 'tooMany' };
    if (!fits(bytes, at, 46)) return { stop: 'cutShort' };
    const nameLength = v.getUint16(at + 28, true);
    const length = 46 + nameLength + v.getUint16(at + 30, true) + v.getUint16(at + 32, true);
    if (!fits(bytes, at, length)) return { stop: 'cutShort' };
    const rawName = bytes.subarray(at + 46, at + 46 + nameLength);
    const flags = v.getUint16(at + 8, true);
    const member: ZipMember = {
      name: flags & 0x800 ? new TextDecoder().decode(rawName) : cp437(rawName),
      rawName,
      flags,
      method: v.getUint16(at + 10, true),
      crc: v.getUint32(at + 16, true),
      compressed: v.getUint32(at + 20, true),
      size: v.getUint32(at + 24, true),
      hostSystem: v.getUint8(at + 5),
      attributes: v.getUint32(at + 38, true),
      localOffset: v.getUint32(at + 42, true),
    };
    zip64Fields(v, at, member);
    members.push(member);
    at += length;
  }
  // Fewer headers than the end records count: the reader cannot open such an archive.
  if (members.length < end.count) return { stop: 'notZip', reason: 'Not a zip archive' };
  return { stop: 'done', members, listed: end.count };
}

/** Whether a whole local header (with its name and extra field) starts at `offset`. */
export function hasLocalHeader(bytes: Uint8Array, offset: number): boolean {
  if (!fits(bytes, offset, 30) || view(bytes).getUint32(offset, true) !== LOCAL) return false;
  const v = view(bytes);
  return fits(bytes, offset + 30, v.getUint16(offset + 26, true) + v.getUint16(offset + 28, true));
}

const CRC_TABLE = (() => {
  const table = new Uint32Array(256);
  for (let n = 0; n < 256; n++) {
    let c = n;
    for (let k = 0; k < 8; k++) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
    table[n] = c >>> 0;
  }
  return table;
})();

function crc32(bytes: Uint8Array): number {
  let c = 0xffffffff;
  for (const b of bytes) c = CRC_TABLE[(c ^ b) & 0xff]! ^ (c >>> 8);
  return (c ^ 0xffffffff) >>> 0;
}

/** A member's data could not be read; the reader's text. */
export class ZipReadError extends Error {}

/**
 * A member's data, stored or deflated, read up to `cap` bytes: when more would follow, the first
 * `cap` bytes only (the caller sees that the header lied). The CRC is checked when the whole
 * member was read.
 */
export function readMember(bytes: Uint8Array, member: ZipMember, cap: number): Uint8Array {
  const v = view(bytes);
  const start =
    member.localOffset + 30 + v.getUint16(member.localOffset + 26, true) + v.getUint16(member.localOffset + 28, true);
  if (!fits(bytes, start, member.compressed)) throw new ZipReadError('Premature end of file');
  const data = bytes.subarray(start, start + member.compressed);
  let out: Uint8Array;
  if (member.method === 0) {
    out = data.subarray(0, Math.min(data.length, cap));
  } else {
    const chunks: Uint8Array[] = [];
    let got = 0;
    let over = false;
    const inflater = new Inflate((chunk) => {
      if (over) return;
      const room = cap - got;
      chunks.push(chunk.length > room ? chunk.subarray(0, room) : chunk);
      got += Math.min(chunk.length, room);
      if (got >= cap) over = true;
    });
    try {
      // In pieces, so that a stream that grows past the cap stops there.
      for (let at = 0; at < data.length && !over; at += 65_536)
        inflater.push(data.subarray(at, at + 65_536), at + 65_536 >= data.length);
    } catch {
      throw new ZipReadError('Compressed data invalid');
    }
    out = new Uint8Array(got);
    let at = 0;
    for (const chunk of chunks) {
      out.set(chunk, at);
      at += chunk.length;
    }
  }
  if (out.length < cap && crc32(out) !== member.crc) throw new ZipReadError('CRC error');
  return out;
}
