// The host's end of the message protocol with one worker: numbered calls to the worker and their
// answers, and the answers to the worker's requests. Both directions refuse messages above the
// size limit before posting them.
import type { HostMessage, ReceivedError } from './protocol';
import { RpcError, wireErrorOf, type WireError } from './rpc-error';
import { tooLargeToSend } from './message-size';
import type { PluginRequestHandler } from './types';

export const messageTooLarge = () =>
  new RpcError('the message is larger than 64 MB', 'tooLarge', { key: 'messageTooLarge' });

const ANSWER_TOO_LARGE: WireError = {
  message: 'the answer is larger than 64 MB',
  code: 'tooLarge',
  i18n: { key: 'plugins:hostError.answerTooLarge' },
};

interface PendingCall {
  method: string;
  resolve(value: unknown): void;
  reject(error: Error): void;
}

export interface RpcPeerHooks {
  /** A request of the worker is being answered; the function returned is called once it is. */
  requestStarted(): () => void;
}

const NO_HOOKS: RpcPeerHooks = { requestStarted: () => () => {} };

const errorText = (error: unknown) =>
  typeof (error as { message?: unknown } | null)?.message === 'string' ? (error as Error).message : String(error);

export class RpcPeer {
  private nextId = 1;
  private readonly pending = new Map<number, PendingCall>();
  private closedWith: Error | null = null;

  constructor(
    private readonly post: (message: HostMessage) => void,
    private readonly handleRequest: PluginRequestHandler,
    private readonly hooks: RpcPeerHooks = NO_HOOKS,
  ) {}

  get closed(): boolean {
    return this.closedWith !== null;
  }

  /** Calls the worker; `id` is the call's number, for the watchdog. */
  call(method: string, params: unknown): { id: number; result: Promise<unknown> } {
    const id = this.nextId++;
    const result = new Promise<unknown>((resolve, reject) => {
      if (this.closedWith) {
        reject(this.closedWith);
        return;
      }
      if (tooLargeToSend(params)) {
        reject(messageTooLarge());
        return;
      }
      this.pending.set(id, { method, resolve, reject });
      try {
        this.post({ k: 'call', id, method, params });
      } catch (error) {
        this.pending.delete(id);
        reject(new RpcError(`cannot send ${method}: ${errorText(error)}`, 'invalid'));
      }
    });
    return { id, result };
  }

  /** A notification; nothing is sent once closed or when it is too large. */
  event(name: string, data: unknown): void {
    if (this.closedWith || tooLargeToSend(data)) return;
    try {
      this.post({ k: 'event', name, data });
    } catch {
      // An event that cannot be cloned is simply not delivered; it has no answer to fail.
    }
  }

  /** Settles a call with the worker's answer; answers to unknown calls (timed out) are dropped. */
  settle(id: number, answer: { ok: true; value: unknown } | { ok: false; error: ReceivedError }): void {
    const call = this.pending.get(id);
    if (!call) return;
    this.pending.delete(id);
    if (answer.ok) call.resolve(answer.value);
    else call.reject(RpcError.fromWire(answer.error));
  }

  /** Ends one call without waiting for the worker (its time is up). */
  fail(id: number, error: Error): void {
    const call = this.pending.get(id);
    if (!call) return;
    this.pending.delete(id);
    call.reject(error);
  }

  /** The method of a call still waiting, if any. */
  methodOf(id: number): string | undefined {
    return this.pending.get(id)?.method;
  }

  /** Answers one request of the worker. */
  async answer(id: number, method: string, params: unknown): Promise<void> {
    if (this.closedWith) return;
    let reply: { ok: true; value: unknown } | { ok: false; error: WireError };
    if (tooLargeToSend(params)) {
      reply = { ok: false, error: messageTooLarge().toWire() };
    } else {
      const ended = this.hooks.requestStarted();
      try {
        const value = await this.handleRequest(method, params);
        reply = tooLargeToSend(value) ? { ok: false, error: ANSWER_TOO_LARGE } : { ok: true, value };
      } catch (error) {
        reply = { ok: false, error: wireErrorOf(error) };
      } finally {
        ended();
      }
    }
    if (this.closedWith) return;
    try {
      this.post({ k: 'res', id, ...reply });
    } catch (error) {
      try {
        this.post({ k: 'res', id, ok: false, error: { message: errorText(error), code: 'invalid' } });
      } catch {
        // Even the error cannot be sent; the worker's request stays open until it stops.
      }
    }
  }

  /** Fails every waiting call with the reason; nothing more is sent. */
  close(reason: Error): void {
    if (this.closedWith) return;
    this.closedWith = reason;
    const calls = [...this.pending.values()];
    this.pending.clear();
    for (const call of calls) call.reject(reason);
  }
}
