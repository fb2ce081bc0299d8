// What the palette remembers from boot on: its code loads on first open, but its file list must
// still start with the documents used most recently.
import type { App } from '../../services/app';

/** The setting holding the commands run last from the palette. */
export const RECENT_SETTING = 'palette.recent';

export class RecentDocuments {
  private ids: string[] = [];

  constructor(app: App) {
    const seed = app.docs.active();
    if (seed) this.ids.push(seed.id);
    app.docs.onDidChangeActive((doc) => {
      if (doc) this.ids = [doc.id, ...this.ids.filter((id) => id !== doc.id)];
    });
    app.docs.onDidClose((doc) => {
      this.ids = this.ids.filter((id) => id !== doc.id);
    });
  }

  /** Document ids, most recently active first. */
  get order(): readonly string[] {
    return this.ids;
  }
}
