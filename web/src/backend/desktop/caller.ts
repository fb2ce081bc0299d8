// The one typed way the desktop build calls the back end: a command of the tables with its
// argument record, answered with its reply. Each domain's object (in this folder) is built
// over it, with small adapters beside the calls for byte frames and channels.
import type { Args, BodyCommand, CommandName, Event, JsonCommand, Reply } from '../commands';
import { commandSpec } from '../commands';
import { BackendError, unavailable } from '../errors';
import type { HostBridge, HostChannel } from '../host-bridge';
import { JobIds } from '../jobs';
import { misfit } from '../shape-check';
import type * as T from '../types';
import { asBytes, decodeUtf8, encodeMeta, unpackFrame } from '../wire';

export type Channel = HostChannel & { close(): void };

/** A command without required arguments may be called without an argument object. */
type ArgList<N extends CommandName> = Record<string, never> extends Args<N> ? [args?: Args<N>] : [args: Args<N>];

export class DesktopCaller {
  readonly ids = new JobIds();

  constructor(readonly host: HostBridge) {}

  /** Calls a command with JSON arguments. */
  async call<N extends JsonCommand>(name: N, ...rest: ArgList<N>): Promise<Reply<N>> {
    const [args] = rest;
    const spec = commandSpec(name);
    if (spec.unavailable !== undefined) throw unavailable(spec.unavailable);
    try {
      const json = args as T.JsonObject | undefined;
      if (spec.reply === 'textFrame' && this.host.invokeTextFrame)
        return (await this.host.invokeTextFrame(name, json)) as Reply<N>;
      const reply = await this.host.invoke(name, json);
      return (spec.reply === 'json' ? checked(name, reply) : asBytes(reply)) as Reply<N>;
    } catch (error) {
      throw BackendError.from(error);
    }
  }

  /** Calls a command whose request is a byte body with its argument record in the header. */
  async send<N extends BodyCommand>(name: N, body: Uint8Array, args: Args<N>): Promise<Reply<N>> {
    const spec = commandSpec(name);
    if (spec.unavailable !== undefined) throw unavailable(spec.unavailable);
    try {
      const reply = await this.host.invokeRaw(name, body, encodeMeta(args as T.JsonObject));
      return (spec.reply === 'json' ? checked(name, reply) : asBytes(reply)) as Reply<N>;
    } catch (error) {
      throw BackendError.from(error);
    }
  }

  /** A channel for the command's events. */
  channel<N extends CommandName>(name: N, onMessage: (message: Event<N>) => void): Channel {
    const { eventShape } = commandSpec(name);
    return this.host.channel((message) => {
      const problem = eventShape ? misfit(message, eventShape, 'event') : null;
      // An event that is not the declared record reaches no feature.
      if (problem) console.warn(`[vantorel] ${name}: ${problem}`);
      else onMessage(message as Event<N>);
    });
  }

  /** A channel that lives for one call: closed when the call settles. */
  async withChannel<N extends CommandName, R>(
    name: N,
    onMessage: (message: Event<N>) => void,
    run: (channel: Channel) => Promise<R>,
  ): Promise<R> {
    const channel = this.channel(name, onMessage);
    try {
      return await run(channel);
    } finally {
      channel.close();
    }
  }
}

/** The reply, once it is known to be the record its command declares. */
function checked(name: CommandName, reply: unknown): unknown {
  const { replyShape } = commandSpec(name);
  const problem = replyShape ? misfit(reply, replyShape) : null;
  if (problem) throw new BackendError('internal', `${name}: the back end's ${problem}`);
  return reply;
}

/**
 * A text file's reply: a JSON head with its meta and stat, then the UTF-8 text; as the frame's
 * bytes, or as both parts already made strings by the host.
 */
export function unpackText(path: string, reply: unknown): T.OpenedFile {
  const { head, text } = isDecodedFrame(reply)
    ? { head: JSON.parse(reply.head) as T.JsonObject, text: reply.text }
    : decodeFrame(reply);
  return { path, text, meta: head.meta as T.TextMeta, stat: head.stat as T.FileStat };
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
