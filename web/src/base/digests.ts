// MD5, SHA-1, SHA-256 and SHA-512 as lower-case hexadecimal. Web Crypto has no MD5, so
// that one is computed here.
/** The digests the back end's file hashing and the page both compute. */
export type HashAlgorithm = 'md5' | 'sha1' | 'sha256' | 'sha512';

const SUBTLE: Record<Exclude<HashAlgorithm, 'md5'>, string> = { sha1: 'SHA-1', sha256: 'SHA-256', sha512: 'SHA-512' };

export function toHex(bytes: Uint8Array): string {
  let out = '';
  for (const b of bytes) out += b.toString(16).padStart(2, '0');
  return out;
}

export async function digestHex(algorithm: HashAlgorithm, bytes: Uint8Array): Promise<string> {
  if (algorithm === 'md5') return toHex(md5(bytes));
  const name = SUBTLE[algorithm];
  if (!name) throw new Error(`unknown digest ${String(algorithm)}`);
  const buffer = await crypto.subtle.digest(name, bytes as Uint8Array<ArrayBuffer>);
  return toHex(new Uint8Array(buffer));
}

// The block function unrolled, in 32-bit integer arithmetic: about ten times faster than a loop.
const ff = (a: number, b: number, c: number, d: number, x: number, s: number, t: number) => {
  const n = (a + ((b & c) | (~b & d)) + x + t) | 0;
  return (((n << s) | (n >>> (32 - s))) + b) | 0;
};
const gg = (a: number, b: number, c: number, d: number, x: number, s: number, t: number) => {
  const n = (a + ((b & d) | (c & ~d)) + x + t) | 0;
  return (((n << s) | (n >>> (32 - s))) + b) | 0;
};
const hh = (a: number, b: number, c: number, d: number, x: number, s: number, t: number) => {
  const n = (a + (b ^ c ^ d) + x + t) | 0;
  return (((n << s) | (n >>> (32 - s))) + b) | 0;
};
const ii = (a: number, b: number, c: number, d: number, x: number, s: number, t: number) => {
  const n = (a + (c ^ (b | ~d)) + x + t) | 0;
  return (((n << s) | (n >>> (32 - s))) + b) | 0;
};

function md5Blocks(state: Int32Array, m: Int32Array, bytes: Uint8Array, end: number): void {
  for (let at = 0; at + 64 <= end; at += 64) {
    for (let i = 0; i < 16; i++) {
      const o = at + i * 4;
      m[i] = bytes[o]! | (bytes[o + 1]! << 8) | (bytes[o + 2]! << 16) | (bytes[o + 3]! << 24);
    }
    let a = state[0]!;
    let b = state[1]!;
    let c = state[2]!;
    let d = state[3]!;
    a = ff(a, b, c, d, m[0]!, 7, -0x28955b88);
    d = ff(d, a, b, c, m[1]!, 12, -0x173848aa);
    c = ff(c, d, a, b, m[2]!, 17, 0x242070db);
    b = ff(b, c, d, a, m[3]!, 22, -0x3e423112);
    a = ff(a, b, c, d, m[4]!, 7, -0xa83f051);
    d = ff(d, a, b, c, m[5]!, 12, 0x4787c62a);
    c = ff(c, d, a, b, m[6]!, 17, -0x57cfb9ed);
    b = ff(b, c, d, a, m[7]!, 22, -0x2b96aff);
    a = ff(a, b, c, d, m[8]!, 7, 0x698098d8);
    d = ff(d, a, b, c, m[9]!, 12, -0x74bb0851);
    c = ff(c, d, a, b, m[10]!, 17, -0xa44f);
    b = ff(b, c, d, a, m[11]!, 22, -0x76a32842);
    a = ff(a, b, c, d, m[12]!, 7, 0x6b901122);
    d = ff(d, a, b, c, m[13]!, 12, -0x2678e6d);
    c = ff(c, d, a, b, m[14]!, 17, -0x5986bc72);
    b = ff(b, c, d, a, m[15]!, 22, 0x49b40821);
    a = gg(a, b, c, d, m[1]!, 5, -0x9e1da9e);
    d = gg(d, a, b, c, m[6]!, 9, -0x3fbf4cc0);
    c = gg(c, d, a, b, m[11]!, 14, 0x265e5a51);
    b = gg(b, c, d, a, m[0]!, 20, -0x16493856);
    a = gg(a, b, c, d, m[5]!, 5, -0x29d0efa3);
    d = gg(d, a, b, c, m[10]!, 9, 0x2441453);
    c = gg(c, d, a, b, m[15]!, 14, -0x275e197f);
    b = gg(b, c, d, a, m[4]!, 20, -0x182c0438);
    a = gg(a, b, c, d, m[9]!, 5, 0x21e1cde6);
    d = gg(d, a, b, c, m[14]!, 9, -0x3cc8f82a);
    c = gg(c, d, a, b, m[3]!, 14, -0xb2af279);
    b = gg(b, c, d, a, m[8]!, 20, 0x455a14ed);
    a = gg(a, b, c, d, m[13]!, 5, -0x561c16fb);
    d = gg(d, a, b, c, m[2]!, 9, -0x3105c08);
    c = gg(c, d, a, b, m[7]!, 14, 0x676f02d9);
    b = gg(b, c, d, a, m[12]!, 20, -0x72d5b376);
    a = hh(a, b, c, d, m[5]!, 4, -0x5c6be);
    d = hh(d, a, b, c, m[8]!, 11, -0x788e097f);
    c = hh(c, d, a, b, m[11]!, 16, 0x6d9d6122);
    b = hh(b, c, d, a, m[14]!, 23, -0x21ac7f4);
    a = hh(a, b, c, d, m[1]!, 4, -0x5b4115bc);
    d = hh(d, a, b, c, m[4]!, 11, 0x4bdecfa9);
    c = hh(c, d, a, b, m[7]!, 16, -0x944b4a0);
    b = hh(b, c, d, a, m[10]!, 23, -0x41404390);
    a = hh(a, b, c, d, m[13]!, 4, 0x289b7ec6);
    d = hh(d, a, b, c, m[0]!, 11, -0x155ed806);
    c = hh(c, d, a, b, m[3]!, 16, -0x2b10cf7b);
    b = hh(b, c, d, a, m[6]!, 23, 0x4881d05);
    a = hh(a, b, c, d, m[9]!, 4, -0x262b2fc7);
    d = hh(d, a, b, c, m[12]!, 11, -0x1924661b);
    c = hh(c, d, a, b, m[15]!, 16, 0x1fa27cf8);
    b = hh(b, c, d, a, m[2]!, 23, -0x3b53a99b);
    a = ii(a, b, c, d, m[0]!, 6, -0xbd6ddbc);
    d = ii(d, a, b, c, m[7]!, 10, 0x432aff97);
    c = ii(c, d, a, b, m[14]!, 15, -0x546bdc59);
    b = ii(b, c, d, a, m[5]!, 21, -0x36c5fc7);
    a = ii(a, b, c, d, m[12]!, 6, 0x655b59c3);
    d = ii(d, a, b, c, m[3]!, 10, -0x70f3336e);
    c = ii(c, d, a, b, m[10]!, 15, -0x100b83);
    b = ii(b, c, d, a, m[1]!, 21, -0x7a7ba22f);
    a = ii(a, b, c, d, m[8]!, 6, 0x6fa87e4f);
    d = ii(d, a, b, c, m[15]!, 10, -0x1d31920);
    c = ii(c, d, a, b, m[6]!, 15, -0x5cfebcec);
    b = ii(b, c, d, a, m[13]!, 21, 0x4e0811a1);
    a = ii(a, b, c, d, m[4]!, 6, -0x8ac817e);
    d = ii(d, a, b, c, m[11]!, 10, -0x42c50dcb);
    c = ii(c, d, a, b, m[2]!, 15, 0x2ad7d2bb);
    b = ii(b, c, d, a, m[9]!, 21, -0x14792c6f);
    state[0] = (state[0]! + a) | 0;
    state[1] = (state[1]! + b) | 0;
    state[2] = (state[2]! + c) | 0;
    state[3] = (state[3]! + d) | 0;
  }
}

export function md5(input: Uint8Array): Uint8Array {
  const length = input.length;
  const state = Int32Array.of(0x67452301, -0x10325477, -0x67452302, 0x10325476);
  const m = new Int32Array(16);
  const whole = length - (length % 64);
  md5Blocks(state, m, input, whole);
  // The tail, the 0x80 marker and the bit length in one or two final blocks.
  const tail = new Uint8Array(length % 64 < 56 ? 64 : 128);
  tail.set(input.subarray(whole));
  tail[length - whole] = 0x80;
  const view = new DataView(tail.buffer);
  view.setUint32(tail.length - 8, (length * 8) >>> 0, true);
  view.setUint32(tail.length - 4, Math.floor(length / 2 ** 29) >>> 0, true);
  md5Blocks(state, m, tail, tail.length);
  const out = new Uint8Array(16);
  const outView = new DataView(out.buffer);
  state.forEach((word, i) => outView.setInt32(i * 4, word, true));
  return out;
}
