// Quick-open sources: features that add rows to quick open (the workspace's files, for one).
// The palette reads the registry and listens for change notices.
import { Emitter, toDisposable, type Disposable } from '../../base/events';

export interface QuickOpenAction {
  type: 'source';
  source: string;
  value: unknown;
}

export interface QuickOpenItem {
  key: string;
  kind: string;
  group?: string;
  label: string;
  labelMatches?: number[];
  description?: string;
  descriptionMatches?: number[];
  action: QuickOpenAction;
  completion?: string;
}

export interface QuickOpenQueryOptions {
  limit: number;
  /** Whether the palette already lists this path (an open document or a recent file). */
  isListed(path: string): boolean;
}

export interface QuickOpenSource {
  id: string;
  onOpen?(): void;
  items(query: string, options: QuickOpenQueryOptions): QuickOpenItem[];
  accept(value: unknown): unknown;
}

export class QuickOpenRegistry {
  private readonly sources: QuickOpenSource[] = [];
  private readonly changed = new Emitter<void>();
  /** Fired when a source is added or removed, or its items changed. */
  readonly onDidChange = this.changed.event;

  /** Adds a source, or replaces the one with the same id in its place. */
  register(source: QuickOpenSource): Disposable {
    const at = this.sources.findIndex((s) => s.id === source.id);
    if (at >= 0) this.sources[at] = source;
    else this.sources.push(source);
    this.changed.fire();
    return toDisposable(() => {
      const i = this.sources.indexOf(source);
      if (i < 0) return;
      this.sources.splice(i, 1);
      this.changed.fire();
    });
  }

  get(id: string): QuickOpenSource | undefined {
    return this.sources.find((s) => s.id === id);
  }

  /** In registration order. */
  all(): readonly QuickOpenSource[] {
    return [...this.sources];
  }

  notify(): void {
    this.changed.fire();
  }

  /** Runs the source named by an item's action. */
  accept(action: QuickOpenAction): unknown {
    return this.get(action.source)?.accept(action.value);
  }
}

export interface HasQuickOpen {
  readonly quickOpen: QuickOpenRegistry;
}

export function registerQuickOpenSource(app: HasQuickOpen, source: QuickOpenSource): Disposable {
  return app.quickOpen.register(source);
}

export function notifyQuickOpenSources(app: HasQuickOpen): void {
  app.quickOpen.notify();
}
