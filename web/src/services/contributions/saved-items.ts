// Items a feature keeps in a stored file with a name and a key each (the saved macros): read at
// start without the feature's code, so their keys work, the menu lists them and the context key
// says whether there are any from the first frame. A key pressed first loads the code through the
// command it runs; the code's own list takes over as it arrives.
import { toDisposable, type Disposable } from '../../base/events';
import type { App } from '../app';
import { CONFIG } from '../backend-domains';
import { canonicalKey, keyLabelFor, type KeyOs } from '../keybindings/keys';
import type { DeclaredSavedItems } from './declaration';
import { storedList } from '../../base/stored-list';

interface SavedItem {
  name: string;
  key?: string;
}

const isRecord = (value: unknown): value is Record<string, unknown> =>
  typeof value === 'object' && value !== null && !Array.isArray(value);

/**
 * The named items of a file's text: its list field or a bare list. Entries without a name are
 * skipped, a later entry replaces an earlier one of the same name at the end, and a key that is
 * not one is dropped. Text that is not JSON gives none.
 */
export function readSavedItems(declared: DeclaredSavedItems, text: string | null, os: KeyOs): SavedItem[] {
  const byName = new Map<string, SavedItem>();
  for (const entry of storedList(text, declared.list)) {
    if (!isRecord(entry)) continue;
    const name = typeof entry[declared.name] === 'string' ? (entry[declared.name] as string).trim() : '';
    if (!name) continue;
    const key = entry[declared.key];
    byName.delete(name);
    byName.set(
      name,
      typeof key === 'string' && key !== '' && canonicalKey(key, os) !== null ? { name, key } : { name },
    );
  }
  return [...byName.values()];
}

/**
 * Reads the items of `declared` as the app starts and offers their keys, menu entries and context
 * key; `owner` is the feature whose code sets its own keys under the same name later. The menu
 * entries are handed to `add`, removed when the code's own arrive.
 */
export function startSavedItems(
  app: App,
  owner: string,
  declared: DeclaredSavedItems,
  add: (item: Disposable) => void,
): void {
  let items: SavedItem[] = [];
  // Once the code's own list has taken over, a read still under way changes nothing.
  let replaced = false;
  add(toDisposable(() => (replaced = true)));
  const args = (item: SavedItem) => ({ [declared.arg]: item.name });
  if (declared.contextKey !== undefined) app.context.set(declared.contextKey, false);
  const { menu } = declared;
  if (menu) {
    add(
      app.menus.addProvider(menu.id, () =>
        items.map((item, i) => ({
          command: declared.command,
          args: args(item),
          label: item.name,
          literal: true,
          group: menu.group,
          order: i + 1,
          ...(item.key ? { keyLabel: keyLabelFor(item.key, app.os as KeyOs) } : {}),
        })),
      ),
    );
  }
  const read = async () => {
    try {
      items = readSavedItems(declared, await app.service(CONFIG).configRead(declared.file), app.os as KeyOs);
    } catch (error) {
      console.error(`[vantorel] could not read ${declared.file}`, error);
      return;
    }
    if (replaced) return;
    app.keybindings.setExtraBindings(
      owner,
      items.flatMap((item) => (item.key ? [{ key: item.key, command: declared.command, args: args(item) }] : [])),
    );
    if (declared.contextKey !== undefined) app.context.set(declared.contextKey, items.length > 0);
    app.menus.invalidate();
  };
  app.onStartup(5, read);
}
