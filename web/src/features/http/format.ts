// How a response is written out: sizes, times, reasons, and the body as text, pretty or hex.

export function formatSize(bytes: number): string {
  if (bytes < 1024) return `${bytes} B`;
  if (bytes < 1_048_576) return `${(bytes / 1024).toFixed(bytes < 10_240 ? 1 : 0)} KB`;
  return `${(bytes / 1_048_576).toFixed(bytes < 10_485_760 ? 1 : 0)} MB`;
}

export function formatTime(ms: number): string {
  if (ms < 1000) return `${Math.round(ms)} ms`;
  const s = ms / 1000;
  return `${s.toFixed(s < 10 ? 2 : 1)} s`;
}

const REASONS: Record<number, string> = {
  100: 'Continue',
  101: 'Switching Protocols',
  200: 'OK',
  201: 'Created',
  202: 'Accepted',
  204: 'No Content',
  206: 'Partial Content',
  301: 'Moved Permanently',
  302: 'Found',
  303: 'See Other',
  304: 'Not Modified',
  307: 'Temporary Redirect',
  308: 'Permanent Redirect',
  400: 'Bad Request',
  401: 'Unauthorized',
  403: 'Forbidden',
  404: 'Not Found',
  405: 'Method Not Allowed',
  406: 'Not Acceptable',
  408: 'Request Timeout',
  409: 'Conflict',
  410: 'Gone',
  412: 'Precondition Failed',
  413: 'Content Too Large',
  415: 'Unsupported Media Type',
  418: "I'm a teapot",
  422: 'Unprocessable Content',
  429: 'Too Many Requests',
  500: 'Internal Server Error',
  501: 'Not Implemented',
  502: 'Bad Gateway',
  503: 'Service Unavailable',
  504: 'Gateway Timeout',
};

/** The status text, else the standard reason, else nothing. */
export function statusReason(status: number, statusText: string): string {
  return statusText !== '' ? statusText : (REASONS[status] ?? '');
}

export function statusClass(status: number): 'info' | 'success' | 'redirect' | 'client' | 'server' {
  if (status < 200) return 'info';
  if (status < 300) return 'success';
  if (status < 400) return 'redirect';
  if (status < 500) return 'client';
  return 'server';
}

export type BodyKind = 'json' | 'xml' | 'html' | 'text' | 'binary';

export interface PresentedBody {
  kind: BodyKind;
  /** The decoded text; for binary bodies too, as the decoder read it. */
  text: string;
  binary: boolean;
}

export const PRETTY_LIMIT = 5_242_880;
const HEX_LIMIT = 4096;

export function firstHeader(headers: ReadonlyArray<{ name: string; value: string }>, name: string): string | null {
  const lower = name.toLowerCase();
  return headers.find((h) => h.name.toLowerCase() === lower)?.value ?? null;
}

function charsetOf(contentType: string): string | null {
  const match = /;\s*charset\s*=\s*"?([^";\s]+)"?/i.exec(contentType);
  return match ? match[1]! : null;
}

function decoderFor(charset: string | null): TextDecoder {
  if (charset) {
    try {
      return new TextDecoder(charset);
    } catch {
      // Not supported by the web view: UTF-8 it is.
    }
  }
  return new TextDecoder('utf-8');
}

export function presentBody(body: Uint8Array, headers: ReadonlyArray<{ name: string; value: string }>): PresentedBody {
  const contentType = firstHeader(headers, 'content-type');
  const charset = contentType ? charsetOf(contentType) : null;
  const text = decoderFor(charset).decode(body);
  const nul = charset === null && body.subarray(0, 1024).includes(0);
  const type = (contentType ?? '').toLowerCase();
  let kind: BodyKind;
  if (type.includes('json')) kind = 'json';
  else if (type.includes('html')) kind = 'html';
  else if (type.includes('xml')) kind = 'xml';
  else if (type.startsWith('text/') || type.includes('javascript') || type.includes('x-www-form-urlencoded'))
    kind = 'text';
  else if (nul) kind = 'binary';
  else {
    const start = text.trimStart();
    if (start.startsWith('{') || start.startsWith('[')) kind = 'json';
    else if (/^(<!doctype html|<html)/i.test(start)) kind = 'html';
    else if (start.startsWith('<')) kind = 'xml';
    else kind = contentType !== null ? 'binary' : 'text';
  }
  return { kind, text, binary: kind === 'binary' };
}

/** The editor language of a body kind. */
export function languageOfKind(kind: BodyKind): string {
  return kind === 'json' || kind === 'xml' || kind === 'html' ? kind : 'text';
}

export function prettyJson(text: string): string {
  try {
    return JSON.stringify(JSON.parse(text), null, 2);
  } catch {
    return text;
  }
}

const VOID_TAGS = new Set(['br', 'hr', 'img', 'input', 'meta', 'link']);
type XmlPiece = { type: 'open' | 'close' | 'leaf' | 'text'; text: string };

function xmlPieces(text: string): XmlPiece[] {
  const pieces: XmlPiece[] = [];
  const token = /<!\[CDATA\[[\s\S]*?\]\]>|<!--[\s\S]*?-->|<[^>]*>|[^<]+/g;
  for (const match of text.matchAll(token)) {
    const t = match[0];
    if (t.startsWith('<![CDATA[') || t.startsWith('<!--')) pieces.push({ type: 'leaf', text: t });
    else if (t.startsWith('</')) pieces.push({ type: 'close', text: t });
    else if (t.startsWith('<')) {
      const name = /^<([^\s/>]+)/.exec(t)?.[1]?.toLowerCase() ?? '';
      const leaf = t.endsWith('/>') || t.startsWith('<!') || t.startsWith('<?') || VOID_TAGS.has(name);
      pieces.push({ type: leaf ? 'leaf' : 'open', text: t });
    } else {
      const trimmed = t.trim();
      if (trimmed !== '') pieces.push({ type: 'text', text: trimmed });
    }
  }
  return pieces;
}

export function prettyXml(text: string): string {
  const pieces = xmlPieces(text);
  const lines: string[] = [];
  let depth = 0;
  for (let i = 0; i < pieces.length; i++) {
    const piece = pieces[i]!;
    const pad = () => '  '.repeat(depth);
    if (piece.type === 'close') {
      depth = Math.max(0, depth - 1);
      lines.push(pad() + piece.text);
    } else if (piece.type === 'open') {
      const next = pieces[i + 1];
      const after = pieces[i + 2];
      if (next?.type === 'text' && after?.type === 'close') {
        lines.push(pad() + piece.text + next.text + after.text);
        i += 2;
      } else {
        lines.push(pad() + piece.text);
        depth++;
      }
    } else lines.push(pad() + piece.text);
  }
  return lines.join('\n');
}

export function prettyText(kind: BodyKind, text: string): string {
  if (text.length > PRETTY_LIMIT) return text;
  if (kind === 'json') return prettyJson(text);
  if (kind === 'xml') return prettyXml(text);
  return text;
}

export function hexDump(bytes: Uint8Array, limit: number = HEX_LIMIT): string {
  const lines: string[] = [];
  const end = Math.min(bytes.length, limit);
  for (let at = 0; at < end; at += 16) {
    const row = bytes.subarray(at, Math.min(at + 16, end));
    const hex = Array.from(row, (b) => b.toString(16).padStart(2, '0'))
      .join(' ')
      .padEnd(47, ' ');
    const chars = Array.from(row, (b) => (b >= 32 && b <= 126 ? String.fromCharCode(b) : '.')).join('');
    lines.push(`${at.toString(16).padStart(8, '0')}  ${hex}  ${chars}`);
  }
  return lines.join('\n');
}
