// Changing one command's shortcuts through the user bindings: assign, clear and reset, with
// removal entries ("-" and the id) for the default keys a change replaces.
import type { Keybinding, UserKeybinding } from './keybindings';
import { canonicalKey, type KeyOs } from './keys';

/** One command with one argument variant, as the shortcut lists show it. */
export interface BindingRow {
  command: string;
  args?: unknown;
}

const sameJson = (a: unknown, b: unknown) => JSON.stringify(a) === JSON.stringify(b);

/** Whether a key string can be typed as text without a modifier (a single character or Space). */
export function needsModifier(key: string, os: KeyOs): boolean {
  const canonical = canonicalKey(key, os);
  if (canonical === null) return false;
  return canonical.split(' ').some((stroke) => {
    if (/(^|-)(Ctrl|Alt|Meta)-/.test(stroke)) return false;
    const name = stroke.replace(/^(Shift-)/, '');
    return name === 'Space' || [...name].length === 1;
  });
}

/** The default bindings of the row's command and arguments. */
function rowDefaults(row: BindingRow, defaults: readonly Keybinding[]): Keybinding[] {
  return defaults.filter((b) => b.source === 'default' && b.command === row.command && sameJson(b.args, row.args));
}

/** Whether a user binding belongs to the row. */
export function belongsToRow(
  binding: UserKeybinding,
  row: BindingRow,
  defaults: readonly Keybinding[],
  os: KeyOs,
): boolean {
  if (binding.command === row.command) return sameJson(binding.args, row.args);
  if (binding.command !== `-${row.command}` || binding.args !== undefined) return false;
  const key = typeof binding.key === 'string' && binding.key ? canonicalKey(binding.key, os) : null;
  const own = rowDefaults(row, defaults).map((b) => b.key);
  if (row.args !== undefined) return key !== null && own.includes(key);
  const others = defaults
    .filter((b) => b.source === 'default' && b.command === row.command && b.args !== undefined)
    .map((b) => b.key);
  return key === null || !others.includes(key);
}

const without = (user: readonly UserKeybinding[], row: BindingRow, defaults: readonly Keybinding[], os: KeyOs) =>
  user.filter((b) => !belongsToRow(b, row, defaults, os));

const removals = (row: BindingRow, defaults: readonly Keybinding[]): UserKeybinding[] =>
  rowDefaults(row, defaults).map((b) => ({ key: b.raw, command: `-${row.command}` }));

/** The user bindings after giving the row the key. */
export function assignKey(
  user: readonly UserKeybinding[],
  row: BindingRow,
  key: string,
  defaults: readonly Keybinding[],
  os: KeyOs,
): UserKeybinding[] {
  const own = rowDefaults(row, defaults);
  const rest = without(user, row, defaults, os);
  if (own.length === 1 && own[0].key === canonicalKey(key, os)) return rest;
  const binding: UserKeybinding = { key, command: row.command };
  if (row.args !== undefined) binding.args = row.args;
  const when = own[0]?.when ?? (row.command.startsWith('editor.') ? 'editorFocus' : undefined);
  if (when !== undefined) binding.when = when;
  return [...rest, ...removals(row, defaults), binding];
}

/** The user bindings after clearing the row's keys. */
export function clearKeys(
  user: readonly UserKeybinding[],
  row: BindingRow,
  defaults: readonly Keybinding[],
  os: KeyOs,
): UserKeybinding[] {
  return [...without(user, row, defaults, os), ...removals(row, defaults)];
}

/** The user bindings after resetting the row to its defaults. */
export function resetKeys(
  user: readonly UserKeybinding[],
  row: BindingRow,
  defaults: readonly Keybinding[],
  os: KeyOs,
): UserKeybinding[] {
  return without(user, row, defaults, os);
}

/** The bindings on the same key, except the one with the same command and equal arguments, each once. */
export function shortcutConflicts(all: readonly Keybinding[], key: string, row: BindingRow, os: KeyOs): Keybinding[] {
  const canonical = canonicalKey(key, os);
  if (canonical === null) return [];
  const seen = new Set<string>();
  return all.filter((b) => {
    if (b.key !== canonical) return false;
    if (b.command === row.command && sameJson(b.args, row.args)) return false;
    const id = `${b.command}\u0000${JSON.stringify(b.args)}`;
    if (seen.has(id)) return false;
    seen.add(id);
    return true;
  });
}
