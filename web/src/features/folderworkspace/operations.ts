// File operations on the tree: new file and folder, rename, Trash, terminal, clipboard, reveal
// and opening; with the care for open documents whose files move or vanish.
import { createElement } from 'react';
import { revealFailureMessage } from '../../services/reveal-error';
import { BackendError } from '../../backend/errors';
import type { DialogClose } from '../../services/ui/dialogs';
import type { MessageOptions } from '../../services/ui/dialogs';
import { NameDialog, type NameDialogOptions } from '../../services/ui/react/NameDialog';
import { validateName } from './names';
import { baseName, joinPath, parentPath, relativePath } from './paths';
import type { WorkspaceService } from './service';
import type { WorkspaceNode } from './tree';
import { DOCUMENTS, FILES, WINDOW, type DomainKey } from '../../services/backend-domains';

/** An open document as the workspace sees it. */
export interface WorkspaceDocument {
  path: string | null;
  diskState: null | 'missing' | 'diverged';
  monitoring: boolean;
  isDirty(): boolean;
  hasUnsavedEdits?(): boolean;
}

/** The document manager operations the workspace uses; the real manager satisfies them. */
export interface WorkspaceDocs {
  all(): readonly WorkspaceDocument[];
  active(): WorkspaceDocument | null;
  open(path: string): Promise<unknown>;
  removeDoc(doc: WorkspaceDocument): void;
  rename(doc: WorkspaceDocument, path: string): void;
  fireMetaChanged(doc: WorkspaceDocument): void;
}

export interface OperationsHost {
  readonly dialogs: {
    show<T>(render: (close: DialogClose<T>) => ReturnType<typeof createElement>, dismissValue: T): Promise<T>;
    message(options: MessageOptions): Promise<string>;
  };
  readonly commands: { execute(id: string, args?: unknown, source?: 'api'): Promise<unknown> };
  docs(): WorkspaceDocs | null;
  writeClipboard(text: string): Promise<void>;
}

function unsaved(doc: WorkspaceDocument): boolean {
  return (doc.hasUnsavedEdits ? doc.hasUnsavedEdits() : doc.isDirty()) || doc.diskState === 'diverged';
}

export class WorkspaceOperations {
  constructor(
    private readonly service: WorkspaceService,
    private readonly host: OperationsHost,
  ) {}

  private get t() {
    return this.service.host.t;
  }

  private domain<T>(key: DomainKey<T>): T {
    return this.service.host.service(key);
  }

  private get windows(): boolean {
    return this.service.host.os === 'windows';
  }

  /** The node named by `{path}`, or the selected node. */
  target(path?: unknown): WorkspaceNode | null {
    if (typeof path === 'string' && path !== '') return this.service.tree.find(path);
    return this.service.tree.selected;
  }

  targetPath(path?: unknown): string | null {
    if (typeof path === 'string' && path !== '') return path;
    return this.service.tree.selected?.path ?? null;
  }

  /** The folder to create in: a node's folder; an unknown path is asked about with `stat`. */
  async folderFor(path?: unknown): Promise<string | null> {
    const node = this.target(path);
    if (node) return node.isDir ? node.path : (parentPath(node.path) ?? node.path);
    const p = this.targetPath(path);
    if (p === null) return null;
    try {
      const stat = await this.domain(DOCUMENTS).stat(p);
      if (stat && !stat.isDir) return parentPath(p);
    } catch {
      // Treated as a folder; the create reports what is wrong.
    }
    return p;
  }

  private async siblings(folder: string): Promise<string[]> {
    const node = this.service.tree.find(folder);
    if (node?.isDir && node.entries !== null && node.error === null) return node.entries.map((e) => e.name);
    try {
      return (await this.domain(FILES).listDir(folder)).map((e) => e.name);
    } catch {
      return [];
    }
  }

  askName(
    options: Omit<NameDialogOptions, 'validate'> & { siblings: string[]; current?: string },
  ): Promise<string | null> {
    const { siblings, current, ...rest } = options;
    const check = { os: this.service.host.os, siblings, ...(current === undefined ? {} : { current }) };
    const dialog: NameDialogOptions = {
      ...rest,
      className: 'vl-ws-name-dialog',
      validate: (value) => {
        const problem = validateName(value, check);
        return problem ? this.t(problem.key, problem.values) : null;
      },
    };
    return this.host.dialogs.show<string | null>(
      (close) => createElement(NameDialog, { options: dialog, close }),
      null,
    );
  }

  /**
   * Open documents at or below a path that is about to be created: they belong to a file that no
   * longer exists. Answers the documents to drop after the operation, or null when the user cancels.
   */
  async staleDocuments(target: string, source?: string): Promise<WorkspaceDocument[] | null> {
    const docs = this.host.docs();
    if (!docs) return [];
    const rules = this.service.rules;
    const found = docs
      .all()
      .filter(
        (d) =>
          d.path !== null && rules.inside(d.path, target) && !(source !== undefined && rules.inside(d.path, source)),
      );
    if (found.length === 0) return [];
    try {
      if (await this.domain(DOCUMENTS).stat(target)) return [];
    } catch {
      // Unknown: go on as if it were missing.
    }
    const changed = found.filter(unsaved);
    if (changed.length > 0) {
      const answer = await this.host.dialogs.message({
        kind: 'warning',
        title: this.t('workspace:stale.title'),
        message: this.t('workspace:stale.message', { count: changed.length, name: baseName(changed[0]!.path!) }),
        detail: changed.map((d) => d.path).join('\n'),
        buttons: [
          { id: 'discard', label: this.t('workspace:stale.discard'), primary: true, danger: true },
          { id: 'cancel', label: this.t('common:actions.cancel') },
        ],
        cancelId: 'cancel',
      });
      if (answer !== 'discard') return null;
    }
    return found;
  }

  private dropDocuments(found: readonly WorkspaceDocument[]): void {
    const docs = this.host.docs();
    if (!docs) return;
    for (const doc of found) docs.removeDoc(doc);
  }

  /** Lists a folder again and selects a path in it. */
  private async show(folder: string, path: string, focus: boolean): Promise<void> {
    const service = this.service;
    let node = service.tree.find(folder);
    if (!node) {
      await service.locate(folder, { quiet: true });
      node = service.tree.find(folder);
    }
    if (node?.isDir) {
      node.expanded = true;
      await service.load(node);
    }
    const created = service.tree.find(path);
    if (created) service.select(created, false);
    service.reveal(focus);
  }

  async create(kind: 'file' | 'folder', path?: unknown): Promise<void> {
    const folder = await this.folderFor(path);
    if (folder === null) return;
    const name = await this.askName({
      title: this.t(kind === 'file' ? 'workspace:dialog.newFileTitle' : 'workspace:dialog.newFolderTitle'),
      label: this.t('workspace:dialog.nameIn', { folder: baseName(folder) || folder }),
      value: '',
      okLabel: this.t('workspace:dialog.create'),
      selectStem: false,
      showErrorAtOnce: false,
      siblings: await this.siblings(folder),
    });
    if (name === null) return;
    const target = joinPath(folder, name.trim());
    const stale = await this.staleDocuments(target);
    if (stale === null) return;
    try {
      if (kind === 'file') await this.domain(FILES).createFile(target);
      else await this.domain(FILES).createDir(target);
    } catch (error) {
      this.service.reportError(error, target);
      return;
    }
    this.dropDocuments(stale);
    await this.show(folder, target, kind === 'folder');
    this.service.index.markStale();
    if (kind === 'file') await this.host.docs()?.open(target);
  }

  async rename(path?: unknown): Promise<void> {
    const service = this.service;
    const node = this.target(path);
    if (!node) return;
    const parent = parentPath(node.path);
    if (parent === null) return;
    const oldPath = node.path;
    const name = await this.askName({
      title: this.t('workspace:dialog.renameTitle'),
      label: this.t('workspace:dialog.newName'),
      value: node.name,
      okLabel: this.t('workspace:dialog.rename'),
      selectStem: !node.isDir,
      showErrorAtOnce: true,
      siblings: await this.siblings(parent),
      current: node.name,
    });
    if (name === null) return;
    const newPath = joinPath(parent, name.trim());
    if (newPath === oldPath) return;
    const remembered = service.tree
      .loadedFoldersUnder(node)
      .filter((n) => n.expanded)
      .map((n) => relativePath(n.path, oldPath));
    const stale = await this.staleDocuments(newPath, oldPath);
    if (stale === null) return;
    try {
      await this.domain(FILES).renamePath(oldPath, newPath);
    } catch (error) {
      service.reportError(error, oldPath);
      return;
    }
    this.dropDocuments(stale);
    this.moveDocuments(oldPath, newPath);

    let renamed: WorkspaceNode | null;
    if (node.isRoot && service.alive(node)) {
      renamed = service.replaceRoot(node, newPath);
      await service.load(renamed);
    } else {
      const parentNode = node.parent;
      if (parentNode && service.alive(parentNode)) await service.load(parentNode);
      renamed = service.tree.find(newPath);
    }
    for (const rel of remembered) {
      const folder = service.tree.find(rel === '' ? newPath : joinPath(newPath, rel));
      if (folder?.isDir) await service.expand(folder);
    }
    renamed = service.tree.find(newPath) ?? renamed;
    if (renamed) service.select(renamed, false);
    service.index.markStale();
    service.reveal(true);
  }

  private moveDocuments(oldPath: string, newPath: string): void {
    const docs = this.host.docs();
    if (!docs) return;
    const rules = this.service.rules;
    for (const doc of [...docs.all()]) {
      if (doc.path === null || !rules.inside(doc.path, oldPath)) continue;
      const rest = relativePath(doc.path, oldPath);
      const moved = rest === '' ? newPath : joinPath(newPath, rest);
      const other = docs
        .all()
        .find(
          (o) =>
            o !== doc &&
            o.path !== null &&
            rules.equal(o.path, moved) &&
            !o.isDirty() &&
            !rules.inside(o.path, oldPath),
        );
      if (other) docs.removeDoc(other);
      docs.rename(doc, moved);
    }
  }

  async trash(path?: unknown, options: { ask?: boolean } = {}): Promise<void> {
    const service = this.service;
    const node = this.target(path);
    if (!node || node.isRoot) return;
    const name = node.name;
    if (options.ask !== false) {
      const w = this.windows ? 'Windows' : '';
      const answer = await this.host.dialogs.message({
        kind: 'warning',
        title: this.t(`workspace:trash.title${w}`),
        message: this.t(`workspace:trash.${node.isDir ? 'folder' : 'file'}${w}`, { name }),
        detail: node.path,
        buttons: [
          { id: 'trash', label: this.t(`workspace:trash.title${w}`), primary: true, danger: true },
          { id: 'cancel', label: this.t('common:actions.cancel') },
        ],
        cancelId: 'cancel',
      });
      if (answer !== 'trash') return;
    }
    try {
      await this.domain(FILES).trashPath(node.path);
    } catch (error) {
      service.reportError(error, node.path);
      return;
    }
    const docs = this.host.docs();
    if (docs) {
      for (const doc of docs.all()) {
        if (doc.path === null || doc.monitoring || !service.rules.inside(doc.path, node.path)) continue;
        doc.diskState = 'missing';
        docs.fireMetaChanged(doc);
      }
    }
    const parent = node.parent;
    if (parent && service.alive(parent)) await service.load(parent);
    service.index.markStale();
    service.reveal(true);
  }

  async openTerminal(folder: string): Promise<void> {
    try {
      await this.domain(FILES).openTerminal(folder);
    } catch (error) {
      const e = BackendError.from(error);
      if (e.code === 'notFound' && e.path === undefined && e.message === 'no terminal application found') {
        this.service.host.notifications.show({
          kind: 'error',
          message: this.t('workspace:notices.noTerminal'),
          detail: this.t('workspace:notices.noTerminalDetail'),
        });
        return;
      }
      this.service.reportError(e, folder);
    }
  }

  async copy(text: string): Promise<void> {
    try {
      await this.host.writeClipboard(text);
    } catch (error) {
      console.error('[vantorel] clipboard write failed', error);
    }
  }

  async reveal(path: string): Promise<void> {
    try {
      await this.domain(WINDOW).revealInFolder(path);
    } catch (error) {
      const message = revealFailureMessage(this.t, error, path);
      if (message) this.service.host.notifications.show({ kind: 'error', message });
      else this.service.reportError(error, path);
    }
  }

  async openWithDefaultApp(path: string): Promise<void> {
    try {
      await this.domain(FILES).openPath(path);
    } catch (error) {
      this.service.reportError(error, path);
    }
  }

  /** Opens a file in the editor; folders are left alone. */
  async openFile(path: string): Promise<void> {
    const node = this.service.tree.find(path);
    if (node?.isDir) return;
    if (!node) {
      try {
        const stat = await this.domain(DOCUMENTS).stat(path);
        if (stat?.isDir) return;
      } catch {
        // The document manager reports what is wrong.
      }
    }
    await this.host.docs()?.open(path);
  }
}
