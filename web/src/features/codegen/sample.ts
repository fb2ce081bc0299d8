// Reading the sample: JSON (comments and trailing commas allowed), else YAML.
import { jsoncToJson } from '../../services/datatree/jsonc';
import { yamlToJson } from '../../services/datatree/yaml-json';
import { FractionNumber, type Json } from './infer';

/** `message` is null when the input is empty, else the JSON reader's error. */
export type SampleRead = { ok: true; value: Json } | { ok: false; message: string | null };

export function readSample(text: string): SampleRead {
  const trimmed = text.trim();
  if (trimmed === '') return { ok: false, message: null };
  const json = jsoncToJson(trimmed);
  try {
    JSON.parse(json);
  } catch (jsonError) {
    // The YAML reader takes any line for a plain scalar; only a mapping or a list counts as a
    // sample there, so text that is neither JSON nor structured YAML is refused.
    try {
      const value = JSON.parse(yamlToJson(trimmed)) as Json;
      if (value !== null && typeof value === 'object') return { ok: true, value };
    } catch {
      // Reported as the JSON error below.
    }
    return { ok: false, message: jsonError instanceof Error ? jsonError.message : String(jsonError) };
  }
  return { ok: true, value: readJson(json) };
}

const NUMBER = /-?(?:0|[1-9]\d*)(\.\d+)?([eE][+-]?\d+)?/y;
const LITERALS: Record<string, Json> = { true: true, false: false, null: null };

/**
 * The value of JSON text that JSON.parse accepts, read again because JSON.parse forgets how a
 * number was written: a whole number written with a fraction or an exponent stays a
 * `FractionNumber`, the type its readers in other languages give it.
 */
function readJson(text: string): Json {
  let at = 0;
  const skipSpace = () => {
    while (/[ \t\n\r]/.test(text[at] ?? '')) at++;
  };
  const readString = (): string => {
    let end = at + 1;
    while (text[end] !== '"') end += text[end] === '\\' ? 2 : 1;
    const value = JSON.parse(text.slice(at, end + 1)) as string;
    at = end + 1;
    return value;
  };
  const readValue = (): Json => {
    skipSpace();
    const c = text[at];
    if (c === '"') return readString();
    if (c === '[' || c === '{') {
      at++;
      skipSpace();
      const close = c === '[' ? ']' : '}';
      const items: Json[] = [];
      // Members are defined, not assigned, so "__proto__" stays a key of its own as with JSON.parse.
      const members: { [key: string]: Json } = {};
      while (text[at] !== close) {
        if (c === '[') items.push(readValue());
        else {
          skipSpace();
          const key = readString();
          skipSpace();
          at++; // ":"
          Object.defineProperty(members, key, {
            value: readValue(),
            enumerable: true,
            writable: true,
            configurable: true,
          });
        }
        skipSpace();
        if (text[at] === ',') at++;
        skipSpace();
      }
      at++;
      return c === '[' ? items : members;
    }
    for (const [word, value] of Object.entries(LITERALS)) {
      if (text.startsWith(word, at)) {
        at += word.length;
        return value;
      }
    }
    NUMBER.lastIndex = at;
    const match = NUMBER.exec(text)!;
    at += match[0].length;
    const value = Number(match[0]);
    return Number.isInteger(value) && (match[1] !== undefined || match[2] !== undefined)
      ? new FractionNumber(value)
      : value;
  };
  return readValue();
}
