// A worker stand-in that the test scripts: it records what the host posts, answers pings unless
// told not to, and delivers messages and errors as a worker would.
import type { WorkerHandle } from '../../../src/features/plugins/worker/plugin-worker';

export type Message = Record<string, unknown>;

export class ScriptedWorker implements WorkerHandle {
  readonly posted: Message[] = [];
  terminated = false;
  /** Answers pings by itself unless switched off (a worker stuck in a loop). */
  answersPings = true;
  refusePost: (message: Message) => boolean = () => false;
  private readonly listeners = new Map<string, ((event: Event) => void)[]>();

  postMessage(message: unknown): void {
    const m = message as Message;
    if (this.refusePost(m)) throw new DOMException('could not be cloned', 'DataCloneError');
    this.posted.push(m);
    if (m.k === 'ping' && this.answersPings) queueMicrotask(() => this.send({ k: 'pong', n: m.n }));
  }
  terminate(): void {
    this.terminated = true;
  }
  addEventListener(type: string, listener: (event: Event) => void): void {
    this.listeners.set(type, [...(this.listeners.get(type) ?? []), listener]);
  }
  emit(type: string, event: Event): void {
    for (const l of this.listeners.get(type) ?? []) l(event);
  }
  send(data: unknown): void {
    for (const l of this.listeners.get('message') ?? []) l({ data } as MessageEvent);
  }
  fail(message: string): { prevented: boolean } {
    const event = {
      message,
      prevented: false,
      preventDefault() {
        this.prevented = true;
      },
    };
    for (const l of this.listeners.get('error') ?? []) l(event as unknown as Event);
    return event;
  }
  sent(kind: string): Message[] {
    return this.posted.filter((m) => m.k === kind);
  }
}
