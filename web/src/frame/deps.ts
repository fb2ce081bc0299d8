// What the window frame and its features use of the App, the document manager, the views and
// the Backend. The real services satisfy these shapes structurally; tests hand in small fakes.
import type { EditorState, Transaction } from '@codemirror/state';
import type { EditorView } from '@codemirror/view';
import type { DocMeta } from '../services/documents/format';
import type { PaneId } from '../services/documents/document';
import type { CreateOptions, DocsState } from '../services/documents/model';
import type { SettingsService } from '../services/settings';
import type { BootstrapInfo, OpenRequest } from '../backend/types';
import type { DomainSource } from '../services/backend-domains';
import type { ServiceKey } from '../services/extension-points';
import type { Event, Observable } from '../base/events';
import type { I18nService } from '../i18n/i18n';
import type { WorkbenchServices } from '../services/workbench-services';

export { PANES as PANE_IDS, otherPane } from '../services/documents/document';
export type { PaneId };
export type { Eol as EolKind, OpenRequest } from '../backend/types';
export type { DocsState, PaneState, TabInfo } from '../services/documents/model';

export type DocMetaLike = Pick<DocMeta, 'encoding' | 'bom' | 'eol' | 'mixedEol' | 'languageId' | 'readOnly'> &
  Partial<Pick<DocMeta, 'eolPreserved'>>;

export interface FrameDocument {
  readonly id: string;
  path: string | null;
  /** The fixed title of an untitled document, if any. */
  untitledName: string | null;
  meta: DocMetaLike;
  readonly state: EditorState;
  readonly view: EditorView | null;
  readonly isUntitled: boolean;
  largeFile: { mode: 'restricted' | 'paged'; size: number } | null;
  /** Followed on disk like `tail -f`. */
  readonly monitoring: boolean;
  /** The file is gone ("missing") or was kept against a change on disk ("diverged"). */
  readonly diskState: 'missing' | 'diverged' | null;
  /** Shown by the paged viewer. */
  readonly paged: object | null;
  isDirty(): boolean;
  isReadOnly(): boolean;
}

export type CreateDocumentOptions = Pick<CreateOptions, 'text' | 'untitledName'> & { meta?: Partial<DocMetaLike> };

/** The document manager operations the frame uses. */
export interface FrameDocs {
  readonly state: Observable<DocsState>;
  get(id: string): FrameDocument | undefined;
  all(): FrameDocument[];
  ordered(): FrameDocument[];
  active(): FrameDocument | null;
  activeIn(pane: PaneId): FrameDocument | null;
  activePane(): PaneId;
  paneOf(doc: FrameDocument): PaneId | null;
  tabPane(doc: FrameDocument): PaneId | null;
  isCloned(doc: FrameDocument): boolean;
  editorIn(doc: FrameDocument, pane: PaneId): unknown;
  title(doc: FrameDocument): string;
  activeView(): EditorView | null;

  createDocument(options?: CreateDocumentOptions): FrameDocument;
  add(doc: FrameDocument, pane?: PaneId, activate?: boolean, index?: number): FrameDocument;
  newDocument(pane?: PaneId, text?: string): FrameDocument;
  setLanguage(doc: FrameDocument, languageId: string): void;
  /** Publishes a document's changed tab information. */
  refreshInfo(doc: FrameDocument): void;
  open(
    request: string | OpenRequest,
    options?: { pane?: PaneId; activate?: boolean; silent?: boolean },
  ): Promise<FrameDocument | null>;
  /** Opens several files as one batch; only the last one is activated. */
  openMany(
    items: readonly (
      string | { request: OpenRequest; options?: { pane?: PaneId; activate?: boolean; silent?: boolean } }
    )[],
  ): Promise<(FrameDocument | null)[]>;
  goTo(doc: FrameDocument, line: number, column?: number): void;
  activate(doc: FrameDocument | string, pane?: PaneId, focus?: boolean): void;
  setActivePane(pane: PaneId): void;
  moveTab(id: string, pane: PaneId, index: number, fromPane?: PaneId): void;
  moveToOtherView(doc: FrameDocument): void;
  cloneToOtherView(doc: FrameDocument): void;
  setReadOnly(doc: FrameDocument, on: boolean): void;
  save(doc: FrameDocument): Promise<boolean>;
  saveAs(doc: FrameDocument, path?: string): Promise<boolean>;
  saveCopyAs(doc: FrameDocument): Promise<boolean>;
  saveAll(): Promise<boolean>;
  renameOnDisk(doc: FrameDocument, path?: string): Promise<boolean>;
  reload(doc: FrameDocument): Promise<unknown>;
  close(doc: FrameDocument, force?: boolean, pane?: PaneId): Promise<boolean>;
  closeMany(docs: readonly FrameDocument[], discardAll?: boolean, pane?: PaneId): Promise<boolean>;
  updateTitle(): void;
  reportError(error: unknown, path?: string | null): void;

  readonly onDidOpen: Event<FrameDocument>;
  readonly onDidClose: Event<FrameDocument>;
  readonly onDidChangeActive: Event<FrameDocument | null>;
  readonly onDidChangeMeta: Event<FrameDocument>;
}

export interface PaneContentProvider {
  id: string;
  editorStatus?: boolean;
  render(pane: PaneId, doc: unknown): unknown;
}

export interface ViewUpdate {
  pane: PaneId;
  transactions: readonly Transaction[];
}

/** The views service operations the frame uses. */
export interface FrameViews {
  attach(pane: PaneId, element: HTMLElement, doc?: unknown, editor?: unknown): () => void;
  view(pane: PaneId): EditorView | null;
  contentFor(doc: unknown): PaneContentProvider | null;
  focus(pane: PaneId): void;
  hasFocus(pane: PaneId): boolean;
  readonly onDidUpdate: Event<ViewUpdate>;
}

export type SettingsLike = Pick<SettingsService, 'get' | 'set' | 'registerDefaults' | 'onDidChange'>;
export type I18nLike = Pick<I18nService, 'locale' | 'addBundle' | 'collator' | 'onDidChangeLocale'>;
export type BootInfoLike = Partial<Pick<BootstrapInfo, 'buildCommit' | 'pendingOpens' | 'encodings'>>;

/** The App as the frame sees it. */
export interface FrameApp extends WorkbenchServices {
  /** The back-end domains the frame calls (window, documents, files). */
  service: DomainSource['service'];
  /** A feature's service, its declared feature's code loaded first; undefined when none offers it. */
  serviceIfOffered<T>(key: ServiceKey<T>): Promise<T | undefined>;
  readonly info: BootInfoLike;
  /** "linux", "macos", "windows" or "web" (the browser preview). */
  readonly platform: string;
  /** The keyboard and display platform. */
  readonly os: string;
  readonly version: string;
  readonly settings: SettingsLike;
  readonly i18n: I18nLike;
  readonly docs: FrameDocs;
  readonly views: FrameViews;
  onStartup(order: number, run: () => unknown): void;
  canQuit(): Promise<boolean>;
  quit(): Promise<void>;
  lastDirectory(): string | null;
  rememberDirectory(path: string): void;
  onWillQuit: Event<void>;
}
