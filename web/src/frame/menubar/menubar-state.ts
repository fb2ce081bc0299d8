// Which top menu of the in-window menu bar is open, and how it was opened.
import { Observable } from '../../base/events';

export interface MenuBarSnapshot {
  open: string | null;
  keyboard: boolean;
  first: boolean;
  revealed: boolean;
  seq: number;
}

const CLOSED: MenuBarSnapshot = { open: null, keyboard: false, first: false, revealed: false, seq: 0 };

export class MenuBarState {
  readonly state = new Observable<MenuBarSnapshot>(CLOSED);
  /** The pointer position last seen, to tell a real hover from a menu opening under a still pointer. */
  pointer: { x: number; y: number } | null = null;

  openWithMouse(id: string): void {
    const current = this.state.get();
    if (current.open === id) return;
    this.state.set({ ...current, open: id, keyboard: false, first: false });
  }

  openWithKeyboard(id: string, options: { first: boolean; reveal: boolean }): void {
    const current = this.state.get();
    this.state.set({
      open: id,
      keyboard: true,
      first: options.first,
      revealed: current.revealed || options.reveal,
      seq: current.seq + 1,
    });
  }

  close(): void {
    const current = this.state.get();
    if (current.open === null && !current.revealed) return;
    this.state.set({ ...CLOSED, seq: current.seq });
  }
}
