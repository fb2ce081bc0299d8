// curl command lines: reading one (Unix, Windows cmd and PowerShell quoting) into a request, and
// writing a request as one.
import { paramsFromUrl } from '../model/query';
import { emptyRequest, type FormPartRow, type HttpRequestSpec, type KeyValueRow, type RawType } from '../model/records';
import {
  appendQuery,
  formText,
  FORM_CONTENT_TYPE,
  RAW_CONTENT_TYPES,
  resolvedHeaders,
  resolvedUrl,
  normalizeUrl,
} from '../model/wire';
import { resolveVariables } from '../model/variables';

export class CurlParseError extends Error {}

/** A Windows command line: carets escape, and no single quote is used for quoting. */
function isWindowsForm(text: string): boolean {
  if (!/\^["\r\n&|<>%^]/.test(text)) return false;
  return !text.replace(/\^'/g, '').includes("'");
}

const ANSI_ESCAPES: Record<string, string> = { n: '\n', t: '\t', r: '\r', '\\': '\\', "'": "'", '"': '"', '0': '\0' };

/** The inside of $'…' up to its closing quote. */
function ansiC(text: string, start: number): { value: string; end: number } {
  let out = '';
  let i = start;
  while (i < text.length && text[i] !== "'") {
    const c = text[i]!;
    if (c !== '\\' || i + 1 >= text.length) {
      out += c;
      i++;
      continue;
    }
    const n = text[i + 1]!;
    if (Object.hasOwn(ANSI_ESCAPES, n)) {
      out += ANSI_ESCAPES[n];
      i += 2;
    } else if (n === 'x' && /^[0-9A-Fa-f]/.test(text.slice(i + 2, i + 3))) {
      const hex = /^[0-9A-Fa-f]{1,2}/.exec(text.slice(i + 2))![0];
      out += String.fromCharCode(parseInt(hex, 16));
      i += 2 + hex.length;
    } else if (n === 'u' && /^[0-9A-Fa-f]{4}/.test(text.slice(i + 2, i + 6))) {
      out += String.fromCharCode(parseInt(text.slice(i + 2, i + 6), 16));
      i += 6;
    } else {
      out += c + n;
      i += 2;
    }
  }
  return { value: out, end: i + 1 };
}

export function tokenizeCurl(input: string): string[] {
  let text = input.trim();
  if (isWindowsForm(text)) text = text.replace(/\^(\r\n|\n|\r)/g, ' ').replace(/\^([\s\S])/g, '$1');
  text = text.replace(/`(\r\n|\n|\r)/g, ' ');
  const words: string[] = [];
  let word = '';
  let inWord = false;
  let i = 0;
  while (i < text.length) {
    const c = text[i]!;
    if (c === '\\' && text[i + 1] === '\n') {
      i += 2;
    } else if (c === '\\' && text[i + 1] === '\r' && text[i + 2] === '\n') {
      i += 3;
    } else if (/\s/.test(c)) {
      if (inWord) words.push(word);
      word = '';
      inWord = false;
      i++;
    } else if (c === '$' && text[i + 1] === "'") {
      const part = ansiC(text, i + 2);
      word += part.value;
      inWord = true;
      i = part.end;
    } else if (c === "'") {
      const close = text.indexOf("'", i + 1);
      word += close < 0 ? text.slice(i + 1) : text.slice(i + 1, close);
      inWord = true;
      i = close < 0 ? text.length : close + 1;
    } else if (c === '"') {
      inWord = true;
      i++;
      while (i < text.length && text[i] !== '"') {
        const d = text[i]!;
        const n = text[i + 1];
        if (d === '\\' && n !== undefined && '"\\$`'.includes(n)) {
          word += n;
          i += 2;
        } else if (d === '\\' && n === '\n') i += 2;
        else {
          word += d;
          i++;
        }
      }
      i++;
    } else if (c === '\\' && i + 1 < text.length) {
      word += text[i + 1];
      inWord = true;
      i += 2;
    } else {
      word += c;
      inWord = true;
      i++;
    }
  }
  if (inWord) words.push(word);
  return words;
}

const ATTACHING = 'XHdFuAebomxUwcErTKDyY';
const VALUE_OPTIONS: Record<string, string> = {
  '-X': 'method',
  '--request': 'method',
  '-H': 'header',
  '--header': 'header',
  '-d': 'data',
  '--data': 'data',
  '--data-ascii': 'data',
  '--data-binary': 'data',
  '--data-raw': 'data',
  '--data-urlencode': 'urlencode',
  '--json': 'json',
  '-F': 'form',
  '--form': 'form',
  '--form-string': 'formString',
  '-u': 'user',
  '--user': 'user',
  '-A': 'agent',
  '--user-agent': 'agent',
  '-e': 'referer',
  '--referer': 'referer',
  '-b': 'cookie',
  '--cookie': 'cookie',
  '--url': 'url',
};
const SKIPPED = new Set([
  '-o',
  '--output',
  '-m',
  '--max-time',
  '--connect-timeout',
  '-x',
  '--proxy',
  '-U',
  '--proxy-user',
  '-w',
  '--write-out',
  '--retry',
  '-c',
  '--cookie-jar',
  '-E',
  '--cert',
  '--key',
  '--cacert',
  '--capath',
  '-r',
  '--range',
  '--resolve',
  '--connect-to',
  '--max-redirs',
  '-T',
  '--upload-file',
  '-K',
  '--config',
  '-D',
  '--dump-header',
  '--limit-rate',
  '--interface',
  '-y',
  '--speed-time',
  '-Y',
  '--speed-limit',
]);

function safeDecode(text: string): string {
  try {
    return decodeURIComponent(text.replace(/\+/g, ' '));
  } catch {
    return text;
  }
}

const isContentType = (row: KeyValueRow) => row.key.toLowerCase() === 'content-type';

export function parseCurl(text: string): HttpRequestSpec {
  const words = tokenizeCurl(text);
  const program = (words[0] ?? '').split(/[\\/]/).pop()!.toLowerCase();
  if (program !== 'curl' && program !== 'curl.exe') throw new CurlParseError('not a curl command');
  let method = '';
  let url: string | null = null;
  let user: string | null = null;
  let json = false;
  let head = false;
  let get = false;
  const headers: KeyValueRow[] = [];
  const data: string[] = [];
  const parts: FormPartRow[] = [];
  const header = (key: string, value: string) => headers.push({ key, value, enabled: true });

  for (let i = 1; i < words.length; i++) {
    const word = words[i]!;
    let option = word;
    let value: string | null = null;
    if (word.startsWith('--') && word.includes('=')) {
      option = word.slice(0, word.indexOf('='));
      value = word.slice(word.indexOf('=') + 1);
    } else if (/^-[A-Za-z]/.test(word) && word.length > 2 && ATTACHING.includes(word[1]!)) {
      option = word.slice(0, 2);
      value = word.slice(2);
    }
    const takeValue = () => value ?? (i + 1 < words.length ? words[++i]! : '');
    const role = VALUE_OPTIONS[option];
    if (role) {
      const v = takeValue();
      switch (role) {
        case 'method':
          method = v.toUpperCase();
          break;
        case 'header': {
          const colon = v.indexOf(':');
          if (colon >= 1) header(v.slice(0, colon).trim(), v.slice(colon + 1).trim());
          else if (v.endsWith(';')) header(v.slice(0, -1).trim(), '');
          break;
        }
        case 'data':
          data.push(v);
          break;
        case 'urlencode': {
          const eq = v.indexOf('=');
          data.push(eq >= 0 ? `${v.slice(0, eq)}=${encodeURIComponent(v.slice(eq + 1))}` : encodeURIComponent(v));
          break;
        }
        case 'json':
          data.push(v);
          json = true;
          break;
        case 'form':
        case 'formString': {
          const eq = v.indexOf('=');
          if (eq < 1) break;
          const name = v.slice(0, eq);
          const partValue = v.slice(eq + 1);
          if (role === 'form' && partValue.startsWith('@')) {
            const path = partValue
              .slice(1)
              .split(';')[0]!
              .replace(/^"(.*)"$/s, '$1');
            parts.push({ key: name, value: path, enabled: true, kind: 'file', imported: true });
          } else parts.push({ key: name, value: partValue, enabled: true, kind: 'text' });
          break;
        }
        case 'user':
          user = v;
          break;
        case 'agent':
          header('User-Agent', v);
          break;
        case 'referer':
          header('Referer', v);
          break;
        case 'cookie':
          header('Cookie', v);
          break;
        case 'url':
          url = v;
          break;
      }
    } else if (option === '-I' || option === '--head') head = true;
    else if (option === '-G' || option === '--get') get = true;
    else if (SKIPPED.has(option)) {
      if (value === null) i++;
    } else if (word.startsWith('-')) {
      // Options that change nothing the client sends.
    } else if (url === null) url = word;
  }
  if (url === null || url === '') throw new CurlParseError('the command has no address');

  const spec = emptyRequest();
  if (json) {
    for (const name of ['Content-Type', 'Accept']) {
      if (!headers.some((h) => h.key.toLowerCase() === name.toLowerCase())) header(name, 'application/json');
    }
  }
  const joined = data.join('&');
  let hasBody = data.length > 0;
  if (get && data.length > 0) {
    url = appendQuery(url, joined);
    hasBody = false;
  }
  spec.method = method || (head ? 'HEAD' : !get && (data.length > 0 || parts.length > 0) ? 'POST' : 'GET');
  spec.url = url;
  spec.params = paramsFromUrl(url);
  if (user !== null) {
    const colon = user.indexOf(':');
    spec.auth = {
      ...spec.auth,
      type: 'basic',
      username: colon >= 0 ? user.slice(0, colon) : user,
      password: colon >= 0 ? user.slice(colon + 1) : '',
    };
  }
  if (parts.length > 0) {
    spec.body = { ...spec.body, mode: 'multipart', multipart: parts };
    spec.headers = headers.filter((h) => !isContentType(h));
    return spec;
  }
  spec.headers = headers;
  if (!hasBody) return spec;
  const typeRow = headers.find(isContentType);
  const type = typeRow?.value ?? null;
  const pairs = /^[^=&\s]+=[^&\s]*(&[^=&\s]+=[^&\s]*)*$/.test(joined);
  if ((type !== null && type.toLowerCase().startsWith(FORM_CONTENT_TYPE)) || (type === null && pairs)) {
    const form = joined
      .split('&')
      .filter((piece) => piece !== '')
      .map((piece) => {
        const eq = piece.indexOf('=');
        return {
          key: safeDecode(eq >= 0 ? piece.slice(0, eq) : piece),
          value: eq >= 0 ? safeDecode(piece.slice(eq + 1)) : '',
          enabled: true,
        };
      });
    spec.body = { ...spec.body, mode: 'urlencoded', form };
    spec.headers = headers.filter((h) => h !== typeRow);
    return spec;
  }
  const lower = (type ?? '').toLowerCase();
  const rawType: RawType = lower.includes('json')
    ? 'json'
    : lower.includes('xml')
      ? 'xml'
      : lower.includes('html')
        ? 'html'
        : 'text';
  spec.body = { ...spec.body, mode: 'raw', rawType, raw: joined };
  if (typeRow && typeRow.value.trim().toLowerCase() === RAW_CONTENT_TYPES[rawType])
    spec.headers = headers.filter((h) => h !== typeRow);
  if (!typeRow) spec.headers = [...headers, { key: 'Content-Type', value: FORM_CONTENT_TYPE, enabled: true }];
  return spec;
}

const SAFE_WORD = /^[A-Za-z0-9_\-./:=@%+,]+$/;

export function shellQuote(word: string): string {
  return SAFE_WORD.test(word) ? word : `'${word.replace(/'/g, `'\\''`)}'`;
}

/** "Copy as cURL": variables resolved, address, headers and body built as for sending. */
export function writeCurl(spec: HttpRequestSpec, vars: ReadonlyMap<string, string>): string {
  const r = (text: string) => resolveVariables(text, vars);
  const url = normalizeUrl(resolvedUrl(spec, vars));
  const headers = resolvedHeaders(spec, vars);
  const { body } = spec;
  const bodyText = body.mode === 'raw' ? r(body.raw) : body.mode === 'urlencoded' ? formText(spec, vars) : '';
  const hasBody = body.mode === 'multipart' || bodyText !== '';
  const method = spec.method.trim() || 'GET';
  const first = ['curl'];
  if (method === 'HEAD') first.push('--head');
  else if ((method !== 'GET' || hasBody) && !(method === 'POST' && hasBody)) first.push('-X', method);
  first.push(url);
  const lines = [first.map(shellQuote).join(' ')];
  const option = (name: string, value: string) => lines.push(`${name} ${shellQuote(value)}`);
  const isType = (name: string) => name.toLowerCase() === 'content-type';
  for (const h of headers) {
    if (body.mode === 'multipart' && isType(h.name)) continue;
    option('-H', `${h.name}: ${h.value}`);
  }
  if (body.mode === 'multipart') {
    for (const part of body.multipart.filter((p) => p.enabled && p.key.trim() !== '')) {
      if (part.kind === 'file') option('-F', `${r(part.key)}=@${r(part.value)}`);
      else option('--form-string', `${r(part.key)}=${r(part.value)}`);
    }
  } else if (bodyText !== '') {
    const type = body.mode === 'raw' ? RAW_CONTENT_TYPES[body.rawType] : FORM_CONTENT_TYPE;
    if (!headers.some((h) => isType(h.name))) option('-H', `Content-Type: ${type}`);
    option('--data-raw', bodyText);
  }
  return lines.join(' \\\n  ');
}
