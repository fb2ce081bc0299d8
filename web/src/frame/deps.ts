// What the window frame and its features use of the App, the document manager, the views and
// the Backend. The real services satisfy these shapes structurally; tests hand in small fakes.
import type { EditorState, Transaction } from '@codemirror/state';
import type { EditorView } from '@codemirror/view';
import type { Disposable, Event, Observable } from '../base/events';
import type { WorkbenchServices } from '../app/workbench-services';

export type PaneId = 'main' | 'sub';
export const PANE_IDS: readonly PaneId[] = ['main', 'sub'];
export const otherPane = (pane: PaneId): PaneId => (pane === 'main' ? 'sub' : 'main');

export type EolKind = 'crlf' | 'lf' | 'cr';

export interface OpenRequest {
  path: string;
  line?: number;
  column?: number;
  readOnly?: boolean;
  language?: string;
  monitor?: boolean;
  diffWith?: string;
  hex?: boolean;
  inlineText?: string;
}

export interface FileStatLike {
  size: number;
  isDir?: boolean;
}

export interface FrameCapabilities {
  nativeMenu: boolean;
  nativeClipboard: boolean;
}

/** The Backend operations the frame and the file and edit commands call. */
export interface FrameBackend {
  readonly kind: string;
  capabilities(): FrameCapabilities;
  stat(path: string): Promise<FileStatLike | null>;
  createFile(path: string): Promise<void>;
  onOpenRequest(callback: (requests: OpenRequest[]) => void): () => void;
  onCloseRequested(callback: () => boolean | Promise<boolean>): () => void;
  onFileDrop(onDrop: (paths: string[]) => void, onHover?: (hovering: boolean) => void): () => void;
  setFullscreen(on: boolean): Promise<void>;
  isFullscreen(): Promise<boolean>;
  setAlwaysOnTop(on: boolean): Promise<void>;
  setAppMenu(model: unknown): Promise<void>;
  onMenuCommand(callback: (id: string) => void): () => void;
  showOpenDialog(options: { title?: string; defaultPath?: string; multiple?: boolean }): Promise<string[] | null>;
  openExternal(url: string): Promise<void>;
  revealInFolder(path: string): Promise<void>;
  readClipboardText(options?: { skipConcealed?: boolean }): Promise<string | null>;
  quit(): Promise<void>;
}

/** One tab's information as the document manager publishes it. */
export interface TabInfo {
  id: string;
  title: string;
  path: string | null;
  dirty: boolean;
  readOnly: boolean;
  untitled: boolean;
  languageId: string;
  encoding: string;
  bom: boolean;
  eol: string;
  monitoring: boolean;
  missing: boolean;
  remote?: boolean;
}

export interface PaneState {
  tabs: string[];
  active: string | null;
}

export interface DocsState {
  panes: Record<PaneId, PaneState>;
  activePane: PaneId;
  docs: Record<string, TabInfo>;
  clones: Record<string, PaneId>;
}

export interface DocMetaLike {
  encoding: string;
  bom: boolean;
  eol: EolKind;
  mixedEol: boolean;
  languageId: string;
  readOnly: boolean;
}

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
  isDirty(): boolean;
  isReadOnly(): boolean;
}

export interface CreateDocumentOptions {
  text?: string;
  untitledName?: string | null;
  meta?: Partial<DocMetaLike>;
}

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
  open(request: string | OpenRequest, options?: { pane?: PaneId; activate?: boolean; silent?: boolean }): Promise<FrameDocument | null>;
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
  render(pane: PaneId, doc: any): unknown;
}

export interface ViewUpdate {
  pane: PaneId;
  transactions: readonly Transaction[];
}

/** The views service operations the frame uses. */
export interface FrameViews {
  attach(pane: PaneId, element: HTMLElement, doc?: any, editor?: any): () => void;
  view(pane: PaneId): EditorView | null;
  contentFor(doc: any): PaneContentProvider | null;
  focus(pane: PaneId): void;
  hasFocus(pane: PaneId): boolean;
  readonly onDidUpdate: Event<ViewUpdate>;
}

export interface SettingsLike {
  get<V = unknown>(key: string, language?: string): V;
  set(key: string, value: unknown): void;
  registerDefaults(map: Record<string, unknown>): Disposable;
  readonly onDidChange: Event<{ keys: string[] }>;
}

export interface I18nLike {
  readonly locale: string;
  addBundle(namespace: string, texts: Record<string, unknown>): void;
  collator(options?: Intl.CollatorOptions): Intl.Collator;
  readonly onDidChangeLocale: Event<string>;
}

export interface BootInfoLike {
  buildCommit?: string;
  pendingOpens?: OpenRequest[];
  encodings?: Array<{ id: string; label: string }>;
}

/** The App as the frame sees it. */
export interface FrameApp extends WorkbenchServices {
  readonly backend: FrameBackend;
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
