// The HTML preview's model: which document it shows, when it renders and what the frame gets.
import { Observable, toDisposable, type Disposable } from '../../base/events';
import type { App } from '../../services/app';
import { PREVIEWS } from '../../services/backend-domains';
import type { Document } from '../../services/documents/document';
import { buildFrameDocument } from './frame-document';
import { SETTING_RUN_SCRIPTS } from './keys';
import { ResourceCache } from './resources';
import { featureEvents } from '../../services/contributions/registry';

export const DELAY_MS = 300;
export const SCRIPTS_DELAY_MS = 800;
export const FOLLOW_LIMIT = 4_194_304;

export interface PreviewState {
  status: 'empty' | 'notHtml' | 'ready';
  title: string;
  docId: string | null;
  html: string;
  version: number;
  remote: number;
  missing: number;
  untitled: boolean;
  paused: boolean;
  /** Scripts run in this render's frame. */
  scripts: boolean;
  /** The host cannot keep a scripted frame from the network, so scripts never run. */
  scriptsUnavailable: boolean;
  /** The scripted frame's address, served by the host; null for a static frame. */
  src: string | null;
}

const EMPTY: PreviewState = {
  status: 'empty',
  title: '',
  docId: null,
  html: '',
  version: 0,
  remote: 0,
  missing: 0,
  untitled: false,
  paused: false,
  scripts: false,
  scriptsUnavailable: false,
  src: null,
};

const isHtml = (doc: Document) => doc.meta.languageId === 'html' && !doc.paged && doc.largeFile?.mode !== 'paged';

export class HtmlPreviewModel {
  readonly state = new Observable<PreviewState>({ ...EMPTY });
  private readonly cache: ResourceCache;
  private target: Document | null = null;
  private resources = new Set<string>();
  private timer: ReturnType<typeof setTimeout> | null = null;
  private renders = 0;
  private attached = 0;

  constructor(private readonly app: App) {
    this.cache = new ResourceCache(app);
    this.state.set({ ...EMPTY, scriptsUnavailable: !this.scriptsPossible() });
  }

  /** Where the host cannot refuse a frame's navigation, a script could carry the page away. */
  scriptsPossible(): boolean {
    return this.app.service(PREVIEWS).isolatesPreviewScripts();
  }

  scripts(): boolean {
    return this.scriptsPossible() && this.app.settings.get(SETTING_RUN_SCRIPTS) === true;
  }

  /** While the panel is shown: follows the documents and renders. */
  attach(): Disposable {
    this.attached++;
    const { docs } = this.app;
    const subscriptions = [
      featureEvents(this.app, 'htmlpreview').on('activeEditorChanged', () => this.retarget()),
      featureEvents(this.app, 'htmlpreview').on('documentChanged', (doc) => {
        if (doc === docs.active() || doc === this.target) this.retarget();
      }),
      featureEvents(this.app, 'htmlpreview').on('documentClosed', (doc) => {
        if (doc === this.target) {
          this.target = null;
          this.retarget();
        }
      }),
      docs.onDidChangeContent(({ doc }) => {
        if (doc === this.target) this.edited(doc);
        else if (doc.path && this.resources.has(doc.path)) this.schedule();
      }),
      featureEvents(this.app, 'htmlpreview').on('documentSaved', ({ doc }) => {
        if (doc.path && this.resources.has(doc.path)) this.schedule();
      }),
    ];
    this.target = null;
    this.retarget();
    return toDisposable(() => {
      subscriptions.forEach((s) => s.dispose());
      this.attached--;
      if (this.attached === 0) this.cancel();
    });
  }

  /** Clears the resource cache and renders at once. */
  refresh(): void {
    this.cache.clear();
    if (this.attached > 0 && this.target) void this.render();
  }

  targetDocument(): Document | null {
    return this.target;
  }

  private retarget(): void {
    const active = this.app.docs.active();
    const next =
      active && isHtml(active) ? active : this.target && this.app.docs.isOpen(this.target) ? this.target : null;
    if (next === this.target && next !== null) return;
    this.target = next;
    this.cancel();
    if (next) {
      void this.render();
      return;
    }
    this.resources = new Set();
    this.renders++;
    this.state.set({
      ...EMPTY,
      version: this.state.get().version,
      scripts: this.scripts(),
      scriptsUnavailable: !this.scriptsPossible(),
      status: active ? 'notHtml' : 'empty',
      title: active ? this.app.docs.title(active) : '',
    });
  }

  private edited(doc: Document): void {
    const shown = this.state.get();
    if (doc.text.length > FOLLOW_LIMIT && shown.status === 'ready' && shown.docId === doc.id) {
      if (!shown.paused) this.state.set({ ...shown, paused: true });
      return;
    }
    this.schedule();
  }

  private schedule(): void {
    this.cancel();
    if (this.attached === 0 || !this.target) return;
    this.timer = setTimeout(
      () => {
        this.timer = null;
        void this.render();
      },
      this.scripts() ? SCRIPTS_DELAY_MS : DELAY_MS,
    );
  }

  private cancel(): void {
    if (this.timer !== null) clearTimeout(this.timer);
    this.timer = null;
  }

  private async render(): Promise<void> {
    const target = this.target;
    if (!target) return;
    const ticket = ++this.renders;
    this.cancel();
    const scripts = this.scripts();
    const text = target.text;
    const folder = target.directory;
    const built = await buildFrameDocument({ text, folder, scripts, read: this.cache.reader(folder) });
    if (ticket !== this.renders || target !== this.target) return;
    const src = scripts ? await this.serve(built.html) : null;
    if (ticket !== this.renders || target !== this.target) return;
    this.resources = new Set(built.paths);
    this.state.set({
      status: 'ready',
      title: this.app.docs.title(target),
      docId: target.id,
      html: built.html,
      version: this.state.get().version + 1,
      remote: built.remote,
      missing: built.missing,
      untitled: !target.path,
      paused: false,
      scripts,
      scriptsUnavailable: !this.scriptsPossible(),
      src,
    });
  }

  /** The host's address for a scripted document; a failure shows an empty frame. */
  private async serve(html: string): Promise<string> {
    try {
      return await this.app.service(PREVIEWS).servePreviewDocument(html);
    } catch (error) {
      console.error('[vantorel] the HTML preview could not be served', error);
      return 'about:blank';
    }
  }
}
