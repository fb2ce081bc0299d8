// Realises native application menu models with as little rebuilding as possible: menu updates
// are serialised, only the latest pending model is realised, state-only changes touch just the
// changed items, and a top menu whose shape changed is replaced in place.

export type MenuModelEntry =
  | { kind: 'command'; id: string; label: string; enabled: boolean; accelerator?: string; checked?: boolean }
  | { kind: 'submenu'; label: string; items: MenuModelEntry[]; role?: string }
  | { kind: 'separator' }
  | { kind: 'predefined'; item: string; label?: string };

export interface MenuModel {
  items: MenuModelEntry[];
}

/** An opaque native object (item, submenu or bar). */
export type NativeObject = { readonly __native?: true } | object;

/** The platform's menu interface, as the realiser uses it. */
export interface NativeMenuHost {
  commandItem(spec: {
    id: string;
    text: string;
    enabled: boolean;
    accelerator?: string;
    checkable: boolean;
    checked: boolean;
    action: () => void;
  }): Promise<NativeObject>;
  predefinedItem(item: string, text?: string): Promise<NativeObject>;
  submenu(text: string, items: NativeObject[]): Promise<NativeObject>;
  menuBar(items: NativeObject[]): Promise<NativeObject>;
  setApplicationMenu(bar: NativeObject): Promise<void>;
  setWindowMenu(submenu: NativeObject): Promise<void>;
  setHelpMenu(submenu: NativeObject): Promise<void>;
  insert(bar: NativeObject, item: NativeObject, position: number): Promise<void>;
  remove(bar: NativeObject, item: NativeObject): Promise<void>;
  setEnabled(item: NativeObject, enabled: boolean): Promise<void>;
  setChecked(item: NativeObject, checked: boolean): Promise<void>;
  close(object: NativeObject): Promise<void>;
}

const PREDEFINED: Record<string, string> = {
  copy: 'Copy',
  cut: 'Cut',
  paste: 'Paste',
  selectAll: 'SelectAll',
  undo: 'Undo',
  redo: 'Redo',
  hide: 'Hide',
  hideOthers: 'HideOthers',
  showAll: 'ShowAll',
  services: 'Services',
  minimize: 'Minimize',
  zoom: 'Maximize',
  fullscreen: 'Fullscreen',
  closeWindow: 'CloseWindow',
  about: 'About',
};

interface ItemHandle {
  native: NativeObject;
  enabled: boolean;
  checked: boolean | undefined;
  checkable: boolean;
}

interface RealisedTop {
  shape: string;
  entry: NativeObject;
  handles: ItemHandle[];
  resources: NativeObject[];
  windowMenu: NativeObject | null;
  helpMenu: NativeObject | null;
}

interface Realised {
  bar: NativeObject;
  tops: RealisedTop[];
}

/** A top entry's JSON with `enabled` left out and every present `checked` replaced by "checkable". */
export function menuShape(entry: MenuModelEntry): string {
  return JSON.stringify(entry, (key, value) => {
    if (key === 'enabled') return undefined;
    if (key === 'checked') return 'checkable';
    return value;
  });
}

function commandItems(entry: MenuModelEntry, out: Array<Extract<MenuModelEntry, { kind: 'command' }>> = []) {
  if (entry.kind === 'command') out.push(entry);
  else if (entry.kind === 'submenu') for (const child of entry.items) commandItems(child, out);
  return out;
}

export class NativeMenuRealiser {
  private readonly listeners = new Set<(id: string) => void>();
  private queue: Promise<void> = Promise.resolve();
  private pending: MenuModel | null = null;
  private realised: Realised | null = null;
  private generation = 0;

  constructor(private readonly host: NativeMenuHost) {}

  setAppMenu(model: MenuModel): Promise<void> {
    this.pending = model;
    this.queue = this.queue
      .then(() => this.flush())
      .catch((error: unknown) => console.error('[vantorel] native menu failed', error));
    return this.queue;
  }

  onMenuCommand(callback: (id: string) => void): () => void {
    this.listeners.add(callback);
    return () => {
      this.listeners.delete(callback);
    };
  }

  private async flush(): Promise<void> {
    const model = this.pending;
    this.pending = null;
    if (!model) return;
    const shapes = model.items.map(menuShape);
    const current = this.realised;
    if (
      !current ||
      current.tops.length !== model.items.length ||
      current.tops.every((top, i) => top.shape !== shapes[i])
    ) {
      await this.buildBar(model, shapes);
      return;
    }
    for (let i = 0; i < model.items.length; i++) {
      const top = current.tops[i]!;
      const entry = model.items[i]!;
      if (top.shape === shapes[i]) {
        await this.updateStates(top, entry);
        continue;
      }
      try {
        await this.replaceTop(current, i, entry, shapes[i]!);
      } catch (error) {
        console.warn('[vantorel] replacing a native menu failed; rebuilding the menu bar', error);
        await this.buildBar(model, shapes);
        return;
      }
    }
  }

  private async updateStates(top: RealisedTop, entry: MenuModelEntry): Promise<void> {
    const commands = commandItems(entry);
    for (let i = 0; i < commands.length; i++) {
      const handle = top.handles[i];
      if (!handle) continue;
      const command = commands[i]!;
      if (command.enabled !== handle.enabled) {
        await this.host.setEnabled(handle.native, command.enabled);
        handle.enabled = command.enabled;
      }
      if (command.checked !== undefined && handle.checkable && command.checked !== handle.checked) {
        await this.host.setChecked(handle.native, command.checked);
        handle.checked = command.checked;
      }
    }
  }

  private async buildTop(entry: MenuModelEntry, shape: string): Promise<RealisedTop> {
    const generation = this.generation++;
    const top: RealisedTop = { shape, entry: {}, handles: [], resources: [], windowMenu: null, helpMenu: null };
    let index = 0;
    const build = async (item: MenuModelEntry): Promise<NativeObject> => {
      let native: NativeObject;
      if (item.kind === 'separator') {
        native = await this.host.predefinedItem('Separator');
      } else if (item.kind === 'predefined') {
        const kind = PREDEFINED[item.item] ?? item.item;
        native =
          kind === 'About' || item.label === undefined
            ? await this.host.predefinedItem(kind)
            : await this.host.predefinedItem(kind, item.label.replace(/&/g, '&&'));
      } else if (item.kind === 'submenu') {
        const children: NativeObject[] = [];
        for (const child of item.items) children.push(await build(child));
        native = await this.host.submenu(item.label.replace(/&/g, '&&'), children);
        if (item.role === 'window') top.windowMenu = native;
        if (item.role === 'help') top.helpMenu = native;
      } else {
        const handle: ItemHandle = {
          native: {},
          enabled: item.enabled,
          checked: item.checked,
          checkable: item.checked !== undefined,
        };
        const modelId = item.id;
        const spec = {
          id: `vl${generation}.${index++}`,
          text: item.label.replace(/&/g, '&&'),
          enabled: item.enabled,
          checkable: handle.checkable,
          checked: item.checked ?? false,
          action: () => {
            if (handle.checkable) handle.checked = !handle.checked;
            this.emit(modelId);
          },
        };
        try {
          native = await this.host.commandItem(item.accelerator ? { ...spec, accelerator: item.accelerator } : spec);
        } catch (error) {
          if (!item.accelerator) throw error;
          console.warn(`[vantorel] accelerator "${item.accelerator}" rejected for ${modelId}`, error);
          native = await this.host.commandItem(spec);
        }
        handle.native = native;
        top.handles.push(handle);
      }
      top.resources.push(native);
      return native;
    };
    top.entry = await build(entry);
    return top;
  }

  private emit(id: string): void {
    for (const listener of [...this.listeners]) {
      try {
        listener(id);
      } catch (error) {
        console.error('[vantorel] menu listener failed', error);
      }
    }
  }

  private async applySpecial(top: RealisedTop): Promise<void> {
    if (top.windowMenu) await this.host.setWindowMenu(top.windowMenu).catch(() => undefined);
    if (top.helpMenu) await this.host.setHelpMenu(top.helpMenu).catch(() => undefined);
  }

  private async closeAll(objects: readonly NativeObject[]): Promise<void> {
    for (const object of objects) await this.host.close(object).catch(() => undefined);
  }

  private async buildBar(model: MenuModel, shapes: string[]): Promise<void> {
    const tops = await Promise.all(model.items.map((entry, i) => this.buildTop(entry, shapes[i]!)));
    const bar = await this.host.menuBar(tops.map((top) => top.entry));
    await this.host.setApplicationMenu(bar);
    for (const top of tops) await this.applySpecial(top);
    const previous = this.realised;
    this.realised = { bar, tops };
    if (previous) {
      await this.closeAll([previous.bar]);
      for (const top of previous.tops) await this.closeAll(top.resources);
    }
  }

  private async replaceTop(current: Realised, index: number, entry: MenuModelEntry, shape: string): Promise<void> {
    const old = current.tops[index]!;
    const fresh = await this.buildTop(entry, shape);
    try {
      await this.host.insert(current.bar, fresh.entry, index);
      await this.host.remove(current.bar, old.entry);
    } catch (error) {
      await this.closeAll(fresh.resources);
      throw error;
    }
    current.tops[index] = fresh;
    await this.applySpecial(fresh);
    await this.closeAll(old.resources);
  }
}
