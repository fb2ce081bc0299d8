// Commands. A feature's stand in for it until its code registers its own in their places (a run
// loads the code first); a plugin's run its action or its code, and never take a registered id.
import type { Disposable } from '../../../base/events';
import type { App } from '../../app';
import type { Command } from '../../commands/commands';
import type { Contributions, DeclaredCommand } from '../declaration';
import type { KeyEntry } from '../../commands/commands';
import type { ContributionOwner, ContributionPoint } from './point';
import { messageOf } from './point';

/**
 * The checked state a declared rule gives: its setting or context key is true, equals `value` or
 * the argument `arg`.
 */
function checkedBy(rule: NonNullable<DeclaredCommand['checked']>, app: App): Command['checked'] {
  const read = (): unknown =>
    rule.context !== undefined ? app.context.lookup(rule.context) : app.settings.get<unknown>(rule.setting ?? '');
  return (args) => {
    const value = read();
    if (rule.arg !== undefined) return (args as Record<string, unknown> | undefined)?.[rule.arg] === value;
    return 'value' in rule ? value === rule.value : value === true;
  };
}

/** The command a declaration stands for, run the owner's way. */
export function declaredCommand(owner: ContributionOwner, declared: DeclaredCommand): Command {
  const { checked, ...fields } = declared;
  const command: Command = { ...fields, run: owner.run(declared) };
  if (checked) command.checked = checkedBy(checked, owner.app);
  return command;
}

/** Registers a plugin's command unless its id is taken; a refusal is the command's problem. */
export function registerOwn(owner: ContributionOwner, command: Command): Disposable | null {
  try {
    if (owner.app.commands.has(command.id)) throw new Error(`Command already registered: ${command.id}`);
    const registered = owner.app.commands.register(command);
    owner.owned.add(command.id);
    return registered;
  } catch (error) {
    owner.warn('command', { command: command.id, detail: messageOf(error) });
    return null;
  }
}

export const commandsPoint: ContributionPoint<'commands'> = {
  key: 'commands',
  part: 'commands',
  apply(owner, commands, add) {
    const { app } = owner;
    if (owner.kind === 'feature') {
      for (const command of commands) {
        add(app.commands.declare(declaredCommand(owner, command)));
        owner.owned.add(command.id);
      }
      return;
    }
    const claims = owner.keyClaims;
    for (const declared of commands) {
      const { keys, claimed } = claims ? claims.accept(declared) : { keys: declared.keys ?? [], claimed: [] };
      const command = declaredCommand(owner, { ...declared, keys });
      if (keys.length === 0) delete command.keys;
      if (command.category === undefined && owner.category !== undefined) command.category = owner.category;
      if (owner.source !== undefined) command.source = owner.source;
      const handle = registerOwn(owner, command);
      if (!handle) continue;
      add(handle);
      claims?.claim(claimed, declared.id);
    }
  },
};

/** Each command with the "keybindings" that name it added to its own keys. */
export function withKeybindings(contributes: Contributions): DeclaredCommand[] {
  const extra = new Map<string, KeyEntry[]>();
  for (const { command, ...binding } of contributes.keybindings ?? [])
    extra.set(command, [...(extra.get(command) ?? []), binding]);
  return (contributes.commands ?? []).map((command) => {
    const keys = [...(command.keys ?? []), ...(extra.get(command.id) ?? [])];
    return keys.length > 0 ? { ...command, keys } : command;
  });
}
