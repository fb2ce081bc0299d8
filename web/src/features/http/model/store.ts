// Collections, environments and history in the configuration store under "http/": read once,
// changed in memory at once, and written 250 ms after the last change, one write after another.
import { Observable } from '../../../base/events';
import type { ConfigBackend } from '../../../backend/domains/config';
import {
  cloneRequest,
  isObject,
  newId,
  readCollection,
  readEnvironment,
  readHistoryEntry,
  readRequest,
  readRows,
  storedText,
  type Collection,
  type CollectionNode,
  type Environment,
  type FolderNode,
  type HistoryEntry,
  type HttpRequestSpec,
  type KeyValueRow,
} from './records';
import { redactForHistory } from './redact';

export const COLLECTIONS_FILE = 'http/collections.json';
export const ENVIRONMENTS_FILE = 'http/environments.json';
export const HISTORY_FILE = 'http/history.json';
export const HISTORY_LIMIT = 100;
const WRITE_DELAY_MS = 250;

export interface StoreState {
  collections: Collection[];
  environments: Environment[];
  activeEnvironmentId: string | null;
  history: HistoryEntry[];
}

type Part = 'collections' | 'environments' | 'history';
export type ErrorReporter = (message: string, error: unknown) => void;

export const consoleReporter: ErrorReporter = (message, error) => console.error(`[vantorel] http ${message}`, error);

/** The node with that id and the list that holds it, searched through the folders. */
export function findNode(
  nodes: CollectionNode[],
  id: string,
): { node: CollectionNode; siblings: CollectionNode[] } | null {
  for (const node of nodes) {
    if (node.id === id) return { node, siblings: nodes };
    if (node.kind === 'folder') {
      const found = findNode(node.children, id);
      if (found) return found;
    }
  }
  return null;
}

/** The folder that holds a node, or null when it sits at the top. */
export function parentFolderOf(
  nodes: CollectionNode[],
  id: string,
  parent: FolderNode | null = null,
): FolderNode | null | undefined {
  for (const node of nodes) {
    if (node.id === id) return parent;
    if (node.kind === 'folder') {
      const found = parentFolderOf(node.children, id, node);
      if (found !== undefined) return found;
    }
  }
  return undefined;
}

export class HttpStore {
  readonly state = new Observable<StoreState>({
    collections: [],
    environments: [],
    activeEnvironmentId: null,
    history: [],
  });
  private loading: Promise<void> | null = null;
  private loaded = false;
  private readonly changed = new Set<Part>();
  private activeChanged = false;
  private timer: ReturnType<typeof setTimeout> | null = null;
  private writes: Promise<void> = Promise.resolve();
  private disposed = false;

  constructor(
    private readonly config: Pick<ConfigBackend, 'configRead' | 'configWrite'>,
    private readonly report: ErrorReporter = consoleReporter,
  ) {}

  // ---- reading ----

  load(): Promise<void> {
    this.loading ??= this.read();
    return this.loading;
  }

  get isLoaded(): boolean {
    return this.loaded;
  }

  private async readObject(name: string): Promise<Record<string, unknown>> {
    try {
      const text = await this.config.configRead(name);
      if (text === null) return {};
      const value: unknown = JSON.parse(text.charCodeAt(0) === 0xfeff ? text.slice(1) : text);
      return isObject(value) ? value : {};
    } catch (error) {
      this.report(`cannot read ${name}`, error);
      return {};
    }
  }

  private async read(): Promise<void> {
    const [c, e, h] = await Promise.all([
      this.readObject(COLLECTIONS_FILE),
      this.readObject(ENVIRONMENTS_FILE),
      this.readObject(HISTORY_FILE),
    ]);
    const list = (v: unknown) => (Array.isArray(v) ? v : []);
    const storedCollections = list(c.collections).map(readCollection);
    const storedEnvironments = list(e.environments).map(readEnvironment);
    const storedHistory = list(h.entries).map(readHistoryEntry);
    const current = this.state.get();
    // Changes made while reading come after what was stored; history keeps the new ones first.
    const environments = [...storedEnvironments, ...current.environments];
    let active = this.activeChanged ? current.activeEnvironmentId : typeof e.active === 'string' ? e.active : null;
    if (!environments.some((env) => env.id === active)) active = null;
    this.state.set({
      collections: [...storedCollections, ...current.collections],
      environments,
      activeEnvironmentId: active,
      history: [...current.history, ...storedHistory].slice(0, HISTORY_LIMIT),
    });
    this.loaded = true;
  }

  // ---- writing ----

  private change(part: Part, fn: (s: StoreState) => StoreState): void {
    this.state.set(fn(this.state.get()));
    this.changed.add(part);
    if (this.timer !== null) clearTimeout(this.timer);
    if (this.disposed) return;
    this.timer = setTimeout(() => {
      this.timer = null;
      void this.flush();
    }, WRITE_DELAY_MS);
  }

  flush(): Promise<void> {
    if (this.timer !== null) {
      clearTimeout(this.timer);
      this.timer = null;
    }
    const parts = [...this.changed];
    this.changed.clear();
    if (parts.length === 0) return this.writes;
    this.writes = this.writes.then(async () => {
      await this.load();
      for (const part of parts) {
        const s = this.state.get();
        const [name, content] =
          part === 'collections'
            ? [COLLECTIONS_FILE, { version: 1, collections: s.collections }]
            : part === 'environments'
              ? [ENVIRONMENTS_FILE, { version: 1, active: s.activeEnvironmentId, environments: s.environments }]
              : [HISTORY_FILE, { version: 1, entries: s.history }];
        try {
          await this.config.configWrite(name, storedText(content));
        } catch (error) {
          this.report(`cannot write ${name}`, error);
        }
      }
    });
    return this.writes;
  }

  dispose(): void {
    this.disposed = true;
    if (this.timer !== null) clearTimeout(this.timer);
    this.timer = null;
  }

  // ---- collections ----

  collection(id: string): Collection | null {
    return this.state.get().collections.find((c) => c.id === id) ?? null;
  }

  private editCollection(id: string, fn: (c: Collection) => Collection): void {
    this.change('collections', (s) => ({ ...s, collections: s.collections.map((c) => (c.id === id ? fn(c) : c)) }));
  }

  /** Edits a collection's tree on a deep copy; answers what `fn` answered. */
  private editTree<R>(collectionId: string, fn: (children: CollectionNode[]) => R): R | null {
    const collection = this.collection(collectionId);
    if (!collection) return null;
    const children: CollectionNode[] = JSON.parse(JSON.stringify(collection.children));
    const result = fn(children);
    if (result === null || result === false) return result;
    this.editCollection(collectionId, (c) => ({ ...c, children }));
    return result;
  }

  addCollection(name: string, extra: Partial<Omit<Collection, 'id' | 'name'>> = {}): Collection {
    const collection: Collection = {
      id: newId('c'),
      name,
      children: extra.children ? JSON.parse(JSON.stringify(extra.children)) : [],
      variables: extra.variables ? readRows(extra.variables) : [],
    };
    this.change('collections', (s) => ({ ...s, collections: [...s.collections, collection] }));
    return collection;
  }

  renameCollection(id: string, name: string): void {
    this.editCollection(id, (c) => ({ ...c, name }));
  }

  setCollectionVariables(id: string, variables: KeyValueRow[]): void {
    this.editCollection(id, (c) => ({ ...c, variables: readRows(variables) }));
  }

  deleteCollection(id: string): void {
    this.change('collections', (s) => ({ ...s, collections: s.collections.filter((c) => c.id !== id) }));
  }

  private addNode(collectionId: string, parentFolderId: string | null, node: CollectionNode): string | null {
    return this.editTree(collectionId, (children) => {
      if (parentFolderId === null) {
        children.push(node);
        return node.id;
      }
      const found = findNode(children, parentFolderId);
      if (!found || found.node.kind !== 'folder') return null;
      found.node.children.push(node);
      return node.id;
    });
  }

  addFolder(collectionId: string, parentFolderId: string | null, name: string): string | null {
    return this.addNode(collectionId, parentFolderId, { kind: 'folder', id: newId('n'), name, children: [] });
  }

  saveRequest(collectionId: string, parentFolderId: string | null, spec: HttpRequestSpec): string | null {
    return this.addNode(collectionId, parentFolderId, { kind: 'request', id: newId('n'), request: cloneRequest(spec) });
  }

  updateRequest(collectionId: string, nodeId: string, spec: HttpRequestSpec): boolean {
    return (
      this.editTree(collectionId, (children) => {
        const found = findNode(children, nodeId);
        if (!found || found.node.kind !== 'request') return false;
        found.node.request = cloneRequest(spec);
        return true;
      }) === true
    );
  }

  renameNode(collectionId: string, nodeId: string, name: string): void {
    this.editTree(collectionId, (children) => {
      const found = findNode(children, nodeId);
      if (!found) return false;
      if (found.node.kind === 'folder') found.node.name = name;
      else found.node.request.name = name;
      return true;
    });
  }

  deleteNode(collectionId: string, nodeId: string): void {
    this.editTree(collectionId, (children) => {
      const found = findNode(children, nodeId);
      if (!found) return false;
      found.siblings.splice(found.siblings.indexOf(found.node), 1);
      return true;
    });
  }

  request(collectionId: string, nodeId: string): HttpRequestSpec | null {
    const collection = this.collection(collectionId);
    const found = collection ? findNode(collection.children, nodeId) : null;
    return found && found.node.kind === 'request' ? readRequest(found.node.request) : null;
  }

  // ---- environments ----

  activeEnvironment(): Environment | null {
    const s = this.state.get();
    return s.environments.find((e) => e.id === s.activeEnvironmentId) ?? null;
  }

  addEnvironment(name: string, variables: KeyValueRow[] = []): Environment {
    const env: Environment = { id: newId('e'), name, variables: readRows(variables) };
    this.change('environments', (s) => ({ ...s, environments: [...s.environments, env] }));
    return env;
  }

  updateEnvironment(id: string, changes: Partial<Omit<Environment, 'id'>>): void {
    this.change('environments', (s) => ({
      ...s,
      environments: s.environments.map((e) =>
        e.id === id
          ? {
              ...e,
              ...(changes.name !== undefined ? { name: changes.name } : {}),
              ...(changes.variables ? { variables: readRows(changes.variables) } : {}),
            }
          : e,
      ),
    }));
  }

  deleteEnvironment(id: string): void {
    this.change('environments', (s) => ({
      ...s,
      environments: s.environments.filter((e) => e.id !== id),
      activeEnvironmentId: s.activeEnvironmentId === id ? null : s.activeEnvironmentId,
    }));
  }

  setActiveEnvironment(id: string | null): void {
    this.activeChanged = true;
    this.change('environments', (s) => ({
      ...s,
      activeEnvironmentId: id !== null && s.environments.some((e) => e.id === id) ? id : null,
    }));
  }

  // ---- history ----

  /** History is written without the user saving anything: its secrets are left out. */
  addHistory(entry: Omit<HistoryEntry, 'id'>): HistoryEntry {
    const added: HistoryEntry = { id: newId('r'), ...entry, request: redactForHistory(entry.request) };
    this.change('history', (s) => ({ ...s, history: [added, ...s.history].slice(0, HISTORY_LIMIT) }));
    return added;
  }

  deleteHistory(id: string): void {
    this.change('history', (s) => ({ ...s, history: s.history.filter((e) => e.id !== id) }));
  }

  clearHistory(): void {
    this.change('history', (s) => ({ ...s, history: [] }));
  }
}
