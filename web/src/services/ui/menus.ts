import { Emitter, toDisposable, type Disposable } from '../../base/events';
import { StandInScope } from './stand-in-scope';

export interface MenuItem {
  command?: string;
  submenu?: string;
  label?: string;
  literal?: boolean;
  group?: string;
  order?: number;
  when?: string;
  args?: unknown;
  checked?: boolean;
  keyLabel?: string;
}

export type MenuProvider = () => MenuItem[];

export interface MenuInfo {
  id: string;
  label: string;
}

export type ResolvedMenuEntry =
  | {
      type: 'command';
      command: string;
      args: unknown;
      label: string;
      enabled: boolean;
      checked: boolean;
      keyLabel?: string;
    }
  | { type: 'submenu'; id: string; label: string; items: ResolvedMenuEntry[] }
  | { type: 'separator' };

/** What the caller (the frame) supplies to resolve menus. */
export interface MenuResolveContext {
  when(clause: string | undefined): boolean;
  label(keyOrText: string): string;
  commandTitle(id: string): string | undefined;
  isEnabled(id: string): boolean;
  isChecked(id: string, args: unknown): boolean;
  keyLabel(id: string): string | undefined;
}

export const TOP_MENUS: readonly MenuInfo[] = [
  { id: 'file', label: 'common:menu.file' },
  { id: 'edit', label: 'common:menu.edit' },
  { id: 'search', label: 'common:menu.search' },
  { id: 'view', label: 'common:menu.view' },
  { id: 'encoding', label: 'common:menu.encoding' },
  { id: 'language', label: 'common:menu.language' },
  { id: 'settings', label: 'common:menu.settings' },
  { id: 'tools', label: 'common:menu.tools' },
  { id: 'macro', label: 'common:menu.macro' },
  { id: 'run', label: 'common:menu.run' },
  { id: 'plugins', label: 'common:menu.plugins' },
  { id: 'window', label: 'common:menu.window' },
  { id: 'help', label: 'common:menu.help' },
];

const DEFAULT_GROUP = '5_default';
const MAX_DEPTH = 8;

function compareText(a: string, b: string): number {
  return a < b ? -1 : a > b ? 1 : 0;
}

function standInSlot(menuId: string, item: MenuItem): string {
  return `${menuId}\n${item.command ?? ''}\n${item.submenu ?? ''}`;
}

function sameItem(a: MenuItem, b: MenuItem): boolean {
  return JSON.stringify(a) === JSON.stringify(b);
}

export class MenuRegistry {
  private readonly items = new Map<string, MenuItem[]>();
  private readonly providers = new Map<string, MenuProvider[]>();
  private readonly submenus = new Map<string, MenuInfo>();
  private readonly changed = new Emitter<void>();
  readonly onDidChange = this.changed.event;
  /** Items standing in for a feature not loaded yet, by menu and command or submenu. */
  private readonly standIns = new Map<string, MenuItem[]>();
  private readonly standingIn = new StandInScope();

  add(menuId: string, ...items: MenuItem[]): Disposable {
    const list = this.items.get(menuId) ?? [];
    for (const item of items) {
      const slot = standInSlot(menuId, item);
      if (this.standingIn.active) {
        this.standIns.set(slot, [...(this.standIns.get(slot) ?? []), item]);
        list.push(item);
        continue;
      }
      // A feature's own item takes the place of the one that stood in for it, ties and all.
      const waiting = this.standIns.get(slot);
      const standIn = waiting?.find((other) => sameItem(other, item));
      const at = standIn ? list.indexOf(standIn) : -1;
      if (at < 0) list.push(item);
      else {
        list[at] = item;
        this.forgetStandIn(slot, standIn!);
      }
    }
    this.items.set(menuId, list);
    this.changed.fire();
    return toDisposable(() => {
      for (const item of items) this.forgetStandIn(standInSlot(menuId, item), item);
      const current = this.items.get(menuId);
      if (!current) return;
      const kept = current.filter((item) => !items.includes(item));
      if (kept.length === current.length) return;
      this.items.set(menuId, kept);
      this.changed.fire();
    });
  }

  private forgetStandIn(slot: string, item: MenuItem): void {
    const waiting = this.standIns.get(slot)?.filter((other) => other !== item);
    if (waiting?.length) this.standIns.set(slot, waiting);
    else this.standIns.delete(slot);
  }

  /**
   * Runs `add` calls whose items stand for a feature not loaded yet: when the feature adds the
   * same item, its own takes the stand-in's place.
   */
  standIn<T>(work: () => T): T {
    return this.standingIn.run(work);
  }

  addSubmenu(id: string, label: string, item: MenuItem = {}, parentId?: string): Disposable {
    const info = { id, label };
    this.submenus.set(id, info);
    const parent = parentId ?? id.slice(0, Math.max(0, id.lastIndexOf('/')));
    const added = this.add(parent, { ...item, submenu: id, label });
    return toDisposable(() => {
      if (this.submenus.get(id) === info) this.submenus.delete(id);
      added.dispose();
    });
  }

  addProvider(menuId: string, provider: MenuProvider): Disposable {
    const list = this.providers.get(menuId) ?? [];
    list.push(provider);
    this.providers.set(menuId, list);
    this.changed.fire();
    return toDisposable(() => {
      const current = this.providers.get(menuId);
      const at = current?.indexOf(provider) ?? -1;
      if (at < 0) return;
      current!.splice(at, 1);
      this.changed.fire();
    });
  }

  invalidate(): void {
    this.changed.fire();
  }

  getMenu(id: string): MenuInfo | undefined {
    return TOP_MENUS.find((m) => m.id === id) ?? this.submenus.get(id);
  }

  resolve(menuId: string, context: MenuResolveContext, depth = 0): ResolvedMenuEntry[] {
    if (depth > MAX_DEPTH) return [];
    const items = [...(this.items.get(menuId) ?? [])];
    for (const provider of this.providers.get(menuId) ?? []) {
      try {
        items.push(...provider());
      } catch (error) {
        console.error(`[vantorel] menu provider for ${menuId} failed`, error);
      }
    }

    const groups = new Map<string, MenuItem[]>();
    for (const item of items) {
      if (!context.when(item.when)) continue;
      const group = item.group ?? DEFAULT_GROUP;
      const list = groups.get(group);
      if (list) list.push(item);
      else groups.set(group, [item]);
    }

    const result: ResolvedMenuEntry[] = [];
    for (const name of [...groups.keys()].sort(compareText)) {
      // Array sort is stable, so equal orders keep their registration order.
      const sorted = groups.get(name)!.sort((a, b) => (a.order ?? 0) - (b.order ?? 0));
      const entries: ResolvedMenuEntry[] = [];
      for (const item of sorted) {
        const entry = this.resolveItem(item, context, depth);
        if (entry) entries.push(entry);
      }
      if (entries.length === 0) continue;
      if (result.length > 0) result.push({ type: 'separator' });
      result.push(...entries);
    }
    return result;
  }

  private resolveItem(item: MenuItem, context: MenuResolveContext, depth: number): ResolvedMenuEntry | undefined {
    if (item.submenu !== undefined) {
      const children = this.resolve(item.submenu, context, depth + 1);
      if (children.length === 0) return undefined;
      const label = item.label ?? this.submenus.get(item.submenu)?.label ?? item.submenu;
      return { type: 'submenu', id: item.submenu, label: context.label(label), items: children };
    }
    if (item.command === undefined) return undefined;
    const id = item.command;
    const label =
      item.label !== undefined
        ? item.literal
          ? item.label
          : context.label(item.label)
        : (context.commandTitle(id) ?? id);
    const entry: ResolvedMenuEntry = {
      type: 'command',
      command: id,
      args: item.args,
      label,
      enabled: context.isEnabled(id),
      checked: item.checked ?? context.isChecked(id, item.args),
    };
    const keyLabel = item.keyLabel ?? (item.args === undefined ? context.keyLabel(id) : undefined);
    if (keyLabel) entry.keyLabel = keyLabel;
    return entry;
  }
}
