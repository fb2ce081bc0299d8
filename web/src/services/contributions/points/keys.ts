// Key bindings of contributed commands. A built-in feature's keys are part of the product's key
// table; a plugin's key is dropped with a warning when no key press gives it, or when another
// command holds it.
import type { KeyEntry } from '../../commands/commands';
import { canonicalKey, plusJoinedKey, type KeyOs } from '../../keybindings/keys';
import type { DeclaredCommand } from '../declaration';
import type { ContributionOwner, KeyClaimer } from './point';

/** The key a binding has on this system: its platform field, else "key"; none when empty. */
function platformKey(binding: KeyEntry, os: string): string | undefined {
  const own = os === 'macos' ? binding.mac : os === 'windows' ? binding.win : binding.linux;
  const key = own ?? binding.key;
  return key === '' ? undefined : key;
}

function keyEntry(binding: KeyEntry): KeyEntry {
  const entry: KeyEntry = { key: binding.key };
  if (binding.mac !== undefined) entry.mac = binding.mac;
  if (binding.win !== undefined) entry.win = binding.win;
  if (binding.linux !== undefined) entry.linux = binding.linux;
  if (binding.when !== undefined) entry.when = binding.when;
  if (binding.args !== undefined) entry.args = binding.args;
  return entry;
}

/** The keys a plugin's commands may have: each bound key and the command holding it, looked up once. */
export class KeyClaims implements KeyClaimer {
  private bound: Map<string, string> | null = null;

  constructor(private readonly owner: ContributionOwner) {}

  private taken(): Map<string, string> {
    if (!this.bound) {
      // Resolving every binding is the costly part: only for a plugin that binds keys.
      this.bound = new Map();
      for (const binding of this.owner.app.keybindings.all())
        if (!this.bound.has(binding.key)) this.bound.set(binding.key, binding.command);
    }
    return this.bound;
  }

  /** The keys `command` may have, and what it claims once registered. */
  accept(command: DeclaredCommand): { keys: KeyEntry[]; claimed: string[] } {
    const { owner } = this;
    const os = owner.app.os;
    const keys: KeyEntry[] = [];
    const claimed: string[] = [];
    for (const binding of command.keys ?? []) {
      const raw = platformKey(binding, os);
      if (raw === undefined) continue;
      const key = canonicalKey(raw, os as KeyOs);
      if (key === null) {
        const dashed = plusJoinedKey(raw, os as KeyOs);
        if (dashed === null) owner.warn('badKey', { key: raw, command: command.id });
        else owner.warn('badKeySeparator', { key: raw, command: command.id, suggestion: dashed });
        continue;
      }
      const other = this.taken().get(key);
      if (other !== undefined && other !== command.id) {
        owner.warn('keyTaken', { key: raw, command: command.id, other });
        continue;
      }
      keys.push(keyEntry(binding));
      claimed.push(key);
    }
    return { keys, claimed };
  }

  claim(keys: string[], command: string): void {
    for (const key of keys) this.taken().set(key, command);
  }
}
