// The client's flows that the commands, the tab and the side bar share: the client tab, saving,
// the tree items, environments, imports, exports and sending from ".http" files.
import { createElement } from 'react';
import type { App } from '../../services/app';
import type { Document, PaneId } from '../../services/documents/document';
import { copyText } from '../../services/editor/tool-text';
import { CurlParseError, parseCurl, writeCurl } from './io/curl';
import { parseHttpFile, requestAt, specOfFileRequest } from './io/httpfile';
import { CLIENT_FLAG, isClientDoc, isHttpFileDoc, NS } from './client-doc';
import { exportFileName, MAX_POSTMAN_BYTES, PostmanFormatError, readPostman, writePostman } from './io/postman';
import { HttpClientModel } from './model/client';
import { cloneRequest, type CollectionNode, type HttpRequestSpec, type KeyValueRow } from './model/records';
import { findNode, HttpStore, parentFolderOf } from './model/store';
import { CurlDialog } from './view/CurlDialog';
import { SaveDialog, type SaveChoice } from './view/SaveDialog';
import { VariablesDialog } from './view/VariablesDialog';
import { CONFIG, DOCUMENTS, HTTP, PREVIEWS, WINDOW } from '../../services/backend-domains';

export interface ItemArgs {
  collectionId?: unknown;
  nodeId?: unknown;
}

/** The text of a request in lists: its name, else its method and address. */
export function requestLabel(spec: HttpRequestSpec): string {
  return spec.name || `${spec.method} ${spec.url}`;
}

/** The save dialog's proposed name: the method and the address path, or the whole address. */
export function proposedName(spec: HttpRequestSpec): string {
  if (spec.name) return spec.name;
  const path = spec.url.replace(/^[A-Za-z][A-Za-z0-9+.-]*:\/\/[^/?#]*/, '').replace(/[?#].*$/s, '');
  return `${spec.method} ${path !== '' && path !== spec.url ? path : spec.url}`;
}

export class HttpClient {
  readonly store: HttpStore;
  readonly model: HttpClientModel;
  /** View-local state that outlives the tab's component, so reopening shows the same layout. */
  readonly layout = { sidebar: true, share: 0.45 };
  /** The tree row whose item menu is open. */
  menuTarget: { collectionId: string; nodeId: string | null } | null = null;

  constructor(readonly app: App) {
    this.store = new HttpStore(app.service(CONFIG));
    const t = (key: string) => this.t(key);
    this.model = new HttpClientModel(
      {
        http: app.service(HTTP),
        previews: app.service(PREVIEWS),
        config: app.service(CONFIG),
        setting: (key) => app.settings.get(key),
        confirmImportedFiles: (paths) => this.confirmImportedFiles(paths),
        // Read at each use, so they follow the UI language.
        get emptyAddressMessage() {
          return t('send.emptyAddress');
        },
        get cancelledMessage() {
          return t('send.cancelled');
        },
      },
      this.store,
    );
  }

  t(key: string, vars?: Record<string, unknown>): string {
    return this.app.t(`${NS}:${key}`, vars);
  }

  // ---- the client tab ----

  clientDoc(): Document | null {
    return this.app.docs.all().find((doc) => isClientDoc(doc)) ?? null;
  }

  openClient(pane: PaneId = this.app.docs.activePane()): Document {
    const { docs } = this.app;
    const existing = this.clientDoc();
    if (existing) {
      docs.activate(existing, docs.tabPane(existing));
      return existing;
    }
    const lone = docs.loneUntitled(pane);
    const doc = docs.createDocument({
      untitledName: this.t('tab.title'),
      meta: { readOnly: true, languageId: 'text' },
    });
    doc.data.set(CLIENT_FLAG, true);
    docs.batch(() => {
      docs.add(doc, pane);
      if (lone && !isClientDoc(lone)) docs.removeDoc(lone);
    });
    return doc;
  }

  closeClient(): void {
    const doc = this.clientDoc();
    if (doc) this.app.docs.removeDoc(doc);
  }

  /** The tab's title follows the UI language. */
  retitle(): void {
    const doc = this.clientDoc();
    if (!doc) return;
    doc.untitledName = this.t('tab.title');
    this.app.docs.refreshInfo(doc);
    this.app.docs.updateTitle();
  }

  newRequest(): void {
    this.openClient();
    this.model.load();
  }

  // ---- saving ----

  notifySaved(spec: HttpRequestSpec): void {
    this.app.notifications.success(this.t('save.saved', { name: spec.name || spec.url }));
  }

  async save(): Promise<boolean> {
    await this.store.load();
    if (this.model.saveToOrigin()) {
      this.notifySaved(this.model.draft.get());
      return true;
    }
    return this.saveAs();
  }

  async saveAs(): Promise<boolean> {
    await this.store.load();
    const draft = this.model.draft.get();
    const origin = this.model.origin.get();
    const choice = await this.app.dialogs.show<SaveChoice | null>(
      (close) =>
        createElement(SaveDialog, {
          client: this,
          name: proposedName(draft),
          collectionId: origin && this.store.collection(origin.collectionId) ? origin.collectionId : null,
          close,
        }),
      null,
    );
    if (!choice) return false;
    const collectionId = choice.collectionId ?? this.store.addCollection(choice.newCollectionName.trim()).id;
    if (!this.model.saveAs(collectionId, choice.folderId, choice.name.trim())) return false;
    this.notifySaved(this.model.draft.get());
    return true;
  }

  // ---- tree items ----

  private itemOf(args: unknown): { collectionId: string; nodeId: string | null; node: CollectionNode | null } | null {
    const a = (args && typeof args === 'object' ? args : {}) as ItemArgs;
    if (typeof a.collectionId !== 'string') return null;
    const collection = this.store.collection(a.collectionId);
    if (!collection) return null;
    const nodeId = typeof a.nodeId === 'string' ? a.nodeId : null;
    const node = nodeId ? (findNode(collection.children, nodeId)?.node ?? null) : null;
    if (nodeId && !node) return null;
    return { collectionId: a.collectionId, nodeId, node };
  }

  private nameOf(item: { collectionId: string; node: CollectionNode | null }): string {
    if (!item.node) return this.store.collection(item.collectionId)?.name ?? '';
    return item.node.kind === 'folder' ? item.node.name : requestLabel(item.node.request);
  }

  private askName(title: string, value: string): Promise<string | null> {
    return this.app.dialogs.prompt({
      title,
      value,
      validate: (text) => (text.trim() === '' ? this.t('prompt.enterName') : null),
    });
  }

  itemOpen(args: unknown): boolean {
    const item = this.itemOf(args);
    if (!item?.node || item.node.kind !== 'request') return false;
    this.openClient();
    return this.model.openSaved(item.collectionId, item.node.id);
  }

  itemDuplicate(args: unknown): boolean {
    const item = this.itemOf(args);
    if (!item?.node || item.node.kind !== 'request') return false;
    const collection = this.store.collection(item.collectionId)!;
    const parent = parentFolderOf(collection.children, item.node.id) ?? null;
    const spec = cloneRequest(item.node.request);
    spec.name = this.t('item.copyName', { name: spec.name || spec.url });
    return this.store.saveRequest(item.collectionId, parent?.id ?? null, spec) !== null;
  }

  async itemAddFolder(args: unknown): Promise<boolean> {
    const item = this.itemOf(args);
    if (!item || (item.node && item.node.kind !== 'folder')) return false;
    const name = await this.askName(this.t('prompt.newFolder'), this.t('prompt.defaultFolder'));
    if (name === null) return false;
    return this.store.addFolder(item.collectionId, item.nodeId, name.trim()) !== null;
  }

  async itemRename(args: unknown): Promise<boolean> {
    const item = this.itemOf(args);
    if (!item) return false;
    const name = await this.askName(this.t('prompt.rename'), this.nameOf(item));
    if (name === null) return false;
    const trimmed = name.trim();
    if (!item.nodeId) this.store.renameCollection(item.collectionId, trimmed);
    else {
      this.store.renameNode(item.collectionId, item.nodeId, trimmed);
      const origin = this.model.origin.get();
      if (origin?.collectionId === item.collectionId && origin.nodeId === item.nodeId) {
        this.model.draft.update((d) => ({ ...d, name: trimmed }));
      }
    }
    return true;
  }

  async confirmDelete(name: string): Promise<boolean> {
    const answer = await this.app.dialogs.message({
      kind: 'warning',
      title: this.t('prompt.deleteTitle'),
      message: this.t('prompt.deleteQuestion', { name }),
      buttons: [
        { id: 'delete', label: this.t('prompt.delete'), danger: true, primary: true },
        { id: 'cancel', label: this.app.t('common:actions.cancel') },
      ],
      cancelId: 'cancel',
    });
    return answer === 'delete';
  }

  private containsNode(nodes: CollectionNode[], id: string): boolean {
    return findNode(nodes, id) !== null;
  }

  async itemDelete(args: unknown): Promise<boolean> {
    const item = this.itemOf(args);
    if (!item || !(await this.confirmDelete(this.nameOf(item)))) return false;
    const origin = this.model.origin.get();
    let losesOrigin = origin?.collectionId === item.collectionId;
    if (item.node && origin && losesOrigin) {
      losesOrigin =
        origin.nodeId === item.node.id ||
        (item.node.kind === 'folder' && this.containsNode(item.node.children, origin.nodeId));
    }
    if (item.nodeId) this.store.deleteNode(item.collectionId, item.nodeId);
    else this.store.deleteCollection(item.collectionId);
    if (losesOrigin) this.model.origin.set(null);
    return true;
  }

  async itemVariables(args: unknown): Promise<boolean> {
    const item = this.itemOf(args);
    if (!item || item.nodeId) return false;
    const collection = this.store.collection(item.collectionId)!;
    const rows = await this.app.dialogs.show<KeyValueRow[] | null>(
      (close) =>
        createElement(VariablesDialog, {
          client: this,
          title: this.t('prompt.variablesOf', { name: collection.name }),
          rows: collection.variables,
          close,
        }),
      null,
    );
    if (!rows) return false;
    this.store.setCollectionVariables(item.collectionId, rows);
    return true;
  }

  async itemExport(args: unknown): Promise<boolean> {
    const item = this.itemOf(args);
    if (!item || item.nodeId) return false;
    const collection = this.store.collection(item.collectionId)!;
    const dir = this.app.lastDirectory();
    const name = exportFileName(collection.name);
    const path = await this.app.service(WINDOW).showSaveDialog({
      title: this.t('postman.exportTitle'),
      defaultPath: dir ? `${dir.replace(/\/$/, '')}/${name}` : name,
      filters: [{ name: this.t('postman.filter'), extensions: ['json'] }],
    });
    if (!path) return false;
    try {
      await this.app
        .service(DOCUMENTS)
        .saveFile(path, writePostman(collection), { encoding: 'utf-8', bom: false, eol: 'lf' });
    } catch (error) {
      this.app.docs.reportError(error, path);
      return false;
    }
    this.app.notifications.success(this.t('postman.exported', { path }));
    return true;
  }

  // ---- collections and environments ----

  async newCollection(): Promise<boolean> {
    const name = await this.askName(this.t('prompt.newCollection'), this.t('prompt.defaultCollection'));
    if (name === null) return false;
    this.store.addCollection(name.trim());
    return true;
  }

  async newEnvironment(): Promise<boolean> {
    const name = await this.askName(this.t('prompt.newEnvironment'), this.t('prompt.defaultEnvironment'));
    if (name === null) return false;
    await this.store.load();
    const env = this.store.addEnvironment(name.trim(), [{ key: 'baseUrl', value: '', enabled: true }]);
    if (this.store.state.get().activeEnvironmentId === null) this.store.setActiveEnvironment(env.id);
    return true;
  }

  async renameEnvironment(id: string): Promise<boolean> {
    const env = this.store.state.get().environments.find((e) => e.id === id);
    if (!env) return false;
    const name = await this.askName(this.t('prompt.renameEnvironment'), env.name);
    if (name === null) return false;
    this.store.updateEnvironment(id, { name: name.trim() });
    return true;
  }

  async deleteEnvironment(id: string): Promise<boolean> {
    const env = this.store.state.get().environments.find((e) => e.id === id);
    if (!env || !(await this.confirmDelete(env.name))) return false;
    this.store.deleteEnvironment(id);
    return true;
  }

  // ---- sending ----

  /** Imported text chose these files; nothing is read before the user agrees. */
  async confirmImportedFiles(paths: string[]): Promise<boolean> {
    const answer = await this.app.dialogs.message({
      kind: 'warning',
      title: this.t('send.importedTitle'),
      message: this.t('send.importedQuestion'),
      detail: paths.join('\n'),
      buttons: [
        { id: 'send', label: this.t('send.importedSend'), primary: true },
        { id: 'cancel', label: this.app.t('common:actions.cancel') },
      ],
      cancelId: 'cancel',
    });
    return answer === 'send';
  }

  async sendAtCaret(args: unknown): Promise<boolean> {
    const a = (args && typeof args === 'object' ? args : {}) as { docId?: unknown; offset?: unknown };
    const { docs } = this.app;
    const doc = typeof a.docId === 'string' ? (docs.get(a.docId) ?? null) : docs.active();
    if (!doc || !isHttpFileDoc(doc)) return false;
    const offset = typeof a.offset === 'number' ? a.offset : doc.state.selection.main.head;
    const file = parseHttpFile(doc.text);
    const request = requestAt(file, offset);
    if (!request) {
      this.app.notifications.warn(this.t('file.noRequest'));
      return false;
    }
    await this.store.load();
    const filePane = docs.tabPane(doc);
    this.openClient(filePane === 'sub' ? 'main' : 'sub');
    this.model.load(specOfFileRequest(request), null, file.variables);
    await this.model.send();
    return true;
  }

  // ---- curl and Postman ----

  async pasteCurl(): Promise<boolean> {
    const spec = await this.app.dialogs.show<HttpRequestSpec | null>(
      (close) =>
        createElement(CurlDialog, {
          client: this,
          parse: parseCurl,
          isFormatError: (e: unknown) => e instanceof CurlParseError,
          close,
        }),
      null,
    );
    if (!spec) return false;
    this.openClient();
    this.model.load(spec);
    return true;
  }

  async copyCurl(): Promise<boolean> {
    const text = writeCurl(this.model.draft.get(), this.model.variables());
    if (await copyText(text)) {
      this.app.notifications.success(this.t('curl.copied'));
      return true;
    }
    this.app.notifications.error(this.t('curl.copyFailed'));
    return false;
  }

  async importPostman(): Promise<boolean> {
    const paths = await this.app.service(WINDOW).showOpenDialog({
      title: this.t('postman.importTitle'),
      filters: [{ name: this.t('postman.filter'), extensions: ['json'] }],
    });
    const path = paths?.[0];
    if (!path) return false;
    try {
      const bytes = await this.app.service(PREVIEWS).readFileBytes(path, MAX_POSTMAN_BYTES);
      const read = readPostman(new TextDecoder().decode(bytes));
      await this.store.load();
      if ('collection' in read) {
        const name = read.collection.name || this.t('postman.defaultCollection');
        this.store.addCollection(name, read.collection);
        this.app.notifications.success(this.t('postman.collectionImported', { name }));
      } else {
        const name = read.environment.name || this.t('postman.defaultEnvironment');
        this.store.addEnvironment(name, read.environment.variables);
        this.app.notifications.success(this.t('postman.environmentImported', { name }));
      }
      return true;
    } catch (error) {
      const detail =
        error instanceof PostmanFormatError
          ? this.t('postman.formatDetail')
          : error instanceof Error
            ? error.message
            : String(error);
      this.app.notifications.error(this.t('postman.importFailed'), detail);
      return false;
    }
  }

  dispose(): void {
    this.model.dispose();
    this.store.dispose();
  }
}
