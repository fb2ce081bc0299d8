// Status-bar items, toolbar items, overlays and the context-menu request.
import type { ReactNode } from 'react';
import { Observable, toDisposable, type Disposable } from '../../base/events';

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

export class ToolbarService {
  readonly items = new Observable<readonly ToolbarItem[]>([]);

  add(...items: ToolbarItem[]): Disposable {
    this.items.update((list) =>
      [...list, ...items].sort((a, b) => (a.group < b.group ? -1 : a.group > b.group ? 1 : a.order - b.order)),
    );
    return toDisposable(() => {
      if (items.some((item) => this.items.get().includes(item))) {
        this.items.update((list) => list.filter((i) => !items.includes(i)));
      }
    });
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

export class ContextMenuService {
  readonly current = new Observable<ContextMenuRequest | null>(null);

  show(menuId: string, x: number, y: number, anchor?: Element): void {
    this.current.set(anchor ? { menuId, x, y, anchor } : { menuId, x, y });
  }

  close(): void {
    this.current.set(null);
  }
}
