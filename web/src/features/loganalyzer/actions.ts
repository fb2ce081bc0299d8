// The analyzer's actions shared by the commands, the menus, the panel and the suggestions.
import type { App } from '../../services/app';
import type { Document } from '../../services/documents/document';
import type { LogAnalyzerModel } from './model';
import { PANEL_ID, SUGGEST_CLOSED } from './documents';

const PANEL_HEIGHT = 420;

/** The analyzer's actions shared by the commands, the menus, the panel and the suggestions. */
export class LogAnalyzerActions {
  constructor(
    readonly app: App,
    readonly model: LogAnalyzerModel,
    private readonly suggestionClosed: (doc: Document) => void,
  ) {}

  /** Opens the panel, giving the bottom region room for the report. */
  openPanel(): void {
    const { panels } = this.app;
    panels.open(PANEL_ID);
    if (panels.regionOf(PANEL_ID) !== 'bottom') return;
    if (panels.layout.get().size.bottom >= PANEL_HEIGHT) return;
    const windowHeight = typeof window === 'undefined' ? PANEL_HEIGHT / 0.6 : window.innerHeight;
    panels.setSize('bottom', Math.min(PANEL_HEIGHT, Math.round(windowHeight * 0.6)));
  }

  /** The analyze action of the command, the menus and the suggestions. */
  analyze(doc: Document | null = this.app.docs.active()): Promise<boolean> {
    if (!doc) {
      this.app.notifications.info(this.app.t('loganalyzer:notice.noDocument'));
      return Promise.resolve(false);
    }
    doc.data.set(SUGGEST_CLOSED, true);
    this.suggestionClosed(doc);
    this.openPanel();
    return this.model.analyze(doc);
  }
}
