// ".http" and ".rest" files: blocks separated by "###", file variables "@name = value", and one
// request per block.
import { paramsFromUrl } from '../model/query';
import { emptyRequest, type HttpRequestSpec, type KeyValueRow, type RawType } from '../model/records';

export interface FileRequest {
  name: string;
  method: string;
  target: string;
  headers: KeyValueRow[];
  body: string;
  /** Offsets: the block's start and end (exclusive), and the request line's start. */
  blockFrom: number;
  blockTo: number;
  lineFrom: number;
}

export interface HttpFile {
  length: number;
  variables: Map<string, string>;
  requests: FileRequest[];
}

export const MARKER_LIMIT = 2_097_152;

const VARIABLE = /^@([A-Za-z_][A-Za-z0-9_.-]*)\s*=\s*(.*)$/;
const NAME_COMMENT = /^(?:#|\/\/)\s*@name\s+(\S+)/;
// The standard methods, and any word of capitals, digits, "_" and "-" that begins with a capital.
const METHOD_LINE = /^([A-Z][A-Z0-9_-]*)\s+(\S.*)$/;
const BARE_ADDRESS = /^(https?:\/\/|\{\{)\S*$/;

interface Line {
  text: string;
  from: number;
}

function splitLines(text: string): Line[] {
  const lines: Line[] = [];
  let from = 0;
  for (const raw of text.split('\n')) {
    lines.push({ text: raw.endsWith('\r') ? raw.slice(0, -1) : raw, from });
    from += raw.length + 1;
  }
  return lines;
}

const isComment = (line: string) => line.startsWith('#') || line.startsWith('//');

/** The target of a request line, without a trailing HTTP version. */
function requestLine(line: string): { method: string; target: string } | null {
  const trimmed = line.trim();
  const match = METHOD_LINE.exec(trimmed);
  if (match) return { method: match[1]!, target: match[2]!.replace(/\s+HTTP\/\S+$/i, '').trim() };
  if (BARE_ADDRESS.test(trimmed)) return { method: 'GET', target: trimmed };
  return null;
}

export function parseHttpFile(text: string): HttpFile {
  const lines = splitLines(text);
  const variables = new Map<string, string>();
  const blocks: Array<{ name: string; lines: Line[]; from: number }> = [{ name: '', lines: [], from: 0 }];
  for (const line of lines) {
    if (line.text.startsWith('###'))
      blocks.push({ name: line.text.replace(/^#+/, '').trim(), lines: [], from: line.from });
    else blocks[blocks.length - 1]!.lines.push(line);
  }
  const requests: FileRequest[] = [];
  blocks.forEach((block, index) => {
    const blockTo = index + 1 < blocks.length ? blocks[index + 1]!.from : text.length;
    let name = block.name;
    let i = 0;
    let found: { method: string; target: string } | null = null;
    let lineFrom = 0;
    for (; i < block.lines.length; i++) {
      const line = block.lines[i]!.text;
      const trimmed = line.trim();
      if (trimmed === '') continue;
      const named = NAME_COMMENT.exec(trimmed);
      if (named) {
        name = named[1]!;
        continue;
      }
      if (isComment(trimmed)) continue;
      const variable = VARIABLE.exec(trimmed);
      if (variable) {
        variables.set(variable[1]!, variable[2]!.trim());
        continue;
      }
      found = requestLine(line);
      lineFrom = block.lines[i]!.from;
      break;
    }
    if (!found) return;
    let target = found.target;
    for (i++; i < block.lines.length && /^\s*[?&]/.test(block.lines[i]!.text); i++)
      target += block.lines[i]!.text.trim();
    const headers: KeyValueRow[] = [];
    for (; i < block.lines.length && block.lines[i]!.text.trim() !== ''; i++) {
      const line = block.lines[i]!.text.trim();
      if (isComment(line)) continue;
      const colon = line.indexOf(':');
      if (colon >= 1)
        headers.push({ key: line.slice(0, colon).trim(), value: line.slice(colon + 1).trim(), enabled: true });
    }
    const bodyLines = block.lines.slice(i + 1).map((l) => l.text);
    while (bodyLines.length > 0 && bodyLines[bodyLines.length - 1]!.trim() === '') bodyLines.pop();
    requests.push({
      name,
      method: found.method,
      target,
      headers,
      body: bodyLines.join('\n'),
      blockFrom: block.from,
      blockTo,
      lineFrom,
    });
  });
  return { length: text.length, variables, requests };
}

/** The request whose block holds the offset. */
export function requestAt(file: HttpFile, offset: number): FileRequest | null {
  // The end of the text still belongs to the last block.
  return (
    file.requests.find(
      (r) => offset >= r.blockFrom && (offset < r.blockTo || (offset === r.blockTo && r.blockTo === file.length)),
    ) ?? null
  );
}

export function specOfFileRequest(request: FileRequest): HttpRequestSpec {
  const spec = emptyRequest();
  spec.name = request.name;
  spec.method = request.method.toUpperCase();
  spec.url = request.target;
  spec.params = paramsFromUrl(request.target);
  spec.headers = request.headers.map((h) => ({ ...h }));
  if (request.body !== '') {
    const type = (request.headers.find((h) => h.key.toLowerCase() === 'content-type')?.value ?? '').toLowerCase();
    const rawType: RawType = type.includes('json')
      ? 'json'
      : type.includes('xml')
        ? 'xml'
        : type.includes('html')
          ? 'html'
          : 'text';
    spec.body = { ...spec.body, mode: 'raw', rawType, raw: request.body };
  }
  return spec;
}

/** A ".http" or ".rest" file by its path, or by its untitled name. */
export function isHttpFileName(name: string | null | undefined): boolean {
  return typeof name === 'string' && /\.(http|rest)$/i.test(name);
}
