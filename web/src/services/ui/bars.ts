// Status-bar items, toolbar items, overlays and the context-menu request.
import type { ReactNode } from 'react';
import { Observable, toDisposable, type Disposable } from '../../base/events';
import { StandInScope } from './stand-in-scope';

export interface StatusBarItem {
  id: string;
  align: 'left' | 'right';
  order: number;
  render(): ReactNode;
}

export class StatusBarService {
  readonly items = new Observable<readonly StatusBarItem[]>([]);

  add(item: StatusBarItem): Disposable {
    this.items.update((list) => [...list.filter((i) => i.id !== item.id), item].sort((a, b) => a.order - b.order));
    return toDisposable(() => {
      if (this.items.get().includes(item)) this.items.update((list) => list.filter((i) => i !== item));
    });
  }
}

export interface ToolbarItem {
  group: string;
  order: number;
  command: string;
  args?: unknown;
  /** A UI text key, or the command's title when missing. */
  label?: string;
  icon?: ReactNode;
}

function compareItems(a: ToolbarItem, b: ToolbarItem): number {
  return a.group < b.group ? -1 : a.group > b.group ? 1 : a.order - b.order;
}

/** Items standing in for a feature not loaded yet and the feature's own are the same button. */
function sameButton(a: ToolbarItem, b: ToolbarItem): boolean {
  return (
    a.command === b.command &&
    a.group === b.group &&
    a.order === b.order &&
    a.label === b.label &&
    JSON.stringify(a.args) === JSON.stringify(b.args)
  );
}

export class ToolbarService {
  readonly items = new Observable<readonly ToolbarItem[]>([]);
  /** Items standing in for a feature not loaded yet. */
  private readonly standIns = new Set<ToolbarItem>();
  private readonly standingIn = new StandInScope();

  add(...items: ToolbarItem[]): Disposable {
    this.items.update((current) => {
      const list = [...current];
      for (const item of items) {
        if (this.standingIn.active) this.standIns.add(item);
        else {
          // A feature's own item takes the place of the one that stood in for it, ties and all.
          const standIn = [...this.standIns].find((other) => sameButton(other, item));
          if (standIn) {
            this.standIns.delete(standIn);
            list[list.indexOf(standIn)] = item;
            continue;
          }
        }
        list.push(item);
      }
      return list.sort(compareItems);
    });
    return toDisposable(() => {
      for (const item of items) this.standIns.delete(item);
      if (items.some((item) => this.items.get().includes(item))) {
        this.items.update((list) => list.filter((i) => !items.includes(i)));
      }
    });
  }

  /**
   * Runs `add` calls whose items stand for a feature not loaded yet: when the feature adds the
   * same item, its own takes the stand-in's place.
   */
  standIn<T>(work: () => T): T {
    return this.standingIn.run(work);
  }
}

export interface Overlay {
  id: string;
  render(): ReactNode;
}

export class OverlayService {
  readonly items = new Observable<readonly Overlay[]>([]);

  show(overlay: Overlay): Disposable {
    this.items.update((list) => [...list.filter((o) => o.id !== overlay.id), overlay]);
    return toDisposable(() => {
      if (this.items.get().includes(overlay)) this.hide(overlay.id);
    });
  }

  hide(id: string): void {
    if (this.isShown(id)) this.items.update((list) => list.filter((o) => o.id !== id));
  }

  isShown(id: string): boolean {
    return this.items.get().some((o) => o.id === id);
  }
}

export interface ContextMenuRequest {
  menuId: string;
  x: number;
  y: number;
  anchor?: Element;
}

/** What a menu waits for before it opens (the code of a feature that adds to it), or null. */
export type ContextMenuGate = (menuId: string) => Promise<unknown> | null;

export class ContextMenuService {
  readonly current = new Observable<ContextMenuRequest | null>(null);
  private readonly gates: ContextMenuGate[] = [];
  /** Counts requests, so a menu that waited does not open after a later request or a close. */
  private requests = 0;

  show(menuId: string, x: number, y: number, anchor?: Element): void {
    const request = ++this.requests;
    const open = () => {
      if (request === this.requests) this.current.set(anchor ? { menuId, x, y, anchor } : { menuId, x, y });
    };
    const waits = this.gates.map((gate) => gate(menuId)).filter((wait) => wait !== null);
    if (waits.length === 0) open();
    else void Promise.allSettled(waits).then(open);
  }

  close(): void {
    this.requests++;
    this.current.set(null);
  }

  addGate(gate: ContextMenuGate): Disposable {
    this.gates.push(gate);
    return toDisposable(() => {
      const at = this.gates.indexOf(gate);
      if (at >= 0) this.gates.splice(at, 1);
    });
  }
}
