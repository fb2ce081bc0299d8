// The manager's published state, its options and the small helpers around them.
import type { Text } from '@codemirror/state';
import type { EditorService } from '../editor/editor-service';
import type { ViewsService } from '../views/views';
import type {
  DocumentBackend,
  DocumentHost,
  EncodingEntryList,
  FileStat,
  LanguageLookup,
  MessageDialogs,
  Notifier,
  PagedHandle,
  SettingsReader,
  TextLookup,
} from './deps';
import type { LargeFileInfo, PaneId, PendingRead } from './document';
import type { DocMeta } from './format';

export const DOCUMENT_SETTINGS = {
  'newDocument.encoding': 'utf-8',
  'newDocument.bom': false,
  'newDocument.eol': 'auto',
  'newDocument.language': 'text',
  'files.ansiEncoding': 'auto',
  'files.preserveMixedEol': false,
  'tabs.keepOneOpen': true,
  'files.maxEditableSizeMB': 256,
  'largeFile.restrictedThresholdMB': 16,
  'largeFile.pagedThresholdMB': 64,
} as const;

export const MIB = 1_048_576;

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
  remote?: true;
  /** The file's text is not read yet. */
  pending?: 'waiting' | 'reading' | 'failed';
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

export interface OpenRequestLike {
  path: string;
  language?: string;
  readOnly?: boolean;
  line?: number;
  column?: number;
}

export interface OpenCallOptions {
  encoding?: string | null;
  pane?: PaneId;
  activate?: boolean;
  silent?: boolean;
}

export interface CreateOptions {
  id?: string;
  path?: string | null;
  text?: string;
  untitledName?: string | null;
  meta?: Partial<DocMeta>;
  stat?: FileStat | null;
  largeFile?: LargeFileInfo | null;
  paged?: PagedHandle | null;
  /** A file whose text is read later (`loadPending`); `text` is then ignored. */
  pending?: PendingRead | null;
}

export interface DocumentManagerDeps {
  backend: DocumentBackend;
  settings: SettingsReader;
  languages: LanguageLookup;
  editor: EditorService;
  views: ViewsService;
  dialogs: MessageDialogs;
  notifications: Notifier;
  t: TextLookup;
  host: DocumentHost;
  encodings: EncodingEntryList;
}

export const emptyPane = (): PaneState => ({ tabs: [], active: null });

export function removeFromPane(pane: PaneState, id: string): void {
  const at = pane.tabs.indexOf(id);
  if (at < 0) return;
  pane.tabs.splice(at, 1);
  if (pane.active === id) pane.active = pane.tabs[Math.min(at, pane.tabs.length - 1)] ?? null;
}

export function clamp(value: number, min: number, max: number): number {
  return Math.max(min, Math.min(max, value));
}

export function sameInfo(a: TabInfo, b: TabInfo): boolean {
  const keys = new Set([...Object.keys(a), ...Object.keys(b)]) as Set<keyof TabInfo>;
  for (const key of keys) if (a[key] !== b[key]) return false;
  return true;
}

/** The first line of the first 200 characters, for language detection. */
export function firstLineOf(text: Text | string): string {
  const head = typeof text === 'string' ? text.slice(0, 200) : text.sliceString(0, 200);
  const nl = head.indexOf('\n');
  return nl < 0 ? head : head.slice(0, nl);
}

/** A setting that must be a positive finite number, else its fallback. */
export function positiveOr(value: unknown, fallback: number): number {
  const n = typeof value === 'number' ? value : Number.NaN;
  return Number.isFinite(n) && n > 0 ? n : fallback;
}
