// JSON to and from .env files, URL query strings and JSON string bodies.

export class ConversionError extends Error {}

const pretty = (value: unknown) => JSON.stringify(value, null, 2);

function parseObject(text: string, message: string): Record<string, unknown> {
  const value: unknown = JSON.parse(text);
  if (typeof value !== 'object' || value === null || Array.isArray(value)) throw new ConversionError(message);
  return value as Record<string, unknown>;
}

export function envKey(key: string): string {
  return key
    .replace(/([\p{Ll}\p{N}])(\p{Lu})/gu, '$1_$2')
    .replace(/[^A-Za-z0-9_]/g, '_')
    .toUpperCase();
}

const ENV_QUOTE = /[\s#='"`$]/u;

export function jsonToEnv(text: string): string {
  const root = parseObject(text, 'JSON root must be an object for .env conversion');
  const lines: string[] = [];
  const add = (object: Record<string, unknown>, prefix: string) => {
    for (const [name, value] of Object.entries(object)) {
      const key = prefix + envKey(name);
      if (typeof value === 'object' && value !== null && !Array.isArray(value)) {
        add(value as Record<string, unknown>, `${key}_`);
        continue;
      }
      const raw = value === null ? '' : Array.isArray(value) ? JSON.stringify(value) : String(value);
      lines.push(`${key}=${ENV_QUOTE.test(raw) ? JSON.stringify(raw) : raw}`);
    }
  };
  add(root, '');
  return lines.join('\n');
}

/** Where an inline comment starts: a "#" after white space, outside quotes; else -1. */
function inlineComment(value: string): number {
  let quote: string | null = null;
  for (let i = 0; i < value.length; i++) {
    const ch = value[i]!;
    if (quote) {
      if (ch === '\\' && quote === '"') i++;
      else if (ch === quote) quote = null;
    } else if (ch === '"' || ch === "'") quote = ch;
    else if (ch === '#' && i > 0 && /\s/.test(value[i - 1]!)) return i;
  }
  return -1;
}

export function envToJson(text: string): string {
  const result: Record<string, string> = {};
  let found = false;
  for (const source of text.split(/\r\n|\r|\n/)) {
    let line = source.trim();
    if (line === '' || line.startsWith('#')) continue;
    if (line.startsWith('export ')) line = line.slice(7).trimStart();
    const at = line.indexOf('=');
    if (at <= 0) continue;
    const key = line.slice(0, at).trim();
    let value = line.slice(at + 1);
    const comment = inlineComment(value);
    if (comment >= 0) value = value.slice(0, comment);
    value = value.trim();
    if (value.length >= 2 && value.startsWith('"') && value.endsWith('"')) {
      try {
        value = JSON.parse(value) as string;
      } catch {
        value = value.slice(1, -1);
      }
    } else if (value.length >= 2 && value.startsWith("'") && value.endsWith("'")) value = value.slice(1, -1);
    // A later key replaces an earlier one but keeps the place of the first.
    result[key] = value;
    found = true;
  }
  if (!found) throw new ConversionError('No KEY=VALUE entries found');
  return pretty(result);
}

export function jsonToQuery(text: string): string {
  const root = parseObject(text, 'JSON root must be an object for query string conversion');
  const params = new URLSearchParams();
  const asText = (value: unknown) =>
    value === null ? '' : typeof value === 'object' ? JSON.stringify(value) : String(value);
  for (const [key, value] of Object.entries(root)) {
    if (Array.isArray(value)) for (const item of value) params.append(key, asText(item));
    else params.append(key, asText(value));
  }
  return params.toString();
}

export function queryToJson(text: string): string {
  let query = text.trim();
  if (query === '') throw new ConversionError('Empty query string');
  const question = query.indexOf('?');
  if (question >= 0) query = query.slice(question + 1);
  const hash = query.indexOf('#');
  if (hash >= 0) query = query.slice(0, hash);
  const result: Record<string, string | string[]> = {};
  let found = false;
  for (const [key, value] of new URLSearchParams(query)) {
    const had = result[key];
    result[key] = had === undefined ? value : Array.isArray(had) ? [...had, value] : [had, value];
    found = true;
  }
  if (!found) throw new ConversionError('No query parameters found');
  return pretty(result);
}

export function escapeJsonString(text: string): string {
  return JSON.stringify(text).slice(1, -1);
}

export function unescapeJsonString(text: string): string {
  const trimmed = text.trim();
  if (trimmed.length >= 2 && trimmed.startsWith('"') && trimmed.endsWith('"')) return JSON.parse(trimmed) as string;
  const body = text
    .replace(/(^|[^\\])"/g, (_m, before: string) => `${before}\\"`)
    .replace(/(^|[^\\])"/g, (_m, before: string) => `${before}\\"`);
  return JSON.parse(`"${body}"`) as string;
}
