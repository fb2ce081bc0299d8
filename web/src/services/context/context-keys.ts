import { Emitter } from '../../base/events';
import type { ContextLookup } from './when';

/** The context-key store that when-clauses read. A function value is a computed key. */
export class ContextKeyService {
  private readonly values = new Map<string, unknown>();
  private readonly changed = new Emitter<string>();
  readonly onDidChange = this.changed.event;

  set(key: string, value: unknown): void {
    if (this.values.has(key) && this.values.get(key) === value) return;
    if (!this.values.has(key) && value === undefined) return;
    this.values.set(key, value);
    this.changed.fire(key);
  }

  get(key: string): unknown {
    const value = this.values.get(key);
    return typeof value === 'function' ? (value as () => unknown)() : value;
  }

  readonly lookup: ContextLookup = (key) => this.get(key);
}
