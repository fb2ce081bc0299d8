// Names the Markdown preview shares between its boot-time registration and its lazily loaded
// code, and which documents it previews.
import type { Document } from '../../services/documents/document';
import type { SlowVerdict } from './schedule';

export const NS = 'mdpreview';
export const PANEL_ID = 'markdownPreview';
export const SETTING_SYNC_SCROLL = 'markdownPreview.syncScroll';
export const SETTING_REMOTE_IMAGES = 'markdownPreview.allowRemoteImages';
export const SETTING_FRONT_MATTER = 'markdownPreview.frontMatter';
export const SETTING_VIEW = 'view.markdownPreview';

export const KEY_VISIBLE = 'markdownPreviewVisible';
export const KEY_AVAILABLE = 'markdownPreviewAvailable';
export const KEY_POSSIBLE = 'markdownPreviewPossible';

export const CMD = {
  toggle: 'markdownPreview.toggle',
  previewAsMarkdown: 'markdownPreview.previewAsMarkdown',
  refresh: 'markdownPreview.refresh',
  exportHtml: 'markdownPreview.exportHtml',
  copyHtml: 'markdownPreview.copyHtml',
  loadRemoteImages: 'markdownPreview.loadRemoteImages',
  toggleSyncScroll: 'markdownPreview.toggleSyncScroll',
  options: 'markdownPreview.options',
  revealLine: 'markdownPreview.revealLine',
} as const;

/** What the preview remembers of one open document; forgotten when it closes. */
export interface DocumentMemory {
  /** The user chose "Preview as Markdown". */
  forced: boolean;
  /** The user ran "Load Remote Images". */
  remoteImages: boolean;
  /** The user asked to render this large document. */
  renderAsked: boolean;
  /** The preview's last scroll position, or null. */
  scroll: number | null;
  verdict: SlowVerdict;
}

export class PreviewMemory {
  private readonly docs = new Map<string, DocumentMemory>();

  of(doc: Document): DocumentMemory {
    let memory = this.docs.get(doc.id);
    if (!memory) {
      memory = {
        forced: false,
        remoteImages: false,
        renderAsked: false,
        scroll: null,
        verdict: { slowAt: null, strikes: 0 },
      };
      this.docs.set(doc.id, memory);
    }
    return memory;
  }

  peek(doc: Document): DocumentMemory | undefined {
    return this.docs.get(doc.id);
  }

  forget(doc: Document): void {
    this.docs.delete(doc.id);
  }
}

export const isPaged = (doc: Document) => doc.paged !== null || doc.largeFile?.mode === 'paged';
export const isLarge = (doc: Document) => doc.largeFile?.mode === 'restricted';

/** Markdown by language (its own or a user-defined one named so) or by the user's choice. */
export function isPreviewable(doc: Document, memory: PreviewMemory): boolean {
  const language = doc.meta.languageId ?? '';
  if (language === 'markdown') return true;
  if (language.startsWith('udl:') && language.toLowerCase().includes('markdown')) return true;
  return memory.peek(doc)?.forced === true;
}
