// The registry's list, read through the back end (which checks its signature), with the last
// good copy kept in "pluginstore.json" for the days the registry cannot be reached, and a
// signed list older than one seen before refused as a replay.
import { Observable } from '../../base/events';
import { PLUGINS } from '../../services/backend-domains';
import { allowsUnsigned, textSetting, type StoreContext } from './context';
import { describe, StoreRefusal, type FailureDescription } from './failures';
import { formatDate } from './format';
import { findMark, keyLine, signedTimestamp, withMark } from './freshness';
import { isValidRegistryKey, parseIndex, type RegistryEntry } from './registry-index';
import { readStateFile, saveStateFile } from './state-file';

export interface RegistryState {
  status: 'idle' | 'loading' | 'ready' | 'error';
  url: string;
  entries: readonly RegistryEntry[];
  error: FailureDescription | null;
  /** The entries come from the saved copy after a failed read. */
  stale: boolean;
  signed: boolean;
  /** The back end's text about a missing or bad signature. */
  warning: string | null;
  fetchedAt: number | null;
  /** Why entries of the list were left out. */
  problems: readonly string[];
}

export const INITIAL_REGISTRY_STATE: RegistryState = {
  status: 'idle',
  url: '',
  entries: [],
  error: null,
  stale: false,
  signed: false,
  warning: null,
  fetchedAt: null,
  problems: [],
};

export const FRESH_MS = 600_000;

export class RegistryList {
  readonly state = new Observable<RegistryState>(INITIAL_REGISTRY_STATE);
  private generation = 0;
  private running: Promise<void> | null = null;
  private settleRunning: () => void = () => undefined;
  private reading: AbortController | null = null;

  constructor(private readonly context: StoreContext) {}

  dispose(): void {
    // Whatever the aborted read answers lands nowhere; whoever waits for it is let go.
    this.generation += 1;
    this.reading?.abort();
    this.reading = null;
    this.running = null;
    this.settleRunning();
  }

  entry(id: string): RegistryEntry | undefined {
    return this.state.get().entries.find((entry) => entry.id === id);
  }

  private setState(next: RegistryState): void {
    this.state.set(next);
    this.context.bump();
  }

  /** Brings the list up to date; settles when the newest refresh has finished. */
  refresh(options: { force?: boolean } = {}): Promise<void> {
    const { app, now } = this.context;
    const force = options.force === true;
    if (this.running && !force) return this.running;
    const url = textSetting(app, 'plugins.registryUrl');
    const current = this.state.get();
    if (
      !force &&
      current.status === 'ready' &&
      !current.stale &&
      current.url === url &&
      current.fetchedAt !== null &&
      // A clock set back since the read does not keep the list fresh.
      now() - current.fetchedAt >= 0 &&
      now() - current.fetchedAt < FRESH_MS
    ) {
      return Promise.resolve();
    }
    const generation = ++this.generation;
    this.running ??= new Promise<void>((resolve) => {
      this.settleRunning = resolve;
    });
    const shared = this.running;
    void this.read(generation, url).finally(() => {
      if (generation !== this.generation) return;
      this.running = null;
      this.settleRunning();
    });
    return shared;
  }

  private async read(generation: number, url: string): Promise<void> {
    const { app } = this.context;
    const current = () => generation === this.generation;
    this.setState({ ...this.state.get(), status: 'loading', url });
    const key = textSetting(app, 'plugins.registryPublicKey');
    const allowUnsigned = allowsUnsigned(app);
    this.reading?.abort();
    const reading = new AbortController();
    this.reading = reading;
    try {
      // A plain http:// list can be swapped on the way: only developers who allow unsigned lists use one.
      const secure = /^https:\/\/\S+$/i.test(url) || (allowUnsigned && /^http:\/\/\S+$/i.test(url));
      if (!secure) {
        const plain = /^http:\/\/\S+$/i.test(url);
        throw new StoreRefusal(plain ? 'pluginstore:failure.insecureUrl' : 'pluginstore:failure.badUrl', { url });
      }
      if (!allowUnsigned && !isValidRegistryKey(key)) throw new StoreRefusal('pluginstore:failure.noKey');
      const reply = await app
        .service(PLUGINS)
        .pluginRegistryFetch({ url, publicKey: key, allowUnsigned }, { signal: reading.signal });
      if (!current()) return;
      // Only a signature vouches for the time; an unsigned list behaves as one without it.
      const stamp = reply.signed ? signedTimestamp(reply.trustedComment) : null;
      const marks = stamp === null ? [] : ((await readStateFile(app)).freshness ?? []);
      if (!current()) return;
      const newest = findMark(marks, url, key);
      if (stamp !== null && newest && stamp < newest.timestamp) {
        throw new StoreRefusal('pluginstore:failure.replayed', {
          date: formatDate(newest.readAt, app.i18n.locale),
        });
      }
      const { entries, problems } = parseIndex(reply.text);
      if (problems.length > 0) console.warn('[vantorel] plugin registry entries left out:', problems);
      const fetchedAt = this.context.now();
      this.setState({
        status: 'ready',
        url,
        entries,
        error: null,
        stale: false,
        signed: reply.signed,
        warning: reply.warning,
        fetchedAt,
        problems,
      });
      await saveStateFile(app, {
        index: { url, key, text: reply.text, signed: reply.signed, warning: reply.warning, fetchedAt },
        ...(stamp === null
          ? {}
          : { freshness: withMark(marks, { url, key: keyLine(key), timestamp: stamp, readAt: fetchedAt }) }),
      });
    } catch (error) {
      if (!current()) return;
      const failure = describe(error);
      const saved = (await readStateFile(app)).index;
      if (!current()) return;
      const usable = saved && saved.url === url && saved.key === key && (saved.signed || allowUnsigned);
      if (usable) {
        try {
          const { entries, problems } = parseIndex(saved.text);
          this.setState({
            status: 'ready',
            url,
            entries,
            error: failure,
            stale: true,
            signed: saved.signed,
            warning: saved.warning,
            fetchedAt: saved.fetchedAt,
            problems,
          });
          return;
        } catch {
          // A saved list that no longer parses is no list.
        }
      }
      this.setState({ ...INITIAL_REGISTRY_STATE, status: 'error', url, error: failure });
    } finally {
      if (this.reading === reading) this.reading = null;
    }
  }
}
