// The editor panel's state: open or not, the definition shown, the tab and the position. It lives
// in memory only, for as long as the program runs.
import { Observable } from '../../base/events';

export type UdlTab = 'folder' | 'keywords' | 'comment' | 'operators';

export interface UdlPanelState {
  open: boolean;
  selected: string | undefined;
  tab: UdlTab;
  /** Top-left corner; null until the panel was first placed. */
  pos: { x: number; y: number } | null;
}

export const PANEL_WIDTH = 680;
const DEFAULT_RIGHT = 40;
const DEFAULT_TOP = 64;
const MIN_VISIBLE_HEIGHT = 48;

/** Keeps the panel inside the window, with at least 48 pixels of it below its top. */
export function clampPanelPos(
  pos: { x: number; y: number },
  width: number,
  win: { width: number; height: number },
): { x: number; y: number } {
  return {
    x: Math.max(0, Math.min(pos.x, win.width - width)),
    y: Math.max(0, Math.min(pos.y, win.height - MIN_VISIBLE_HEIGHT)),
  };
}

export function defaultPanelPos(win: { width: number; height: number }): { x: number; y: number } {
  return clampPanelPos({ x: win.width - PANEL_WIDTH - DEFAULT_RIGHT, y: DEFAULT_TOP }, PANEL_WIDTH, win);
}

export class UdlPanel {
  readonly state = new Observable<UdlPanelState>({ open: false, selected: undefined, tab: 'folder', pos: null });
  /** Called after the panel closed, to give the focus back to the editor. */
  onClosed: () => void = () => undefined;

  isOpen(): boolean {
    return this.state.get().open;
  }

  selected(): string | undefined {
    return this.state.get().selected;
  }

  private set(changes: Partial<UdlPanelState>): void {
    this.state.set({ ...this.state.get(), ...changes });
  }

  show(name?: string): void {
    this.set({ open: true, ...(name !== undefined ? { selected: name } : {}) });
  }

  select(name: string | undefined): void {
    this.set({ selected: name });
  }

  setTab(tab: UdlTab): void {
    this.set({ tab });
  }

  setPos(pos: { x: number; y: number }): void {
    this.set({ pos });
  }

  toggle(): void {
    if (this.isOpen()) this.close();
    else this.show();
  }

  close(): void {
    if (!this.isOpen()) return;
    this.set({ open: false });
    this.onClosed();
  }
}
