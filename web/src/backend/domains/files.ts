// The file system as the workspace sees it: folders, walks, file operations and the
// system's default applications.

export interface DirEntry {
  name: string;
  path: string;
  kind: 'file' | 'dir' | 'symlink';
  targetKind?: 'file' | 'dir' | 'symlink';
  size: number;
  mtimeMs: number;
  hidden: boolean;
}

export interface WalkOptions {
  respectGitignore?: boolean;
  exclude?: string[];
  maxFiles?: number;
  includeHidden?: boolean;
}
export interface WalkSummary {
  files: number;
  truncated: boolean;
  cancelled: boolean;
}
export interface WalkHandle {
  done: Promise<WalkSummary>;
  cancel(): void;
}

export interface DefaultAppStatus {
  ext: string;
  isDefault: boolean;
  handler: string | null;
  supported: boolean;
}
export interface DefaultAppResult {
  ext: string;
  ok: boolean;
  error: string | null;
}

export interface FilesBackend {
  listDir(path: string): Promise<DirEntry[]>;
  createFile(path: string): Promise<void>;
  createDir(path: string): Promise<void>;
  renamePath(from: string, to: string): Promise<void>;
  trashPath(path: string): Promise<void>;
  openPath(path: string): Promise<void>;
  openTerminal(dir: string): Promise<void>;
  walkFiles(roots: string[], options: WalkOptions, onBatch: (paths: string[]) => void): WalkHandle;
  defaultAppsStatus(exts: Iterable<string>): Promise<DefaultAppStatus[]>;
  setDefaultApps(exts: Iterable<string>): Promise<DefaultAppResult[]>;
  openDefaultAppsSettings(): Promise<void>;
}
