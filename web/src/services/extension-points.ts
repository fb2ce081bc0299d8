// Typed extension points between features. A key declares its type once, here in the service
// container; one feature provides the service (or adds contributions) and others consume it through
// the App, so no feature imports another feature's module.
import { Emitter, toDisposable, type Disposable, type Event } from '../base/events';

/** A service that one feature provides and others use. */
export interface ServiceKey<T> {
  readonly id: string;
  /** Carries the type only; never set. */
  readonly __service?: T;
}

/** A list that several features add to and others read. */
export interface ContributionKey<T> {
  readonly id: string;
  /** Carries the type only; never set. */
  readonly __item?: T;
}

export function serviceKey<T>(id: string): ServiceKey<T> {
  return { id };
}

export function contributionKey<T>(id: string): ContributionKey<T> {
  return { id };
}

/** Services that declared features provide once their code has loaded (the registry of declared features). */
export interface DeclaredServices {
  declares(id: string): boolean;
  /** Whether a declared feature that is switched on provides it. */
  offers(id: string): boolean;
  /** The service once its feature has loaded; rejects, saying why, when it cannot come. */
  wait<T>(key: ServiceKey<T>): Promise<T>;
}

/** The per-App table behind `App.provide`, `App.service` and `App.contribute`. */
export class ExtensionPoints {
  private readonly services = new Map<string, unknown>();
  private readonly lists = new Map<string, Array<{ item: unknown }>>();
  private readonly changed = new Emitter<string>();
  /** Fires with the key's id when a service is provided or withdrawn, or a contribution added or removed. */
  readonly onDidChange: Event<string> = this.changed.event;

  /** Provides the service for `key`; a second provider while the first is in place is a fault. */
  provide<T>(key: ServiceKey<T>, service: T): Disposable {
    if (this.services.has(key.id)) throw new Error(`service "${key.id}" is already provided`);
    this.services.set(key.id, service);
    this.changed.fire(key.id);
    return toDisposable(() => {
      if (this.services.get(key.id) !== service) return;
      this.services.delete(key.id);
      this.changed.fire(key.id);
    });
  }

  /** The service for `key`, or undefined while no feature provides it (its feature is off). */
  service<T>(key: ServiceKey<T>): T | undefined {
    return this.services.get(key.id) as T | undefined;
  }

  /** Adds one item to the list of `key`, in order of addition. */
  contribute<T>(key: ContributionKey<T>, item: T): Disposable {
    let list = this.lists.get(key.id);
    if (!list) {
      list = [];
      this.lists.set(key.id, list);
    }
    // Each addition is its own entry, so disposing removes exactly it even when items repeat.
    const entry = { item };
    list.push(entry);
    this.changed.fire(key.id);
    return toDisposable(() => {
      const current = this.lists.get(key.id);
      const at = current ? current.indexOf(entry) : -1;
      if (!current || at < 0) return;
      current.splice(at, 1);
      this.changed.fire(key.id);
    });
  }

  /** The items added for `key` so far, in order of addition. */
  contributions<T>(key: ContributionKey<T>): readonly T[] {
    return (this.lists.get(key.id) ?? []).map((entry) => entry.item as T);
  }
}
