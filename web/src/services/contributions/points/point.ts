// What every contribution point shares: who contributes (a built-in feature, declared before its
// code, or a plugin, from its manifest) and how a part is applied and removed again.
import type { ReactNode } from 'react';
import type { Disposable } from '../../../base/events';
import type { App } from '../../app';
import type { Command, KeyEntry } from '../../commands/commands';
import type { Contributions, DeclaredCommand } from '../declaration';

/** Who contributes, and what the points need of it. */
export interface ContributionOwner {
  readonly app: App;
  /**
   * A feature's declarations stand in until its code takes their places; a plugin's are its own
   * for good and never take what is registered already (its claim is dropped with a warning).
   */
  readonly kind: 'feature' | 'plugin';
  /** Reports a problem of one part under a text key of the plugins' namespace ("problem.<key>"). */
  warn(key: string, vars: Record<string, string>): void;
  /** How one of its commands runs: a feature's loads its code first, a plugin's runs its action or code. */
  run(command: DeclaredCommand): Command['run'];
  /** Loads a declared feature's code; a plugin has none to load. */
  activate?(): Promise<void>;
  /** A plugin's panel view; a feature's panel shows what its code registers under the panel's id. */
  renderView?(viewId: string): ReactNode;
  /** Reads one of a plugin's files. */
  readText?(path: string): Promise<string>;
  /** A plugin text translated now, for texts the App does not translate itself. */
  text?(text: string): string;
  /** True once its contributions are removed: parts still reading files stop. */
  gone(): boolean;
  /** What keys a plugin's commands may have; a feature's keys are the product's own. */
  readonly keyClaims?: KeyClaimer;
  /** The commands it did register: its menus and buttons name only these. */
  readonly owned: Set<string>;
  /** The setting keys it did get a default for. */
  readonly ownedSettings: Set<string>;
  /** A feature's folder, where its English texts are. */
  readonly folder?: string;
  /** A plugin's own ids are scoped under its id (its themes); empty for a feature. */
  readonly scope: string;
  /** The category of its commands when they name none, and what registered them ("plugin:<id>"). */
  readonly category?: string;
  readonly source?: string;
}

/** Decides which keys a command may have, and records the keys it took. */
export interface KeyClaimer {
  accept(command: DeclaredCommand): { keys: KeyEntry[]; claimed: string[] };
  claim(keys: string[], command: string): void;
}

/** One kind of contribution and its apply; its schema (for a feature's contributes.json) is beside it, in `schema.ts`. */
export interface ContributionPoint<K extends keyof Contributions> {
  readonly key: K;
  /** What a problem with this part calls it. */
  readonly part: string;
  /**
   * Registers the part, handing each registration to `add` as it is made: disposing what was added
   * removes it again, and what is added once the owner's contributions are gone is removed at once.
   */
  apply(
    owner: ContributionOwner,
    value: NonNullable<Contributions[K]>,
    add: (item: Disposable) => void,
  ): void | Promise<void>;
}

/** Handles collected as a part registers, removed in reverse order. */
export class Registrations implements Disposable {
  private readonly items: Disposable[] = [];
  disposed = false;

  add(item: Disposable): void {
    if (this.disposed) item.dispose();
    else this.items.push(item);
  }

  dispose(): void {
    if (this.disposed) return;
    this.disposed = true;
    for (const item of this.items.splice(0).reverse()) {
      try {
        item.dispose();
      } catch (error) {
        console.error('[vantorel] removing a contribution failed', error);
      }
    }
  }
}

export const messageOf = (error: unknown) => (error instanceof Error ? error.message : String(error));
