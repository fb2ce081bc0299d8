// What the palette remembers from boot on: its code loads once start-up is done, but its file
// list must still start with the documents used most recently. The switches made before it came
// are kept for it and heard in order as it arrives.
import type { App } from '../../services/app';
import { featureEvents } from '../../services/contributions/registry';

/** The setting holding the commands run last from the palette. */
export const RECENT_SETTING = 'palette.recent';

export class RecentDocuments {
  private ids: string[] = [];

  constructor(app: App) {
    const seed = app.docs.active();
    if (seed) this.ids.push(seed.id);
    const events = featureEvents(app, 'palette');
    events.on('activeEditorChanged', (doc) => {
      if (doc) this.ids = [doc.id, ...this.ids.filter((id) => id !== doc.id)];
    });
    events.on('documentClosed', (doc) => {
      this.ids = this.ids.filter((id) => id !== doc.id);
    });
  }

  /** Document ids, most recently active first. */
  get order(): readonly string[] {
    return this.ids;
  }
}
