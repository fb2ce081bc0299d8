// Whether bytes are an image, by their first bytes only (never by a name or a server's word).

const startsWith = (bytes: Uint8Array, at: number, sig: readonly number[]) =>
  bytes.length >= at + sig.length && sig.every((b, i) => bytes[at + i] === b);
const ascii = (text: string) => [...text].map((c) => c.charCodeAt(0));

const PNG = [0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a];
const SVG_PROBE = 4096;

/** True when the text, less a byte-order mark, an XML declaration, comments and a DOCTYPE, opens an svg element. */
function isSvg(bytes: Uint8Array): boolean {
  let text = new TextDecoder('utf-8').decode(bytes.subarray(0, SVG_PROBE));
  text = text.replace(/^\uFEFF/, '');
  for (;;) {
    const before = text;
    text = text.replace(/^\s+/, '');
    if (text.startsWith('<?xml')) {
      const end = text.indexOf('?>');
      if (end < 0) return false;
      text = text.slice(end + 2);
    } else if (text.startsWith('<!--')) {
      const end = text.indexOf('-->', 4);
      if (end < 0) return false;
      text = text.slice(end + 3);
    } else if (/^<!doctype/i.test(text)) {
      const end = doctypeEnd(text);
      if (end < 0) return false;
      text = text.slice(end + 1);
    }
    if (text === before) break;
  }
  return /^<svg[\s>/]/.test(text);
}

/** The index of the ">" closing a DOCTYPE, past an internal subset in brackets. */
function doctypeEnd(text: string): number {
  let depth = 0;
  for (let i = 0; i < text.length; i++) {
    const c = text[i];
    if (c === '[') depth++;
    else if (c === ']') depth = Math.max(0, depth - 1);
    else if (c === '>' && depth === 0) return i;
  }
  return -1;
}

/** The image's media type, or null when the bytes are not an image. */
export function sniffImageType(bytes: Uint8Array): string | null {
  if (startsWith(bytes, 0, PNG)) return 'image/png';
  if (startsWith(bytes, 0, [0xff, 0xd8, 0xff])) return 'image/jpeg';
  if (startsWith(bytes, 0, ascii('GIF87a')) || startsWith(bytes, 0, ascii('GIF89a'))) return 'image/gif';
  if (startsWith(bytes, 0, ascii('RIFF')) && startsWith(bytes, 8, ascii('WEBP'))) return 'image/webp';
  if (startsWith(bytes, 0, ascii('BM')) && bytes.length >= 14) return 'image/bmp';
  if (startsWith(bytes, 0, [0, 0, 1, 0]) || startsWith(bytes, 0, [0, 0, 2, 0])) return 'image/x-icon';
  if (
    startsWith(bytes, 4, ascii('ftyp')) &&
    (startsWith(bytes, 8, ascii('avif')) || startsWith(bytes, 8, ascii('avis')))
  )
    return 'image/avif';
  if (isSvg(bytes)) return 'image/svg+xml';
  return null;
}

function base64(bytes: Uint8Array): string {
  let binary = '';
  const step = 0x8000;
  for (let i = 0; i < bytes.length; i += step) {
    binary += String.fromCharCode(...bytes.subarray(i, i + step));
  }
  return btoa(binary);
}

/** A base64 data URL of the given type. */
export function dataUrl(type: string, bytes: Uint8Array): string {
  return `data:${type};base64,${base64(bytes)}`;
}

/** The bytes as a data URL of their detected type, or null when they are not an image. */
export function imageDataUrl(bytes: Uint8Array): string | null {
  const type = sniffImageType(bytes);
  return type ? dataUrl(type, bytes) : null;
}
