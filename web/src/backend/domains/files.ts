// The file system as the workspace sees it: folders, walks, file operations and the
// system's default applications.
import { arg, replying, shape, type TypeOf } from '../contract';

const entryKindShape = shape.literal('file', 'dir', 'symlink');

/** One entry of a folder; `targetKind` only for a link whose target exists. */
export const dirEntryShape = shape.record('DirEntry', {
  name: shape.string,
  path: shape.string,
  kind: entryKindShape,
  targetKind: shape.optional(entryKindShape),
  size: shape.integer,
  mtimeMs: shape.number,
  hidden: shape.boolean,
});
export type DirEntry = TypeOf<typeof dirEntryShape>;

export const walkOptionsShape = shape.record('WalkOptions', {
  respectGitignore: shape.optional(shape.boolean),
  exclude: shape.optional(shape.array(shape.string)),
  maxFiles: shape.optional(shape.integer),
  includeHidden: shape.optional(shape.boolean),
});
export type WalkOptions = TypeOf<typeof walkOptionsShape>;
export const walkSummaryShape = shape.record('WalkSummary', {
  files: shape.integer,
  truncated: shape.boolean,
  cancelled: shape.boolean,
});
export type WalkSummary = TypeOf<typeof walkSummaryShape>;
export interface WalkHandle {
  done: Promise<WalkSummary>;
  cancel(): void;
}

/** Which application opens files of one extension; the type's details only where the system knows it. */
export const defaultAppStatusShape = shape.record('DefaultAppStatus', {
  ext: shape.string,
  isDefault: shape.boolean,
  handler: shape.optional(shape.nullable(shape.string)),
  supported: shape.boolean,
  mimeType: shape.optional(shape.string),
  textual: shape.optional(shape.boolean),
});
export type DefaultAppStatus = TypeOf<typeof defaultAppStatusShape>;
/** Whether the editor became the default for one extension, and why not. */
export const defaultAppResultShape = shape.record('DefaultAppResult', {
  ext: shape.string,
  ok: shape.boolean,
  error: shape.optional(shape.nullable(shape.string)),
});
export type DefaultAppResult = TypeOf<typeof defaultAppResultShape>;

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

export const filesCommands = {
  fs_list_dir: replying(shape.array(dirEntryShape))({ path: arg.path }),
  fs_create_file: replying(shape.null)({ path: arg.path }),
  fs_create_dir: replying(shape.null)({ path: arg.path }),
  fs_rename: replying(shape.null)({ from: arg.path, to: arg.path }),
  fs_trash: replying(shape.null)({ path: arg.path }),
  fs_open_path: replying(shape.null)({ path: arg.path }),
  fs_open_terminal: replying(shape.null)({ dir: arg.path }),
  /** Batches of paths arrive on `onBatch`; the summary says how many to expect. */
  fs_walk_files: replying(walkSummaryShape, shape.array(shape.string))(
    { id: arg.string, roots: arg.paths, options: arg.optional(arg.record(walkOptionsShape)), onBatch: arg.channel },
    { cancel: 'fs_walk_cancel' },
  ),
  fs_walk_cancel: replying(shape.null)({ id: arg.string }),
  default_apps_status: replying(shape.array(defaultAppStatusShape))({ exts: arg.paths }),
  default_apps_set: replying(shape.array(defaultAppResultShape))({ exts: arg.paths }),
  default_apps_open_system_settings: replying(shape.null)({}),
};
