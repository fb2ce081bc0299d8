// The command plumbing every desktop domain shares: calls over the host bridge, channels and
// job ids. Each domain extends the one before it, so `DesktopBackend` is all of them.
import { BackendError } from '../errors';
import type { HostBridge, HostChannel } from '../host-bridge';
import { JobIds } from '../jobs';
import type * as T from '../types';
import { decodeUtf8, encodeMeta, unpackFrame } from '../wire';

export const DESKTOP_KIND = 'desktop';

export type Channel = HostChannel & { close(): void };

export class DesktopPlumbing {
  protected readonly ids = new JobIds();

  constructor(protected readonly host: HostBridge) {}

  protected async call<R>(command: string, args?: T.JsonObject): Promise<R> {
    try {
      return (await this.host.invoke(command, args)) as R;
    } catch (error) {
      throw BackendError.from(error);
    }
  }

  protected async callRaw<R>(command: string, body: Uint8Array, meta: T.JsonObject): Promise<R> {
    try {
      return (await this.host.invokeRaw(command, body, encodeMeta(meta))) as R;
    } catch (error) {
      throw BackendError.from(error);
    }
  }

  /** A channel that lives for one call: closed when the call settles. */
  protected async withChannel<R>(
    onMessage: (message: unknown) => void,
    run: (channel: Channel) => Promise<R>,
  ): Promise<R> {
    const channel = this.host.channel(onMessage);
    try {
      return await run(channel);
    } finally {
      channel.close();
    }
  }

  /** A text file's reply: a JSON head with its meta and stat, then the UTF-8 text. */
  protected unpackText(path: string, reply: unknown): T.OpenedFile {
    const { head, payload } = unpackFrame(reply);
    return { path, text: decodeUtf8(payload), meta: head.meta as T.TextMeta, stat: head.stat as T.FileStat };
  }
}
