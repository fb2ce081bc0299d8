// The folder workspace as other features read it: its root folders and the tree entry a folder
// menu was opened on. The folder workspace feature provides it.
import { serviceKey } from '../extension-points';

export interface WorkspaceEntry {
  readonly path: string;
  readonly isDir: boolean;
}

export interface FolderWorkspace {
  readonly tree: {
    readonly roots: readonly WorkspaceEntry[];
    /** The tree's selection, which is also the target of its context menus. */
    readonly selected: WorkspaceEntry | null;
  };
}

export const FOLDER_WORKSPACE = serviceKey<FolderWorkspace>('folderworkspace.service');
