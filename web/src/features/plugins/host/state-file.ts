// "plugins.json" in the configuration folder: which plugins the user switched off.
import type { ConfigBackend } from '../../../backend/types';

export const STATE_FILE = 'plugins.json';

/** The ids of the disabled plugins; a missing or unreadable file disables nothing. */
export async function readDisabled(config: Pick<ConfigBackend, 'configRead'>): Promise<Set<string>> {
  try {
    const text = (await config.configRead(STATE_FILE)) ?? '{}';
    const value: unknown = JSON.parse(text.replace(/^\uFEFF/, ''));
    const list = (value as { disabled?: unknown } | null)?.disabled;
    return new Set(Array.isArray(list) ? list.filter((id): id is string => typeof id === 'string') : []);
  } catch {
    return new Set();
  }
}

export function formatState(disabled: Iterable<string>): string {
  const sorted = [...disabled].sort((a, b) => (a < b ? -1 : a > b ? 1 : 0));
  return `${JSON.stringify({ version: 1, disabled: sorted }, null, 2)}\n`;
}

export function writeDisabled(config: Pick<ConfigBackend, 'configWrite'>, disabled: Iterable<string>): Promise<void> {
  return config.configWrite(STATE_FILE, formatState(disabled));
}
