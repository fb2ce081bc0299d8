// "pluginstore.json": the last good copy of the registry list, the newest signed list seen per
// address and key, and when the updates were last checked.
import type { App } from '../../services/app';
import { CONFIG } from '../../services/backend-domains';
import { isObject } from './context';
import { readMarks, type FreshnessMark } from './freshness';

export interface SavedIndex {
  url: string;
  key: string;
  text: string;
  signed: boolean;
  warning: string | null;
  fetchedAt: number | null;
}

export interface StateFile {
  version: 1;
  lastCheck: number;
  index?: SavedIndex;
  /** The newest signed list seen per address and key. */
  freshness?: FreshnessMark[];
}

export const STATE_FILE = 'pluginstore.json';

function savedIndex(value: unknown): SavedIndex | undefined {
  if (!isObject(value)) return undefined;
  const { url, key, text, signed, warning, fetchedAt } = value;
  if (typeof url !== 'string' || typeof key !== 'string' || typeof text !== 'string') return undefined;
  return {
    url,
    key,
    text,
    signed: signed === true,
    warning: typeof warning === 'string' ? warning : null,
    fetchedAt: typeof fetchedAt === 'number' ? fetchedAt : null,
  };
}

/** What the file holds; a missing or unreadable file is an empty one. */
export async function readStateFile(app: App): Promise<StateFile> {
  try {
    const text = await app.service(CONFIG).configRead(STATE_FILE);
    const value: unknown = text === null ? null : JSON.parse(text);
    if (!isObject(value)) return { version: 1, lastCheck: 0 };
    const lastCheck = typeof value.lastCheck === 'number' ? value.lastCheck : 0;
    const index = savedIndex(value.index);
    const freshness = readMarks(value.freshness);
    return {
      version: 1,
      lastCheck,
      ...(index ? { index } : {}),
      ...(freshness.length > 0 ? { freshness } : {}),
    };
  } catch {
    return { version: 1, lastCheck: 0 };
  }
}

/** Merges into what the file holds; a failure to write only costs the saved copy. */
export async function saveStateFile(app: App, patch: Partial<StateFile>): Promise<void> {
  const config = app.service(CONFIG);
  let stored: Record<string, unknown> = {};
  try {
    const value: unknown = JSON.parse((await config.configRead(STATE_FILE)) ?? '{}');
    if (isObject(value)) stored = value;
  } catch {
    // Unreadable: written afresh.
  }
  try {
    await config.configWrite(STATE_FILE, `${JSON.stringify({ ...stored, ...patch, version: 1 }, null, 2)}\n`);
  } catch (error) {
    console.warn('[vantorel] the plugin store state could not be saved', error);
  }
}
