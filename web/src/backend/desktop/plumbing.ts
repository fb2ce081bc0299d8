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

  /** A command whose reply is a text frame, for `unpackText`. */
  protected async callTextFrame(command: string, args: T.JsonObject): Promise<unknown> {
    if (!this.host.invokeTextFrame) return this.call(command, args);
    try {
      return await this.host.invokeTextFrame(command, args);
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

  /**
   * A text file's reply: a JSON head with its meta and stat, then the UTF-8 text; as the frame's
   * bytes, or as both parts already made strings by the host.
   */
  protected unpackText(path: string, reply: unknown): T.OpenedFile {
    const { head, text } = isDecodedFrame(reply)
      ? { head: JSON.parse(reply.head) as T.JsonObject, text: reply.text }
      : decodeFrame(reply);
    return { path, text, meta: head.meta as T.TextMeta, stat: head.stat as T.FileStat };
  }
}

function isDecodedFrame(reply: unknown): reply is { head: string; text: string } {
  if (typeof reply !== 'object' || reply === null || ArrayBuffer.isView(reply)) return false;
  const { head, text } = reply as { head?: unknown; text?: unknown };
  return typeof head === 'string' && typeof text === 'string';
}

function decodeFrame(reply: unknown): { head: T.JsonObject; text: string } {
  const { head, payload } = unpackFrame(reply);
  return { head, text: decodeUtf8(payload) };
}
