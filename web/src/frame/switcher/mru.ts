// The most-recently-used document list and the Ctrl-Tab switcher built on it.
import { Observable } from '../../base/events';

export class MruList {
  private ids: string[] = [];

  touch(id: string): void {
    const at = this.ids.indexOf(id);
    if (at === 0) return;
    if (at > 0) this.ids.splice(at, 1);
    this.ids.unshift(id);
  }

  remove(id: string): void {
    const at = this.ids.indexOf(id);
    if (at >= 0) this.ids.splice(at, 1);
  }

  /** The ids of `ids` in MRU order, then the others in their given order. */
  order(ids: readonly string[]): string[] {
    const present = new Set(ids);
    const known = this.ids.filter((id) => present.has(id));
    const seen = new Set(known);
    return [...known, ...ids.filter((id) => !seen.has(id))];
  }

  snapshot(): string[] {
    return [...this.ids];
  }

  restore(ids: readonly string[]): void {
    this.ids = [...ids];
  }
}

export interface HeldModifiers {
  ctrl: boolean;
  alt: boolean;
  meta: boolean;
}

export interface SwitcherOpen {
  ids: string[];
  index: number;
}

/** What the switcher needs of the documents. */
export interface SwitcherDocs {
  ids(): string[];
  activeId(): string | null;
  exists(id: string): boolean;
  activate(id: string): void;
}

export interface SwitcherHost {
  showOverlay(): void;
  hideOverlay(): void;
}

const HOLD_WINDOW_MS = 1000;
const MODIFIER_KEYS = new Set(['Control', 'Alt', 'Meta', 'Shift', 'AltGraph', 'OS', 'Super', 'Hyper', 'CapsLock']);

type KeyLike = Pick<KeyboardEvent, 'key' | 'shiftKey' | 'ctrlKey' | 'altKey' | 'metaKey'>;

export class DocSwitcher {
  readonly mru = new MruList();
  readonly state = new Observable<SwitcherOpen | null>(null);
  held: HeldModifiers | null = null;
  lastKeydown: { mods: HeldModifiers; time: number } | null = null;
  private lastActive: string | null = null;

  constructor(
    private readonly docs: SwitcherDocs,
    private readonly host: SwitcherHost,
    private readonly now: () => number = () => Date.now(),
  ) {
    for (const id of docs.ids()) this.mru.touch(id);
    this.followActive();
  }

  get isOpen(): boolean {
    return this.state.get() !== null;
  }

  /** Called whenever the active document may have changed. */
  followActive(): void {
    const id = this.docs.activeId();
    if (id !== null && id !== this.lastActive) this.mru.touch(id);
    this.lastActive = id;
  }

  documentClosed(id: string): void {
    this.mru.remove(id);
    const open = this.state.get();
    if (!open) return;
    const ids = open.ids.filter((x) => x !== id);
    if (ids.length < 2) {
      this.close();
      return;
    }
    this.state.set({ ids, index: Math.min(open.index, ids.length - 1) });
  }

  noteKeydown(event: KeyLike): void {
    this.lastKeydown = { mods: { ctrl: event.ctrlKey, alt: event.altKey, meta: event.metaKey }, time: this.now() };
  }

  step(direction: 1 | -1, source: string): void {
    const open = this.state.get();
    if (open) {
      const n = open.ids.length;
      this.state.set({ ids: open.ids, index: (open.index + direction + n) % n });
      return;
    }
    const active = this.docs.activeId();
    if (active !== null) this.mru.touch(active);
    const ids = this.mru.order(this.docs.ids());
    if (ids.length < 2) return;
    this.held = null;
    const last = this.lastKeydown;
    if (source === 'key' && last && this.now() - last.time < HOLD_WINDOW_MS) {
      if (last.mods.ctrl || last.mods.alt || last.mods.meta) this.held = { ...last.mods };
    }
    this.state.set({ ids, index: direction === 1 ? 1 : ids.length - 1 });
    this.host.showOverlay();
  }

  select(index: number): void {
    const open = this.state.get();
    if (open && index >= 0 && index < open.ids.length) this.state.set({ ids: open.ids, index });
  }

  commit(): void {
    const open = this.state.get();
    this.close();
    if (open) {
      const id = open.ids[open.index];
      if (id !== undefined && this.docs.exists(id)) this.docs.activate(id);
    }
  }

  close(): void {
    if (!this.state.get()) return;
    this.state.set(null);
    this.held = null;
    this.host.hideOverlay();
  }

  /** A keydown while the switcher is open; true when it was consumed. */
  handleKeydown(event: KeyLike): boolean {
    if (!this.isOpen) return false;
    if (MODIFIER_KEYS.has(event.key)) return false;
    switch (event.key) {
      case 'Tab':
        this.step(event.shiftKey ? -1 : 1, 'key');
        return true;
      case 'ArrowDown':
        this.step(1, 'key');
        return true;
      case 'ArrowUp':
        this.step(-1, 'key');
        return true;
      case 'Enter':
        this.commit();
        return true;
      case 'Escape':
        this.close();
        return true;
      default:
        this.close();
        return true;
    }
  }

  /** A keyup while open: commits once none of the held modifiers is pressed any more. */
  handleKeyup(event: KeyLike): void {
    if (!this.isOpen || !this.held) return;
    const released = event.key;
    const stillCtrl = this.held.ctrl && event.ctrlKey && released !== 'Control';
    const stillAlt = this.held.alt && event.altKey && released !== 'Alt';
    const stillMeta = this.held.meta && event.metaKey && released !== 'Meta';
    if (!stillCtrl && !stillAlt && !stillMeta) this.commit();
  }

  /** Runs fn, then restores the MRU order from before and re-reads the active document. */
  withMruPreserved<T>(fn: () => T): T {
    const snapshot = this.mru.snapshot();
    try {
      return fn();
    } finally {
      this.mru.restore(snapshot);
      this.lastActive = this.docs.activeId();
    }
  }
}
