// The remote service: which sites are connecting or connected, the connect flow with its
// questions to the user, and what the panel and the remote documents share. Everything the rest
// of the feature needs of the remote front end is exported from here.
import { Observable, toDisposable, type Disposable } from '../../base/events';
import type { RemoteBackend } from '../../backend/domains/remote';
import { BackendError } from '../../backend/errors';
import type { App } from '../../services/app';
import { CONFIG, REMOTE } from '../../services/backend-domains';
import { siteUri } from './address';
import { askSecret, confirmHostKey, showHostKeyChanged, type RemoteHostKey } from './prompts';
import { remoteErrorParts } from './errors';
import { RemoteSiteStore, type RemoteSite } from './sites';

export * from './address';
export * from './sites';
export { remoteErrorParts, remoteErrorText } from './errors';
export type { RemoteHostKey } from './prompts';

export const REMOTE_PANEL_ID = 'remote';
export const REMOTE_CONNECTED = 'remoteConnected';

/** Connect attempts of one flow, so a server that refuses every password stops being asked. */
const MAX_CONNECT_ATTEMPTS = 8;

export type ConnectionEntry = { status: 'connecting' } | { status: 'connected'; home: string };

/**
 * How a connect ended: connected; declined by the user at one of its questions; or failed, the
 * user told why already (an error, or the changed server identity).
 */
export type ConnectResult = 'connected' | 'declined' | 'reported';

/** An open or a save of a remote document that waits for its server, with the cancel of it. */
export interface BusyCall {
  readonly id: number;
  readonly kind: 'open' | 'save';
  /** The file's name. */
  readonly name: string;
  readonly abort: AbortController;
}

/** A call that answers this fast shows no busy state. */
const BUSY_DELAY_MS = 250;

/**
 * What the Remote panel's tree does for the service; the panel attaches it while it exists.
 * Without it, connecting and disconnecting work the same and only the tree is missing.
 */
export interface RemoteTreeHooks {
  /** Makes the site's root row at `path` named `name` (or renames the one already there) and selects it. */
  showRoot(siteId: string, name: string, path: string): void;
  /** Lists the site's root and shows it open; shows its own failures. */
  expandRoot(siteId: string): Promise<void>;
  removeRoot(siteId: string): void;
  renameRoot(siteId: string, name: string): void;
  /** The site of the selected row, or null without a selection. */
  selectedSiteId(): string | null;
  /** Lists a folder again when the tree shows it, as after a save into it. */
  refreshDir(siteId: string, path: string): Promise<void>;
}

export class RemoteService {
  readonly store: RemoteSiteStore;
  /** The back end's remote commands. */
  readonly remote: RemoteBackend;
  /** Site id to its connection; a site with no entry is not connected. */
  readonly connections = new Observable<ReadonlyMap<string, ConnectionEntry>>(new Map());
  /** Raised after every change, so views redraw. */
  readonly version = new Observable(0);
  /** Raised when the panel should come forward with the focus in its tree. */
  readonly reveal = new Observable(0);
  /** The opens and saves of remote documents that have waited for their server a moment. */
  readonly busy = new Observable<readonly BusyCall[]>([]);
  private nextBusy = 1;
  private readonly pending = new Map<string, Promise<ConnectResult>>();
  private tree: RemoteTreeHooks | null = null;

  constructor(readonly app: App) {
    this.store = new RemoteSiteStore(app.service(CONFIG));
    this.remote = app.service(REMOTE);
  }

  attachTree(hooks: RemoteTreeHooks): Disposable {
    this.tree = hooks;
    return toDisposable(() => {
      if (this.tree === hooks) this.tree = null;
    });
  }

  get treeHooks(): RemoteTreeHooks | null {
    return this.tree;
  }

  bump(): void {
    this.version.update((n) => n + 1);
  }

  /** Connects the site; true once connected. A connect already under way is shared. */
  async connect(siteId: string): Promise<boolean> {
    return (await this.connectResult(siteId)) === 'connected';
  }

  /** Connects the site, telling how it ended. A connect already under way is shared. */
  connectResult(siteId: string): Promise<ConnectResult> {
    const running = this.pending.get(siteId);
    if (running) return running;
    const started = this.connectFlow(siteId).finally(() => this.pending.delete(siteId));
    this.pending.set(siteId, started);
    return started;
  }

  private async connectFlow(siteId: string): Promise<ConnectResult> {
    await this.store.load();
    if (!this.store.get(siteId)) return 'declined';
    this.setConnection(siteId, { status: 'connecting' });
    let result: ConnectResult = 'reported';
    try {
      result = await this.attemptConnect(siteId);
    } catch (error) {
      this.notifyError(error, this.store.get(siteId)?.name ?? '');
    }
    if (result !== 'connected') this.setConnection(siteId, null);
    return result;
  }

  /** Asks the back end until it connects, the user gives up, or the attempts run out. */
  private async attemptConnect(siteId: string): Promise<ConnectResult> {
    let secret: string | null = null;
    let remember = false;
    for (let attempt = 0; attempt < MAX_CONNECT_ATTEMPTS; attempt++) {
      const site = this.site(siteId);
      const outcome = await this.remote.remoteConnect({ site: { ...site }, secret, remember });
      switch (outcome.kind) {
        case 'connected':
          await this.connected(site, outcome.home, outcome.keychain);
          return 'connected';
        case 'hostKeyUnknown': {
          const key = outcome.hostKey as unknown as RemoteHostKey;
          if (!(await confirmHostKey(this.app, key))) return 'declined';
          await this.remote.remoteTrustHost(outcome.hostKey);
          break;
        }
        case 'hostKeyChanged':
          // The warning is the whole answer: nothing more is said of this connect.
          await showHostKeyChanged(this.app, outcome.hostKey as unknown as RemoteHostKey, outcome.knownFingerprint);
          return 'reported';
        case 'needSecret': {
          // No attempt is left to try the answer with: the question is not asked.
          if (attempt === MAX_CONNECT_ATTEMPTS - 1) return 'declined';
          const answer = await askSecret(this.app, site, outcome.secret, outcome.rejected);
          if (!answer) return 'declined';
          ({ secret, remember } = answer);
          await this.setSavePassword(site, remember);
          break;
        }
      }
    }
    return 'declined';
  }

  /** Keeps the user's keychain choice with the site; an unticked box also forgets a stored secret. */
  async setSavePassword(site: RemoteSite, savePassword: boolean): Promise<void> {
    if (site.savePassword === savePassword) return;
    await this.updateSite({ ...site, savePassword });
    if (!savePassword) {
      try {
        await this.remote.remoteForgetSecret(site.id);
      } catch {
        // Nothing stored, or no keychain: either way nothing is kept.
      }
    }
  }

  private async connected(site: RemoteSite, home: string, keychain: string): Promise<void> {
    if (keychain === 'unavailable') {
      // Stays until dismissed, and the site stops claiming to keep its password.
      this.app.notifications.show({ kind: 'warning', message: this.app.t('remote:keychain.unavailable'), timeout: 0 });
      try {
        await this.setSavePassword(site, false);
      } catch (error) {
        // The connection stands all the same.
        this.notifyError(error, site.name);
      }
    }
    this.setConnection(site.id, { status: 'connected', home });
    this.tree?.showRoot(site.id, site.name, home);
    this.app.panels.open(REMOTE_PANEL_ID, false);
    try {
      await this.tree?.expandRoot(site.id);
    } catch (error) {
      this.notifyError(error, site.name);
    }
    this.reveal.update((n) => n + 1);
  }

  async ensureConnected(siteId: string): Promise<boolean> {
    return this.isConnected(siteId) || (await this.connect(siteId));
  }

  isConnected(siteId: string): boolean {
    return this.connections.get().get(siteId)?.status === 'connected';
  }

  isConnecting(siteId: string): boolean {
    return this.connections.get().get(siteId)?.status === 'connecting';
  }

  connectedSites(): RemoteSite[] {
    return this.store.sites.get().filter((site) => this.isConnected(site.id));
  }

  /** The home folder of a connected site. */
  homeOf(siteId: string): string | null {
    const entry = this.connections.get().get(siteId);
    return entry?.status === 'connected' ? entry.home : null;
  }

  setConnection(siteId: string, entry: ConnectionEntry | null): void {
    const next = new Map(this.connections.get());
    if (entry) next.set(siteId, entry);
    else next.delete(siteId);
    this.connections.set(next);
    this.app.context.set(REMOTE_CONNECTED, next.size > 0);
    this.bump();
  }

  async updateSite(site: RemoteSite): Promise<void> {
    await this.store.save(this.store.sites.get().map((old) => (old.id === site.id ? site : old)));
  }

  async disconnect(siteId: string): Promise<void> {
    try {
      await this.remote.remoteDisconnect(siteId);
    } catch {
      // The connection is gone from the page either way.
    }
    this.tree?.removeRoot(siteId);
    this.setConnection(siteId, null);
  }

  async disconnectAll(): Promise<void> {
    for (const siteId of [...this.connections.get().keys()]) await this.disconnect(siteId);
  }

  selectedSiteId(): string | null {
    const selected = this.tree?.selectedSiteId() ?? null;
    if (selected !== null) return selected;
    const ids = [...this.connections.get().keys()];
    return ids.length === 1 ? ids[0]! : null;
  }

  site(siteId: string): RemoteSite {
    const found = this.store.get(siteId);
    if (!found) throw new BackendError('notFound', 'notConnected: the site no longer exists');
    return found;
  }

  uriOf(siteId: string, path: string): string {
    return siteUri(this.site(siteId), path);
  }

  /** Opens a remote file as a document; nothing when its site is gone. */
  async open(siteId: string, path: string): Promise<void> {
    const site = this.store.get(siteId);
    if (!site) return;
    await this.app.docs.open(siteUri(site, path));
  }

  notifyError(error: unknown, name = ''): void {
    const { message, detail } = remoteErrorParts(this.app.t, error, name);
    this.app.notifications.error(message, detail);
  }

  /**
   * Runs an open or a save of a remote document: once it has waited a moment it is listed in
   * `busy`, where its cancel ends it at once as cancelled (the back end is told through the
   * signal; whatever it answers later is dropped).
   */
  whileBusy<T>(kind: BusyCall['kind'], name: string, run: (signal: AbortSignal) => Promise<T>): Promise<T> {
    const call: BusyCall = { id: this.nextBusy++, kind, name, abort: new AbortController() };
    const timer = setTimeout(() => this.busy.update((list) => [...list, call]), BUSY_DELAY_MS);
    const running = run(call.abort.signal);
    const cancelled = new Promise<never>((_, reject) =>
      call.abort.signal.addEventListener('abort', () => reject(new BackendError('cancelled', 'transfer cancelled')), {
        once: true,
      }),
    );
    // Settled after a cancel, the call has nobody left to answer.
    running.catch(() => undefined);
    return Promise.race([running, cancelled]).finally(() => {
      clearTimeout(timer);
      this.busy.update((list) => list.filter((c) => c !== call));
    });
  }

  cancelBusy(id: number): void {
    this.busy
      .get()
      .find((c) => c.id === id)
      ?.abort.abort();
  }
}
