// The key-conflict question asked before a shortcut is given to a command, macro or listed entry.
import type { App } from '../app';
import { keyLabelFor, type KeyOs } from './keys';
import { shortcutConflicts, type BindingRow } from './user-bindings';
import { shortcutMapperTab, type ShortcutMapperTabId } from './mapper-tabs';

const NAMED_TABS: ShortcutMapperTabId[] = ['run', 'plugins'];

/** The names of the other bindings on the key: an entry by its name argument, a command by its title. */
export function conflictNames(app: App, key: string, row: BindingRow): string[] {
  const named = new Set([
    'macro.run',
    ...NAMED_TABS.map((id) => shortcutMapperTab(id)?.command).filter((c) => c !== undefined),
  ]);
  return shortcutConflicts(app.keybindings.all(), key, row, app.os as KeyOs).map((b) => {
    const name = b.args && typeof b.args === 'object' ? (b.args as { name?: unknown }).name : undefined;
    if (named.has(b.command) && typeof name === 'string') return name;
    const command = app.commands.get(b.command);
    return command ? app.t(command.title) : b.command;
  });
}

/** Asks whether the key goes to `name` although `names` use it; true when there is nothing to ask. */
export async function confirmShortcutConflict(
  app: App,
  key: string,
  names: readonly string[],
  name: string,
): Promise<boolean> {
  if (names.length === 0) return true;
  const answer = await app.dialogs.message({
    kind: 'question',
    title: app.t('macros:mapper.conflictTitle'),
    message: app.t('macros:mapper.conflictConfirm', {
      key: keyLabelFor(key, app.os as KeyOs),
      names: names.join(', '),
      name,
    }),
    buttons: [
      { id: 'assign', label: app.t('macros:mapper.assignAnyway'), primary: true },
      { id: 'cancel', label: app.t('common:actions.cancel') },
    ],
    cancelId: 'cancel',
  });
  return answer === 'assign';
}
