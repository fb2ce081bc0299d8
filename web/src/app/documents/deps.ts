// The parts of the other App services that documents, editor and views rely on. The real
// services satisfy these structurally; tests hand in small fakes.
import type { LanguageSupport } from '@codemirror/language';
import type { Disposable } from '../../base/events';

export type Eol = 'crlf' | 'lf' | 'cr';

export interface FileStat {
  size: number;
  mtimeMs: number;
  readonly: boolean;
  isDir?: boolean;
  [key: string]: unknown;
}

export interface DetectOptions {
  ansi?: string | null;
  localeHint?: string | null;
  asciiAsAnsi?: boolean;
}

export interface OpenOptions {
  encoding?: string | null;
  detect?: DetectOptions;
  maxSize?: number | null;
  preserveMixedEol?: boolean;
  defaultEol?: Eol | null;
}

export interface TextMeta {
  encoding: string;
  bom: boolean;
  eol: Eol;
  eolStats?: { crlf: number; lf: number; cr: number };
  mixedEol: boolean;
  eolPreserved: boolean;
  lossy: boolean;
  binary: boolean;
  detectedBy: string;
}

export interface OpenedFile {
  path: string;
  text: string;
  meta: TextMeta;
  stat: FileStat;
}

export interface SaveTarget {
  encoding: string;
  bom: boolean;
  eol: Eol;
  preserveEol?: boolean;
  replaceUnmappable?: boolean;
}

export interface Unmappable {
  line: number;
  column: number;
  ch: string;
  count: number;
}

export type SaveOutcome = { kind: 'saved'; stat: FileStat } | { kind: 'unmappable'; unmappable: Unmappable };

/** The backend calls the document manager makes. */
export interface DocumentBackend {
  stat(path: string): Promise<FileStat | null>;
  openFile(path: string, options?: OpenOptions): Promise<OpenedFile>;
  saveFile(path: string, text: string, target: SaveTarget): Promise<SaveOutcome>;
  renamePath(from: string, to: string): Promise<void>;
  showSaveDialog(options: { title?: string; defaultPath?: string }): Promise<string | null>;
}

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

export interface MessageButton {
  id: string;
  label: string;
  primary?: boolean;
  danger?: boolean;
}

export interface MessageOptions {
  kind?: 'info' | 'warning' | 'error' | 'question';
  title: string;
  message: string;
  detail?: string;
  buttons: MessageButton[];
  cancelId: string;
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
  info: {
    id: number;
    path: string;
    size: number;
    encoding: string;
    bom: boolean;
    eol: Eol;
    detectedBy: string;
    binary: boolean;
    stat: FileStat;
  };
  navigator: { goToLine(line: number): void } | null;
  refresh(): Promise<unknown>;
  reopen(options: { encoding?: string | null; detect?: DetectOptions }): Promise<unknown>;
  close(): void;
}

export type PagedOpener = (path: string, options: { encoding?: string | null; detect?: DetectOptions }) => Promise<PagedHandle>;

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
