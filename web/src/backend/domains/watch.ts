// Watching files and folders for changes, and reading what a growing file appended.

export type FsEventKind = 'create' | 'modify' | 'remove' | 'rename' | 'other';
export interface FsEvent {
  kind: FsEventKind;
  paths: string[];
}

export interface FolderWatch {
  /** Resolves to the paths that could not be watched. */
  add(paths: string[]): Promise<string[]>;
  remove(paths: string[]): Promise<void>;
  dispose(): void;
}

export interface TailResult {
  text: string;
  newOffset: number;
  size: number;
  truncated: boolean;
  lossy: boolean;
  [key: string]: unknown;
}

export interface WatchBackend {
  watch(paths: string[], options: { recursive: boolean }, onEvent: (events: FsEvent[]) => void): () => void;
  watchFolders(options: { recursive: boolean }, onEvent: (events: FsEvent[]) => void): FolderWatch;
  readTail(path: string, offset: number, encoding: string, maxBytes?: number): Promise<TailResult>;
}
