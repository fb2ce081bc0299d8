// Tabs of the Shortcut Mapper that list another feature's named entries (saved Run commands,
// plugin commands). The feature keeps the entries; the mapper shows them and asks it to change them.
import { Emitter, toDisposable, type Disposable, type Event } from '../../base/events';

/** The tabs a feature can fill; the others list commands. */
export type ShortcutMapperTabId = 'macros' | 'run' | 'plugins';

/** One listed entry: a name and its shortcut in key-string notation. */
export interface ShortcutMapperEntry {
  name: string;
  shortcut?: string;
}

export interface ShortcutMapperTab {
  /** Which tab the entries fill. */
  id: ShortcutMapperTabId;
  /** The command that runs an entry, with the argument {name}. */
  command: string;
  /** The category column's text, already translated. */
  category(): string;
  list(): readonly ShortcutMapperEntry[];
  /** Gives the entry a shortcut, or takes it away with undefined. */
  setShortcut(name: string, shortcut: string | undefined): void | Promise<void>;
  /** Left out by a feature whose entries cannot be renamed. */
  rename?(oldName: string, newName: string): void | Promise<void>;
  remove(name: string): void | Promise<void>;
  /** Why a new name cannot be used (the error text), or undefined when it can. */
  nameProblem(name: string, currentName: string): string | undefined;
  onDidChange: Event<void>;
}

const registered: ShortcutMapperTab[] = [];
const changed = new Emitter<void>();

/** Fires when a tab is registered or its registration undone. */
export const onDidChangeShortcutMapperTabs = changed.event;

/** Registers a tab; the latest registration for a tab id is the one shown. */
export function registerShortcutMapperTab(tab: ShortcutMapperTab): Disposable {
  registered.push(tab);
  changed.fire();
  return toDisposable(() => {
    const at = registered.indexOf(tab);
    if (at < 0) return;
    registered.splice(at, 1);
    changed.fire();
  });
}

/** The tab registered for the id, if any. */
export function shortcutMapperTab(id: ShortcutMapperTabId): ShortcutMapperTab | undefined {
  for (let i = registered.length - 1; i >= 0; i--) if (registered[i].id === id) return registered[i];
  return undefined;
}
