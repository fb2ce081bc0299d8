// The host's side of the panel frames: each panel's delivery function while its frame is ready,
// and the updates waiting for it before that or while the panel is closed.
import { toDisposable, type Disposable } from '../../../base/events';

export const MAX_WAITING = 100;

export type Deliver = (message: unknown) => void;

interface PanelSlot {
  deliver: Deliver | null;
  waiting: unknown[];
}

export class PanelQueues {
  private readonly slots = new Map<string, PanelSlot>();

  private slot(pluginId: string, panelId: string): PanelSlot {
    const key = JSON.stringify([pluginId, panelId]);
    let slot = this.slots.get(key);
    if (!slot) {
      slot = { deliver: null, waiting: [] };
      this.slots.set(key, slot);
    }
    return slot;
  }

  /** Records the frame's delivery and hands it what waited, oldest first. */
  ready(pluginId: string, panelId: string, deliver: Deliver): Disposable {
    const slot = this.slot(pluginId, panelId);
    slot.deliver = deliver;
    for (const message of slot.waiting.splice(0)) deliver(message);
    return toDisposable(() => {
      if (slot.deliver === deliver) slot.deliver = null;
    });
  }

  /** Delivers at once to a ready frame; otherwise waits, the oldest dropped past the limit. */
  post(pluginId: string, panelId: string, message: unknown): void {
    const slot = this.slot(pluginId, panelId);
    if (slot.deliver) {
      slot.deliver(message);
      return;
    }
    slot.waiting.push(message);
    if (slot.waiting.length > MAX_WAITING) slot.waiting.splice(0, slot.waiting.length - MAX_WAITING);
  }

  /** Forgets what a plugin's panels were waiting for (the plugin was unloaded). */
  forget(pluginId: string): void {
    for (const key of [...this.slots.keys()]) {
      if ((JSON.parse(key) as string[])[0] === pluginId) this.slots.delete(key);
    }
  }
}
