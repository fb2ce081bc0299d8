// "nppimport.json": which macros and Run commands an earlier import created and what they held,
// so that importing again updates them and never touches the user's own.

export const RECORD_FILE = 'nppimport.json';
/** Names are cut to this length, suffixes included. */
export const MAX_NAME = 100;
const SUFFIX = ' (Notepad++)';
const LAST_COUNTER = 999;

export interface RecordEntry {
  name: string;
  hash?: string;
}

export interface ImportRecord {
  macros: RecordEntry[];
  runCommands: RecordEntry[];
}

interface ConfigStore {
  configRead(name: string): Promise<string | null>;
  configWrite(name: string, text: string): Promise<unknown>;
}

/** The 32-bit FNV-1a hash over the UTF-16 code units of the text, as eight lower-case hex digits. */
export function fnv1a(text: string): string {
  let hash = 2166136261;
  for (let i = 0; i < text.length; i++) {
    hash ^= text.charCodeAt(i);
    hash = Math.imul(hash, 16777619);
  }
  return (hash >>> 0).toString(16).padStart(8, '0');
}

/** The hash of a macro's steps or a Run command's command line. */
export const contentHash = (content: unknown): string => fnv1a(JSON.stringify(content));

function readEntries(value: unknown): RecordEntry[] {
  if (!Array.isArray(value)) return [];
  const entries: RecordEntry[] = [];
  for (const item of value) {
    if (typeof item === 'string') {
      if (item.trim()) entries.push({ name: item.trim() });
      continue;
    }
    if (!item || typeof item !== 'object') continue;
    const { name, hash } = item as { name?: unknown; hash?: unknown };
    if (typeof name !== 'string' || !name.trim()) continue;
    entries.push(
      typeof hash === 'string' && /^[0-9a-f]{8}$/.test(hash) ? { name: name.trim(), hash } : { name: name.trim() },
    );
  }
  return entries;
}

/** The record of the text; a missing or damaged file is an empty record. */
export function parseRecord(text: string | null): ImportRecord {
  if (!text) return { macros: [], runCommands: [] };
  let data: unknown;
  try {
    data = JSON.parse(text);
  } catch {
    return { macros: [], runCommands: [] };
  }
  const object = data && typeof data === 'object' && !Array.isArray(data) ? (data as Record<string, unknown>) : {};
  return { macros: readEntries(object.macros), runCommands: readEntries(object.runCommands) };
}

export function serializeRecord(record: ImportRecord): string {
  return `${JSON.stringify({ version: 2, macros: record.macros, runCommands: record.runCommands }, null, 2)}\n`;
}

export async function readRecord(store: ConfigStore): Promise<ImportRecord> {
  try {
    return parseRecord(await store.configRead(RECORD_FILE));
  } catch (error) {
    console.error('[vantorel] could not read nppimport.json', error);
    return { macros: [], runCommands: [] };
  }
}

/** Replaces one list of the record and writes the file, only when that list changed. */
export async function updateRecord(
  store: ConfigStore,
  record: ImportRecord,
  list: keyof ImportRecord,
  entries: RecordEntry[],
): Promise<void> {
  if (JSON.stringify(record[list]) === JSON.stringify(entries)) return;
  // Read again: the other list may have been written since this one was read.
  const now = await readRecord(store);
  await store.configWrite(RECORD_FILE, serializeRecord({ ...now, [list]: entries }));
  record[list] = entries;
}

/** An existing macro or Run command: its name and the content that counts as "the same". */
export interface Existing {
  name: string;
  content: unknown;
}

/**
 * Which existing items the import owns: listed in the record and still holding what was recorded
 * (or no hash was recorded). Items imported in this run count as owned as well.
 */
export class Ownership {
  private readonly importedNow = new Map<string, string>();

  constructor(
    private readonly recorded: readonly RecordEntry[],
    private readonly existing: () => readonly Existing[],
  ) {}

  owns(item: Existing): boolean {
    const now = this.importedNow.get(item.name);
    if (now !== undefined) return now === contentHash(item.content);
    const entry = this.recorded.find((e) => e.name === item.name);
    return entry !== undefined && (entry.hash === undefined || entry.hash === contentHash(item.content));
  }

  imported(name: string, content: unknown): void {
    this.importedNow.set(name, contentHash(content));
  }

  /** The record's new list: recorded entries still owned and not imported now, then this run's. */
  entries(): RecordEntry[] {
    const items = this.existing();
    const kept = this.recorded.filter((entry) => {
      if (this.importedNow.has(entry.name)) return false;
      const item = items.find((i) => i.name === entry.name);
      return item !== undefined && this.owns(item);
    });
    return [...kept, ...[...this.importedNow].map(([name, hash]) => ({ name, hash }))];
  }
}

export type NameChoice =
  | { kind: 'use'; name: string; renamed: boolean }
  | { kind: 'same'; name: string }
  | { kind: 'sameName'; name: string }
  | { kind: 'full' };

const sameName = (a: string, b: string) => a.toLowerCase() === b.toLowerCase();

function candidates(base: string): string[] {
  const list = [base, base.slice(0, MAX_NAME - SUFFIX.length) + SUFFIX];
  for (let n = 2; n <= LAST_COUNTER; n++) {
    const tail = `${SUFFIX} ${n}`;
    list.push(base.slice(0, MAX_NAME - tail.length) + tail);
  }
  return list;
}

/**
 * The name an imported item is saved under: its own when free, holding the same content, or owned
 * by the import; else with " (Notepad++)" and then a counter. An item that the user already has
 * under a name not owned by the import is "the same" and not saved again. Names that differ only
 * in case name one item ("Get PHP help" is the built-in "Get PHP Help"): the import updates its
 * own under the name it has and leaves any other alone.
 */
export function chooseName(
  name: string,
  content: unknown,
  ownership: Ownership,
  existing: readonly Existing[],
): NameChoice {
  const base = name.trim().slice(0, MAX_NAME);
  const same = (item: Existing) => JSON.stringify(item.content) === JSON.stringify(content);
  for (const candidate of candidates(base)) {
    const holder =
      existing.find((item) => item.name === candidate) ?? existing.find((item) => sameName(item.name, candidate));
    if (holder && holder.name !== candidate) {
      if (ownership.owns(holder)) return { kind: 'use', name: holder.name, renamed: candidate !== base };
      return { kind: same(holder) ? 'same' : 'sameName', name: holder.name };
    }
    if (holder && !same(holder) && !ownership.owns(holder)) continue;
    if (holder && !ownership.owns(holder)) return { kind: 'same', name: holder.name };
    const twin = existing.find((item) => !sameName(item.name, candidate) && same(item) && !ownership.owns(item));
    if (twin) return { kind: 'same', name: twin.name };
    return { kind: 'use', name: candidate, renamed: candidate !== base };
  }
  return { kind: 'full' };
}
