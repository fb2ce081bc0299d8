// What the Remote panel does: its tree of connected sites, the file actions on it and the
// transfers. It works beside the remote service, which tells it of sites connecting and leaving.
import { createElement } from 'react';
import { Observable, combineDisposables, type Disposable } from '../../../base/events';
import { BackendError } from '../../../backend/errors';
import type { Document } from '../../../services/documents/document';
import { REMOTE, WINDOW } from '../../../services/backend-domains';
import type { RemoteBackend } from '../../../backend/domains/remote';
import { copyText } from '../../../services/editor/tool-text';
import { NameDialog } from '../../../services/ui/react/NameDialog';
import { joinRemotePath, normalizeRemotePath, parentRemotePath, remoteBaseName } from '../address';
import { parseRemoteUri, siteMatchesUri, type RemoteService } from '../service';
import { downloadFileName, localFileName, nameProblem } from './names';
import { PermissionsDialog } from './PermissionsDialog';
import { startingMode } from './permissions';
import { TransferList, type Transfer } from './transfers';
import { RemoteTree, type ListFolder, type RemoteNode } from './tree';

export interface OpenRemoteDocument {
  doc: Document;
  /** The document's path on the site. */
  path: string;
}

/** Whether a normalised path is `folder` or lies below it. */
function inside(path: string, folder: string): boolean {
  return path === folder || path.startsWith(folder === '/' ? '/' : `${folder}/`);
}

export class RemotePanelService {
  readonly tree: RemoteTree;
  readonly transfers = new TransferList();
  /** The node the open context menu acts on; null on empty space. */
  menuTarget: RemoteNode | null = null;
  /** The reveal count the tree has acted on. */
  revealHandled: number;
  /** Raised when the view should bring the selected row into sight. */
  readonly scrollRequest = new Observable(0);
  /** The back end's remote calls. */
  private readonly calls: RemoteBackend;
  private readonly list: ListFolder;

  constructor(readonly remote: RemoteService) {
    this.tree = new RemoteTree(remote.app.i18n.locale);
    this.revealHandled = remote.reveal.get();
    this.calls = remote.app.service(REMOTE);
    this.list = (siteId, path) => this.calls.remoteList(siteId, path);
  }

  private get app() {
    return this.remote.app;
  }

  private t(key: string, values?: Record<string, unknown>): string {
    return this.app.t(key, values);
  }

  /** Takes the tree's part in connecting and disconnecting. */
  attach(): Disposable {
    const hooks = this.remote.attachTree({
      showRoot: (siteId, name, path) => {
        this.select(this.tree.setRoot(siteId, name, path));
      },
      expandRoot: async (siteId) => {
        const root = this.tree.rootOf(siteId);
        if (root) await this.expand(root);
      },
      removeRoot: (siteId) => {
        this.tree.removeRoot(siteId);
        if (this.menuTarget?.siteId === siteId) this.menuTarget = null;
        this.changed();
      },
      renameRoot: (siteId, name) => {
        const root = this.tree.rootOf(siteId);
        if (root) root.name = name;
        this.changed();
      },
      selectedSiteId: () => this.tree.selectedNode()?.siteId ?? null,
      refreshDir: (siteId, path) => this.refreshDir(siteId, path),
    });
    const locale = this.app.i18n.onDidChangeLocale(() => this.tree.setLocale(this.app.i18n.locale));
    return combineDisposables(hooks, locale);
  }

  /** The address a root row shows as its tooltip. */
  rootAddress(node: RemoteNode): string | undefined {
    try {
      return this.remote.uriOf(node.siteId, node.path);
    } catch {
      return undefined;
    }
  }

  changed(): void {
    this.remote.bump();
  }

  select(node: RemoteNode | null): void {
    this.tree.selectedKey = node?.key ?? null;
    this.changed();
  }

  /** Selects a node and has the view scroll to it. */
  private reveal(node: RemoteNode): void {
    this.select(node);
    this.scrollRequest.update((n) => n + 1);
  }

  async expand(node: RemoteNode): Promise<void> {
    const expanding = this.tree.expand(node, this.list);
    this.changed();
    try {
      await expanding;
    } catch (error) {
      this.remote.notifyError(error, node.name);
    } finally {
      this.changed();
    }
  }

  collapse(node: RemoteNode): void {
    this.tree.collapse(node);
    this.changed();
  }

  toggle(node: RemoteNode): Promise<void> {
    if (node.expanded) {
      this.collapse(node);
      return Promise.resolve();
    }
    return this.expand(node);
  }

  /** Lists a folder (and its open subfolders) again: the one named, a site's root, the selection's folder, or every site. */
  async refresh(siteId?: string, path?: string): Promise<void> {
    let node: RemoteNode | null;
    if (siteId !== undefined && path !== undefined) node = this.tree.find(siteId, path);
    else if (siteId !== undefined) node = this.tree.rootOf(siteId);
    else {
      const selected = this.tree.selectedNode();
      node = selected && !selected.isDir ? selected.parent : selected;
    }
    const nodes = node ? [node] : [...this.tree.roots];
    await Promise.all(
      nodes.map(async (n) => {
        const refreshing = this.tree.refresh(n, this.list);
        this.changed();
        try {
          await refreshing;
        } catch (error) {
          this.remote.notifyError(error, n.name);
        }
      }),
    );
    this.changed();
  }

  /** Lists one folder again when the tree has listed it before; a failure stays on its row. */
  async refreshDir(siteId: string, path: string): Promise<void> {
    const node = this.tree.find(siteId, path);
    if (!node || node.children === null) return;
    try {
      await this.tree.load(node, this.list);
    } catch {
      // Shown on the row as unavailable.
    }
    this.changed();
  }

  async activate(node: RemoteNode): Promise<void> {
    if (node.isDir) return this.toggle(node);
    try {
      await this.remote.open(node.siteId, node.path);
    } catch (error) {
      this.remote.notifyError(error, node.name);
    }
  }

  /** The names in a folder: its loaded children, else a fresh listing; none when that fails. */
  async childNames(siteId: string, folder: string): Promise<Set<string>> {
    const node = this.tree.find(siteId, folder);
    if (node?.isDir && node.children !== null) return new Set(node.children.map((c) => c.name));
    try {
      const entries = await this.list(siteId, normalizeRemotePath(folder));
      return new Set(entries.map((e) => e.name).filter((n) => n !== '.' && n !== '..'));
    } catch {
      return new Set();
    }
  }

  nameProblem(name: string, taken: ReadonlySet<string>): string | null {
    const problem = nameProblem(name, taken);
    return problem ? this.t(problem.key, problem.values) : null;
  }

  private askName(options: {
    title: string;
    label: string;
    value: string;
    okLabel: string;
    selectStem: boolean;
    taken: ReadonlySet<string>;
  }): Promise<string | null> {
    const { taken, ...rest } = options;
    return this.app.dialogs.show<string | null>(
      (close) =>
        createElement(NameDialog, {
          options: {
            ...rest,
            showErrorAtOnce: rest.value !== '',
            className: 'vl-remote-name-dialog',
            validate: (name) => this.nameProblem(name, taken),
          },
          close,
        }),
      null,
    );
  }

  /** Whether a path is a folder: by its node, else by asking the server. */
  private async isFolder(siteId: string, path: string): Promise<boolean> {
    const node = this.tree.find(siteId, path);
    if (node) return node.isDir;
    try {
      return (await this.calls.remoteStat(siteId, path))?.isDir === true;
    } catch {
      return false;
    }
  }

  private async create(siteId: string, folder: string, kind: 'file' | 'folder'): Promise<void> {
    const dir = normalizeRemotePath(folder);
    const name = await this.askName({
      title: this.t(kind === 'file' ? 'remote:newFile.title' : 'remote:newFolder.title'),
      label: this.t('remote:name.label', { folder: dir }),
      value: '',
      okLabel: this.t('remote:name.create'),
      selectStem: false,
      taken: await this.childNames(siteId, dir),
    });
    if (name === null) return;
    const path = joinRemotePath(dir, name);
    try {
      if (kind === 'file') await this.calls.remoteCreateFile(siteId, path);
      else await this.calls.remoteMkdir(siteId, path);
    } catch (error) {
      this.remote.notifyError(error, name);
      return;
    }
    await this.revealCreated(siteId, dir, path);
    if (kind === 'file') await this.remote.open(siteId, path);
  }

  newFile(siteId: string, folder: string): Promise<void> {
    return this.create(siteId, folder, 'file');
  }

  newFolder(siteId: string, folder: string): Promise<void> {
    return this.create(siteId, folder, 'folder');
  }

  /** Shows what was made in a folder: the folder listed again and opened, the new entry selected. */
  async revealCreated(siteId: string, folder: string, path: string): Promise<void> {
    const node = this.tree.find(siteId, folder);
    if (node) {
      if (node.children !== null) await this.refreshDir(siteId, node.path);
      if (!node.expanded) await this.expand(node);
    }
    const created = this.tree.find(siteId, path);
    if (created) this.reveal(created);
  }

  /** The open documents of a site at or below a path. */
  docsUnder(siteId: string, path: string): OpenRemoteDocument[] {
    const site = this.remote.store.get(siteId);
    if (!site) return [];
    const folder = normalizeRemotePath(path);
    const found: OpenRemoteDocument[] = [];
    for (const doc of this.app.docs.all()) {
      const uri = doc.path === null ? null : parseRemoteUri(doc.path);
      if (!uri || !siteMatchesUri(site, uri) || !inside(uri.path, folder)) continue;
      found.push({ doc, path: uri.path });
    }
    return found;
  }

  async rename(siteId: string, path: string): Promise<void> {
    const from = normalizeRemotePath(path);
    const parent = parentRemotePath(from);
    if (parent === null) return;
    const oldName = remoteBaseName(from);
    const taken = await this.childNames(siteId, parent);
    taken.delete(oldName);
    const name = await this.askName({
      title: this.t('remote:rename.title'),
      label: this.t('remote:name.newName'),
      value: oldName,
      okLabel: this.t('remote:rename.ok'),
      selectStem: !(await this.isFolder(siteId, from)),
      taken,
    });
    if (name === null || name === oldName) return;
    const to = joinRemotePath(parent, name);
    try {
      await this.calls.remoteRename(siteId, from, to);
    } catch (error) {
      this.remote.notifyError(error, oldName);
      return;
    }
    for (const { doc, path: docPath } of this.docsUnder(siteId, from))
      this.app.docs.rename(doc, this.remote.uriOf(siteId, to + docPath.slice(from.length)));
    await this.refreshDir(siteId, parent);
    const renamed = this.tree.find(siteId, to);
    if (renamed) this.reveal(renamed);
  }

  async delete(siteId: string, path: string): Promise<void> {
    const target = normalizeRemotePath(path);
    const parent = parentRemotePath(target);
    if (parent === null) return;
    const name = remoteBaseName(target);
    const folder = await this.isFolder(siteId, target);
    const choice = await this.app.dialogs.message({
      kind: 'warning',
      title: this.t('remote:delete.title'),
      message: this.t(folder ? 'remote:delete.confirmFolder' : 'remote:delete.confirmFile', { name }),
      detail: this.remote.uriOf(siteId, target),
      buttons: [
        { id: 'delete', label: this.t('remote:delete.button'), danger: true },
        { id: 'cancel', label: this.t('common:actions.cancel'), primary: true },
      ],
      cancelId: 'cancel',
    });
    if (choice !== 'delete') return;
    try {
      await this.calls.remoteDelete(siteId, target, folder);
    } catch (error) {
      this.remote.notifyError(error, name);
      return;
    }
    for (const { doc } of this.docsUnder(siteId, target)) {
      doc.diskState = 'missing';
      this.app.docs.fireMetaChanged(doc);
    }
    await this.refreshDir(siteId, parent);
  }

  async editPermissions(siteId: string, path: string): Promise<void> {
    const target = normalizeRemotePath(path);
    const node = this.tree.find(siteId, target);
    const name = node?.isRoot ? remoteBaseName(target) || target : (node?.name ?? remoteBaseName(target));
    const mode = startingMode(node?.entry?.mode, node ? node.isDir : await this.isFolder(siteId, target));
    const chosen = await this.app.dialogs.show<number | null>(
      (close) => createElement(PermissionsDialog, { name, mode, close }),
      null,
    );
    if (chosen === null) return;
    try {
      await this.calls.remoteChmod(siteId, target, chosen);
    } catch (error) {
      this.remote.notifyError(error, name);
      return;
    }
    const parent = parentRemotePath(target);
    if (parent !== null) await this.refreshDir(siteId, parent);
  }

  /** Makes another folder the site's root, asked for relative to the current one. */
  async goTo(siteId: string): Promise<void> {
    const root = this.tree.rootOf(siteId);
    if (!root) return;
    const answer = await this.app.dialogs.prompt({
      title: this.t('remote:goTo.title'),
      label: this.t('remote:goTo.label'),
      value: root.path,
      okLabel: this.t('remote:goTo.ok'),
    });
    if (answer === null || answer.trim() === '') return;
    const target = joinRemotePath(root.path, answer.trim());
    let stat;
    try {
      stat = await this.calls.remoteStat(siteId, target);
    } catch (error) {
      this.remote.notifyError(error, target);
      return;
    }
    if (!stat?.isDir) {
      this.app.notifications.error(this.t('remote:goTo.notFolder', { path: target }));
      return;
    }
    const moved = this.tree.setRoot(siteId, root.name, target);
    this.select(moved);
    await this.expand(moved);
  }

  /** Writes a text to the clipboard, saying so when that fails. */
  async copy(text: string): Promise<void> {
    if (!(await copyText(text))) this.app.notifications.error(this.t('remote:clipboard.failed'));
  }

  startTransfer(kind: Transfer['kind'], name: string): Transfer {
    return this.transfers.start(kind, name);
  }

  progress(transfer: Transfer): (done: number, total: number | null) => void {
    return this.transfers.progress(transfer);
  }

  endTransfer(transfer: Transfer): void {
    this.transfers.end(transfer);
  }

  cancelTransfer(id: number): void {
    this.transfers.cancel(id);
  }

  /**
   * Runs one transfer in the list; true when it succeeded. A cancel ends it at once, whether or
   * not its server still answers, and it says nothing then or later.
   */
  private async transfer(
    kind: Transfer['kind'],
    name: string,
    run: (options: {
      onProgress: (done: number, total: number | null) => void;
      signal: AbortSignal;
    }) => Promise<unknown>,
  ): Promise<boolean> {
    const transfer = this.startTransfer(kind, name);
    const { signal } = transfer.abort;
    const cancelled = new Promise<false>((resolve) => signal.addEventListener('abort', () => resolve(false)));
    const running = run({ onProgress: this.progress(transfer), signal }).then(
      () => true,
      (error: unknown) => {
        if (!signal.aborted && BackendError.from(error).code !== 'cancelled') this.remote.notifyError(error, name);
        return false;
      },
    );
    try {
      return await Promise.race([running, cancelled]);
    } finally {
      this.endTransfer(transfer);
    }
  }

  /** The folder dialogs start in. */
  private startFolder(): string {
    const folder = this.app.lastDirectory() ?? this.app.homeDir;
    return folder.length > 1 ? folder.replace(/\/+$/, '') : folder;
  }

  async download(siteId: string, path: string): Promise<void> {
    const source = normalizeRemotePath(path);
    const name = remoteBaseName(source);
    const folder = this.startFolder();
    const proposed = downloadFileName(name);
    const base = folder.endsWith('/') ? folder : `${folder}/`;
    const local = await this.app.service(WINDOW).showSaveDialog({
      title: this.t('remote:download.title'),
      defaultPath: proposed === null ? base : base + proposed,
    });
    if (!local) return;
    this.app.rememberDirectory(local);
    const done = await this.transfer('download', name, (options) =>
      this.calls.remoteDownload(siteId, source, local, options),
    );
    if (done) this.app.notifications.success(this.t('remote:download.done', { name }), local);
  }

  async upload(siteId: string, folder: string): Promise<void> {
    const dir = normalizeRemotePath(folder);
    const files = await this.app.service(WINDOW).showOpenDialog({
      title: this.t('remote:upload.title', { folder: dir }),
      multiple: true,
      defaultPath: this.startFolder(),
    });
    if (!files || files.length === 0) return;
    this.app.rememberDirectory(files[0]!);
    const taken = await this.childNames(siteId, dir);
    let uploaded = 0;
    for (const file of files) {
      const name = localFileName(file);
      if (taken.has(name)) {
        const answer = await this.app.dialogs.message({
          kind: 'question',
          title: this.t('remote:upload.replaceTitle'),
          message: this.t('remote:upload.replace', { name }),
          buttons: [
            { id: 'replace', label: this.t('remote:upload.replaceButton'), danger: true },
            { id: 'skip', label: this.t('remote:upload.skip'), primary: true },
          ],
          cancelId: 'skip',
        });
        if (answer !== 'replace') continue;
      }
      const target = joinRemotePath(dir, name);
      if (await this.transfer('upload', name, (options) => this.calls.remoteUpload(siteId, file, target, options)))
        uploaded++;
    }
    if (uploaded === 0) return;
    await this.revealCreated(siteId, dir, dir);
    this.app.notifications.success(this.t('remote:upload.done', { count: uploaded }));
  }
}
