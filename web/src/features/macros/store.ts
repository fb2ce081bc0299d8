// Macros and their file "macros.json": what a macro is, how the file is read leniently and
// written back in its versioned form.
import { canonicalKey, type KeyOs } from '../../services/keybindings/keys';
import { storedList } from '../../base/stored-list';

export const MACROS_FILE = 'macros.json';

export type MacroStep = { type: 'text'; text: string } | { type: 'command'; id: string; args?: unknown };

export interface Macro {
  name: string;
  shortcut?: string;
  steps: MacroStep[];
}

/** A deep copy through JSON; arguments that cannot be written as JSON are dropped. */
export function copyArgs(args: unknown): unknown {
  if (args === undefined) return undefined;
  try {
    const text = JSON.stringify(args);
    return text === undefined ? undefined : JSON.parse(text);
  } catch {
    return undefined;
  }
}

/** A command step with its arguments copied, so later changes to the caller's object do not leak in. */
export function commandStep(id: string, args?: unknown): MacroStep {
  const copied = copyArgs(args);
  return copied === undefined ? { type: 'command', id } : { type: 'command', id, args: copied };
}

function readStep(value: unknown): MacroStep | null {
  if (!value || typeof value !== 'object') return null;
  const step = value as Record<string, unknown>;
  if (step.type === 'text') return typeof step.text === 'string' ? { type: 'text', text: step.text } : null;
  if (step.type === 'command')
    return typeof step.id === 'string' && step.id !== '' ? commandStep(step.id, step.args) : null;
  return null;
}

function readMacro(value: unknown, os: KeyOs): Macro | null {
  if (!value || typeof value !== 'object' || Array.isArray(value)) return null;
  const entry = value as Record<string, unknown>;
  const name = typeof entry.name === 'string' ? entry.name.trim() : '';
  if (!name || !Array.isArray(entry.steps)) return null;
  const steps = entry.steps.map(readStep).filter((step): step is MacroStep => step !== null);
  if (!steps.length) return null;
  const macro: Macro = { name, steps };
  if (typeof entry.shortcut === 'string' && entry.shortcut !== '' && canonicalKey(entry.shortcut, os) !== null) {
    macro.shortcut = entry.shortcut;
  }
  return macro;
}

/**
 * The macros of a file's text: the versioned object or a bare array; invalid entries and steps
 * are skipped, and a later entry with a name already seen replaces the earlier one at the end.
 * Text that is not JSON gives an empty list.
 */
export function parseMacros(text: string | null, os: KeyOs): Macro[] {
  const list = storedList(text, 'macros');
  const byName = new Map<string, Macro>();
  for (const value of list) {
    const macro = readMacro(value, os);
    if (!macro) continue;
    byName.delete(macro.name);
    byName.set(macro.name, macro);
  }
  return [...byName.values()];
}

/** The file text: two blanks of indentation and a final line break. */
export function serializeMacros(macros: readonly Macro[]): string {
  const entries = macros.map((m) =>
    m.shortcut ? { name: m.name, shortcut: m.shortcut, steps: m.steps } : { name: m.name, steps: m.steps },
  );
  return `${JSON.stringify({ version: 1, macros: entries }, null, 2)}\n`;
}

interface ConfigStore {
  configRead(name: string): Promise<string | null>;
  configWrite(name: string, text: string): Promise<unknown>;
}

/** Reads the saved macros; an unreadable file is logged and gives an empty list. */
export async function loadMacros(store: ConfigStore, os: KeyOs): Promise<Macro[]> {
  try {
    return parseMacros(await store.configRead(MACROS_FILE), os);
  } catch (error) {
    console.error('[vantorel] could not read macros.json', error);
    return [];
  }
}

/** Writes the list; a failure rejects to the caller, which tells the user. */
export async function saveMacros(store: ConfigStore, macros: readonly Macro[]): Promise<void> {
  await store.configWrite(MACROS_FILE, serializeMacros(macros));
}
