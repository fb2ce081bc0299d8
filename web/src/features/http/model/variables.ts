// Variable references "{{ name }}": the map they resolve against and the resolution itself.
import type { KeyValueRow } from './records';

export type VariableMap = Map<string, string>;

const REFERENCE = /\{\{\s*([^{}\s]+)\s*\}\}/g;
const MAX_PASSES = 5;

const DYNAMIC: Record<string, () => string> = {
  $guid: () => uuid(),
  $uuid: () => uuid(),
  $randomUUID: () => uuid(),
  $timestamp: () => String(Math.floor(Date.now() / 1000)),
  $isoTimestamp: () => new Date().toISOString(),
  $randomInt: () => String(Math.floor(Math.random() * 1001)),
};

/** A version-4 UUID; works outside a secure context too. */
export function uuid(): string {
  const b = new Uint8Array(16);
  crypto.getRandomValues(b);
  b[6] = (b[6]! & 0x0f) | 0x40;
  b[8] = (b[8]! & 0x3f) | 0x80;
  const h = Array.from(b, (x) => x.toString(16).padStart(2, '0')).join('');
  return `${h.slice(0, 8)}-${h.slice(8, 12)}-${h.slice(12, 16)}-${h.slice(16, 20)}-${h.slice(20)}`;
}

export function isDynamicName(name: string): boolean {
  return Object.hasOwn(DYNAMIC, name);
}

/** Later layers win: collection, then environment, then the ".http" file. */
export function variableMap(
  collection: readonly KeyValueRow[] | null,
  environment: readonly KeyValueRow[] | null,
  file: ReadonlyMap<string, string> | null,
): VariableMap {
  const map: VariableMap = new Map();
  for (const rows of [collection, environment]) {
    for (const row of rows ?? []) {
      const key = row.key.trim();
      if (row.enabled && key !== '') map.set(key, row.value);
    }
  }
  for (const [key, value] of file ?? []) map.set(key, value);
  return map;
}

/** Replaces every known reference; values may refer on, up to five passes in all. */
export function resolveVariables(text: string, vars: ReadonlyMap<string, string>): string {
  let current = text;
  for (let pass = 0; pass < MAX_PASSES; pass++) {
    let replaced = false;
    current = current.replace(REFERENCE, (whole, name: string) => {
      if (vars.has(name)) {
        replaced = true;
        return vars.get(name)!;
      }
      const dynamic = DYNAMIC[name];
      if (dynamic && Object.hasOwn(DYNAMIC, name)) {
        replaced = true;
        return dynamic();
      }
      return whole;
    });
    if (!replaced || !current.includes('{{')) break;
  }
  return current;
}

export interface ReferenceSpan {
  from: number;
  to: number;
  name: string;
  known: boolean;
}

/** The references in a text, each marked as defined (in the map or dynamic) or not. */
export function referenceSpans(text: string, vars: ReadonlyMap<string, string>): ReferenceSpan[] {
  const spans: ReferenceSpan[] = [];
  for (const match of text.matchAll(REFERENCE)) {
    const name = match[1]!;
    spans.push({
      from: match.index,
      to: match.index + match[0].length,
      name,
      known: vars.has(name) || isDynamicName(name),
    });
  }
  return spans;
}

/** True when the whole text is one reference, as in "{{token}}". */
export function isOnlyReference(text: string): boolean {
  const trimmed = text.trim();
  const spans = referenceSpans(trimmed, new Map());
  return spans.length === 1 && spans[0]!.from === 0 && spans[0]!.to === trimmed.length;
}
