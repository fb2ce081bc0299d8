// The one rule by which a plugin runs an editor command, from its code or from a declarative
// action: its own commands always, another plugin's never, and a built-in one only from the
// allow table and with the permission the table names.
import type { App } from '../../../services/app';
import { builtinCommandPermission } from '../../../base/plugin-manifest/builtin-commands';
import type { PermissionName } from '../../../base/plugin-manifest/permissions';
import type { PluginRecord } from './record';
import { RpcError } from './worker-port';

/** A copy that can cross to a worker; undefined for what cannot be copied (a function, say). */
export function cloneOrUndefined(value: unknown): unknown {
  try {
    return structuredClone(value);
  } catch {
    return undefined;
  }
}

const hostError = (key: string, command: string) => ({ key: `plugins:hostError.${key}`, vars: { command } });

/**
 * Runs command `id` for the plugin with copied arguments and answers a copy of its result.
 * `refuse` reports a permission the plugin lacks and gives the error to throw.
 */
export async function executeForPlugin(
  app: Pick<App, 'commands'>,
  record: PluginRecord,
  id: string,
  args: unknown,
  refuse: (record: PluginRecord, permission: PermissionName) => Error,
): Promise<unknown> {
  const command = app.commands.get(id);
  if (!command) throw new RpcError(`unknown command "${id}"`, 'invalid', hostError('unknownCommand', id));
  const own = `plugin:${record.manifest?.id ?? record.id}`;
  if (command.source !== own) {
    if (command.source?.startsWith('plugin:')) {
      throw new RpcError(
        `plugins cannot run another plugin's command "${id}"`,
        'forbidden',
        hostError('otherPluginCommand', id),
      );
    }
    const needed = builtinCommandPermission(id);
    if (needed === null)
      throw new RpcError(`plugins cannot run "${id}"`, 'forbidden', hostError('forbiddenCommand', id));
    if (!record.permissions.has(needed)) throw refuse(record, needed);
  }
  return cloneOrUndefined(await app.commands.execute(id, cloneOrUndefined(args), 'plugin'));
}
