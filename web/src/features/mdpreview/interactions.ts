// What the preview does around each render and while it is shown: colours code blocks after
// placing, handles link clicks and keys in the scrolling area, keeps editor and preview scrolled
// together, and exports or copies the rendered HTML.
import type { App } from '../../services/app';
import { featureEvents } from '../../services/contributions/registry';
import type { Document } from '../../services/documents/document';
import { CodeBlockColourer, PASS_LIMIT } from './codeblocks';
import { copyPreviewHtml, copyShownBody, exportPreview, freshExportBody, type ExportSource } from './export';
import { CMD, isLarge, SETTING_SYNC_SCROLL } from './keys';
import { escapeHtml } from './escape';
import { findAnchor, followLink, handlePreviewInput } from './links';
import type { PreviewBody } from './place';
import { ScrollSync } from './scroll-sync';
import type { MarkdownPreviewService } from './service';
import { SLICE_MS } from './schedule';
import './preview-body.css';

/** Builds the chunks not built yet that hold an anchor's target: those naming it first, else all. */
export async function buildAnchor(body: PreviewBody, id: string, alive: () => boolean): Promise<void> {
  if (!body.hasUnbuilt) return;
  const names = [...new Set([id, id.toLowerCase()])];
  const named = (html: string) => names.some((name) => html.includes(name) || html.includes(escapeHtml(name)));
  if (await body.buildWhere(named, () => findAnchor(body.element, id) !== null)) return;
  // An id written some other way (with entities, say) is there once everything is built.
  if (alive()) await body.buildAllSliced(alive);
}

export class PreviewInteractions {
  readonly colourer: CodeBlockColourer;
  private pass = 0;
  private scroller: HTMLElement | null = null;
  private sync: ScrollSync | null = null;
  private detachInput: (() => void) | null = null;
  private readonly cleanups: Array<() => void> = [];

  constructor(
    private readonly app: App,
    private readonly service: MarkdownPreviewService,
  ) {
    this.colourer = new CodeBlockColourer(app.languages, () => void this.colourShown());
    const rendered = service.onDidRender(({ live }) => void this.afterRender(live));
    const built = service.body.onDidBuild((nodes) => this.colourBuilt(nodes));
    const state = service.state.subscribe(() => this.followState());
    const settings = featureEvents(app, 'mdpreview').on('configurationChanged', ({ keys }) => {
      if (keys.includes(SETTING_SYNC_SCROLL) && this.syncActive()) this.sync?.alignPreview();
    });
    this.cleanups.push(
      () => rendered.dispose(),
      () => built.dispose(),
      state,
      () => settings.dispose(),
    );
    this.followState();
  }

  private syncActive(): boolean {
    const target = this.service.targetDocument();
    return (
      this.app.settings.get(SETTING_SYNC_SCROLL) === true &&
      this.service.state.get().shown &&
      target !== null &&
      target.view !== null
    );
  }

  /** Attaches to the scrolling area while the panel shows the body, and follows the target's editor. */
  private followState(): void {
    const { visible } = this.service.state.get();
    const scroller = visible ? this.service.body.element.parentElement : null;
    if (scroller !== this.scroller) {
      this.detach();
      if (scroller) this.attach(scroller);
    }
    this.sync?.setEditor(this.service.targetDocument()?.view ?? null);
  }

  private attach(scroller: HTMLElement): void {
    const body = this.service.body.element;
    this.scroller = scroller;
    const { service } = this;
    const placed = service.body;
    this.sync = new ScrollSync({
      scroller,
      body,
      active: () => this.syncActive(),
      lazy: {
        unbuiltLine: (chunk) => placed.unbuiltLine(chunk),
        buildLine: (line) => placed.buildLine(line),
        buildInView: () => service.buildVisible(),
      },
    });
    const attached = () => this.scroller === scroller;
    this.detachInput = handlePreviewInput(scroller, body, {
      mac: this.app.os === 'mac',
      buildAll: async () => void (await placed.buildAllSliced(attached)),
      context: () => {
        const doc = this.service.targetDocument();
        return doc && this.scroller
          ? {
              folder: doc.directory,
              body,
              scroller: this.scroller,
              buildAnchor: (id) => buildAnchor(placed, id, attached),
            }
          : null;
      },
      follow: (href, context) => void followLink(this.app, href, context),
      revealLine: (line) => void this.app.commands.execute(CMD.revealLine, { line }),
    });
    // Colouring stops while the panel is hidden; finish what a render left plain.
    void this.colourShown();
    // The panel restores the remembered place first; with sync scrolling the editor's place wins.
    requestAnimationFrame(() => {
      if (this.scroller === scroller && this.syncActive()) this.sync?.alignPreview();
    });
  }

  private detach(): void {
    this.pass++;
    this.detachInput?.();
    this.detachInput = null;
    this.sync?.dispose();
    this.sync = null;
    this.scroller = null;
  }

  /** Colours the code of a chunk built after the render, and measures the anchors again. */
  private colourBuilt(nodes: readonly Node[]): void {
    const chunk = nodes[0]?.parentNode;
    this.sync?.invalidate();
    if (!chunk || !this.scroller) return;
    const pass = this.pass;
    void this.colourer
      .colour(chunk, { limit: PASS_LIMIT, slice: SLICE_MS, cancelled: () => pass !== this.pass })
      .then(() => this.sync?.invalidate());
  }

  private async colourShown(): Promise<void> {
    const pass = ++this.pass;
    await this.colourer.colour(this.service.body.element, {
      limit: PASS_LIMIT,
      slice: SLICE_MS,
      cancelled: () => pass !== this.pass,
    });
    this.sync?.invalidate();
  }

  private async afterRender(live: boolean): Promise<void> {
    this.sync?.invalidate();
    void this.sync?.prepare();
    await this.colourShown();
    const view = this.service.targetDocument()?.view ?? null;
    if (!this.syncActive() || !view) return;
    if (!live || view.hasFocus) this.sync?.alignPreviewSoon();
  }

  private exportSource(doc: Document): ExportSource {
    const { service } = this;
    return {
      title: this.app.docs.title(doc),
      folder: doc.directory,
      confirmLarge: async () => !isLarge(doc) || service.confirmLarge(doc, 'export'),
      body: async () => {
        // The shown body is copied once every chunk of it is built.
        if (service.isCurrent(doc) && (await service.body.buildAllSliced(() => service.isCurrent(doc))))
          return copyShownBody(service.body.element);
        return freshExportBody(doc.text, service.frontMatterMode());
      },
      loadImages: (body) => service.images.process([body], { ...service.imageContext(doc), root: body }, true),
      imagesIdle: (ms) => service.images.idle(ms),
    };
  }

  exportHtml(args: unknown): Promise<boolean> {
    const doc = this.service.targetDocument();
    if (!doc) return Promise.resolve(false);
    const path = (args as { path?: unknown } | undefined)?.path;
    return exportPreview(this.app, this.exportSource(doc), this.colourer, { path });
  }

  copyHtml(): Promise<boolean> {
    const doc = this.service.targetDocument();
    if (!doc) return Promise.resolve(false);
    return copyPreviewHtml(this.app, this.exportSource(doc), this.colourer);
  }

  dispose(): void {
    this.detach();
    for (const cleanup of this.cleanups.splice(0)) cleanup();
  }
}
