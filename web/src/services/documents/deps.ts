// The parts of the other App services that documents, editor and views rely on, kept narrow;
// the real services satisfy them structurally.
import type { LanguageSupport } from '@codemirror/language';
import type { Disposable } from '../../base/events';
import type { Backend, DetectOptions, LargeFileInfo } from '../../backend/types';
import type { MessageOptions } from '../ui/dialogs';

export type {
  DetectOptions,
  Eol,
  FileStat,
  OpenedFile,
  OpenOptions,
  SaveOutcome,
  SaveTarget,
  TextMeta,
  Unmappable,
} from '../../backend/types';
export type { MessageOptions } from '../ui/dialogs';

/** The backend calls the document manager makes. */
export type DocumentBackend = Pick<
  Backend,
  'stat' | 'openFile' | 'openFileHead' | 'saveFile' | 'renamePath' | 'showSaveDialog'
>;

export interface SettingsReader {
  get<V = unknown>(key: string, language?: string): V;
  registerDefaults(map: Record<string, unknown>): Disposable;
  onDidChange(listener: (change: { keys: string[] }) => void): Disposable;
}

export interface LanguageInfo {
  id: string;
  name: string;
}

export interface LanguageLookup {
  get(id: string): LanguageInfo | undefined;
  detect(path: string | null | undefined, firstLine?: string): LanguageInfo;
  load(id: string): Promise<LanguageSupport | undefined>;
}

export interface MessageDialogs {
  message(options: MessageOptions): Promise<string>;
}

export interface Notifier {
  error(message: string, detail?: string): unknown;
  warn(message: string, detail?: string): unknown;
}

export type TextLookup = (key: string, options?: Record<string, unknown>) => string;

/** The paged large-file viewer's handle (provided by the large-file feature). */
export interface PagedHandle {
  info: LargeFileInfo;
  navigator: { goToLine(line: number): void } | null;
  refresh(): Promise<unknown>;
  reopen(options: { encoding?: string | null; detect?: DetectOptions }): Promise<unknown>;
  close(): void;
}

export type PagedOpener = (
  path: string,
  options: { encoding?: string | null; detect?: DetectOptions },
) => Promise<PagedHandle>;

/** What the document service needs of the large-file viewer, whose code is there once it is had. */
export interface LargeFileViewer {
  openPaged: PagedOpener;
}

/** What the document manager needs of the App itself. */
export interface DocumentHost {
  readonly os: string;
  readonly homeDir: string;
  /** The UI language ("en", "tr", ...). */
  locale(): string;
  isQuitting(): boolean;
  lastDirectory(): string | null;
  rememberDirectory(path: string): void;
  setTitle(title: string): void;
}

export interface EncodingEntry {
  id: string;
  label?: string;
  group: string;
}

/** The encoding catalogue as `bootstrap` answered it. */
export type EncodingEntryList = () => readonly EncodingEntry[];
