// What the Shortcut Mapper lists: the tab of each command, one row per command and argument
// variant or per listed entry, and the filter.
import type { Command } from '../../../services/commands/commands';
import type { Keybinding, UserKeybinding } from '../../../services/keybindings/keybindings';
import { canonicalKey, keyLabelFor, type KeyOs } from '../../../services/keybindings/keys';
import { belongsToRow, type BindingRow } from '../../../services/keybindings/user-bindings';
import { foldForSearch } from '../../../services/preferences/validate';
import type { ShortcutMapperTab, ShortcutMapperTabId } from '../../../services/keybindings/mapper-tabs';

export type MapperTabId = 'main' | ShortcutMapperTabId | 'editor';
export const MAPPER_TABS: readonly MapperTabId[] = ['main', 'macros', 'run', 'plugins', 'editor'];

export type RowTarget = { kind: 'command'; row: BindingRow } | { kind: 'entry'; tab: ShortcutMapperTab; name: string };

export interface MapperRow {
  /** Unique within the tab. */
  id: string;
  name: string;
  /** The command that runs the row, shown in the status line. */
  command: string;
  /** Canonical key strings, each once. */
  keys: string[];
  category: string;
  conflicts: string[];
  /** The user bindings change the row's keys. */
  changed: boolean;
  /** Folded text the filter looks in. */
  search: string;
  target: RowTarget;
}

export interface MapperInputs {
  commands: readonly Command[];
  /** The resolved bindings. */
  bindings: readonly Keybinding[];
  /** The commands' own defaults, before user removals. */
  declared: readonly Keybinding[];
  user: readonly UserKeybinding[];
  os: KeyOs;
  locale: string;
  /** A title or category (a text key or a literal) in the UI language, or in the one given. */
  label(text: string, language?: 'en' | 'tr'): string;
  /** "{{name}} ({{args}})" in the UI language, or in the one given. */
  withArgs(name: string, args: string, language?: 'en' | 'tr'): string;
  conflictNames(key: string, row: BindingRow): string[];
  tabs: Partial<Record<ShortcutMapperTabId, ShortcutMapperTab>>;
}

const sameJson = (a: unknown, b: unknown) => JSON.stringify(a) === JSON.stringify(b);

/** The tab that lists a command, or null when none does. */
export function tabOfCommand(command: Command, hasDefaultKeys: boolean): MapperTabId | null {
  if (command.id === 'macro.run' || command.source === 'macro') return null;
  if (command.palette === false && !hasDefaultKeys) return null;
  if (command.id.startsWith('editor.')) return 'editor';
  if (command.source === 'run') return 'run';
  if (command.source?.startsWith('plugin')) return 'plugins';
  return 'main';
}

/** Arguments as a row shows them: the plain value of a one-field object, else JSON. */
export function argsSummary(args: unknown): string {
  if (args && typeof args === 'object' && !Array.isArray(args)) {
    const values = Object.values(args);
    if (values.length === 1 && (values[0] === null || ['string', 'number', 'boolean'].includes(typeof values[0])))
      return String(values[0]);
  }
  return JSON.stringify(args);
}

/** The variants of a command: without arguments (when in the palette), then each distinct argument value of its bindings. */
export function argumentVariants(
  command: Command,
  declared: readonly Keybinding[],
  user: readonly UserKeybinding[],
): BindingRow[] {
  const variants: BindingRow[] = command.palette === false ? [] : [{ command: command.id }];
  const seen = new Set(variants.map((v) => JSON.stringify(v.args)));
  for (const binding of [...declared, ...user]) {
    if (binding.command !== command.id || binding.args === undefined) continue;
    const id = JSON.stringify(binding.args);
    if (seen.has(id)) continue;
    seen.add(id);
    variants.push({ command: command.id, args: binding.args });
  }
  return variants;
}

const fold = (parts: readonly string[], locale: string) => foldForSearch(parts.join('\n'), locale);

function commandRows(tab: MapperTabId, inputs: MapperInputs): MapperRow[] {
  const { os } = inputs;
  const withDefaults = new Set(inputs.declared.map((b) => b.command));
  const rows: MapperRow[] = [];
  for (const command of inputs.commands) {
    if (tabOfCommand(command, withDefaults.has(command.id)) !== tab) continue;
    const category = command.category ? inputs.label(command.category) : '';
    for (const variant of argumentVariants(command, inputs.declared, inputs.user)) {
      const summary = variant.args === undefined ? null : argsSummary(variant.args);
      const title = (language?: 'en' | 'tr') => {
        const name = inputs.label(command.title, language);
        return summary === null ? name : inputs.withArgs(name, summary, language);
      };
      const keys = [
        ...new Set(
          inputs.bindings.filter((b) => b.command === command.id && sameJson(b.args, variant.args)).map((b) => b.key),
        ),
      ];
      const name = title();
      rows.push({
        id: `${command.id}\u0000${JSON.stringify(variant.args)}`,
        name,
        command: command.id,
        keys,
        category,
        conflicts: [...new Set(keys.flatMap((key) => inputs.conflictNames(key, variant)))],
        changed: inputs.user.some((b) => belongsToRow(b, variant, inputs.declared, os)),
        search: fold(
          [name, title('en'), title('tr'), command.id, ...keys.map((k) => keyLabelFor(k, os)), ...keys, category],
          inputs.locale,
        ),
        target: { kind: 'command', row: variant },
      });
    }
  }
  return rows;
}

function entryRows(source: ShortcutMapperTab, inputs: MapperInputs): MapperRow[] {
  const category = source.category();
  return source.list().map((entry) => {
    const key = entry.shortcut ? canonicalKey(entry.shortcut, inputs.os) : null;
    const keys = key ? [key] : [];
    const row: BindingRow = { command: source.command, args: { name: entry.name } };
    return {
      id: `entry\u0000${entry.name}`,
      name: entry.name,
      command: source.command,
      keys,
      category,
      conflicts: key ? inputs.conflictNames(key, row) : [],
      changed: false,
      search: fold(
        [entry.name, source.command, ...keys.map((k) => keyLabelFor(k, inputs.os)), ...keys, category],
        inputs.locale,
      ),
      target: { kind: 'entry', tab: source, name: entry.name },
    };
  });
}

/** The rows of one tab, in the order the tab shows them. */
export function mapperRows(tab: MapperTabId, inputs: MapperInputs): MapperRow[] {
  const source = tab === 'main' || tab === 'editor' ? undefined : inputs.tabs[tab];
  const rows = [...(source ? entryRows(source, inputs) : []), ...(tab === 'macros' ? [] : commandRows(tab, inputs))];
  if (tab === 'main') {
    const collator = new Intl.Collator(inputs.locale, { sensitivity: 'base' });
    rows.sort((a, b) => collator.compare(a.category, b.category));
  }
  return rows;
}

/** The rows whose search text holds every word of the query. */
export function filterRows(rows: readonly MapperRow[], query: string, locale: string): MapperRow[] {
  const words = foldForSearch(query, locale).split(/\s+/).filter(Boolean);
  if (words.length === 0) return [...rows];
  return rows.filter((row) => words.every((word) => row.search.includes(word)));
}
