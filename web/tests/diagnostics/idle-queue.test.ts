import { afterEach, describe, expect, it, vi } from 'vitest';
import { IdleQueue } from '../../src/features/diagnostics/idle-queue';

type IdleRun = (deadline: { timeRemaining(): number; didTimeout: boolean }) => void;

describe('work deferred to idle time', () => {
  afterEach(() => vi.unstubAllGlobals());

  /** Idle callbacks handed over to the test, which runs them with the idle time it chooses. */
  function stubIdle(): IdleRun[] {
    const pending: IdleRun[] = [];
    vi.stubGlobal('requestIdleCallback', (run: IdleRun) => pending.push(run));
    vi.stubGlobal('cancelIdleCallback', (handle: number) => pending.splice(handle - 1, 1, () => undefined));
    return pending;
  }

  it('runs the items in order, skips the ones taken out, and gets through a busy page by its timeout', () => {
    const pending = stubIdle();
    const ran: number[] = [];
    const queue = new IdleQueue<number>((n) => ran.push(n));
    for (let n = 0; n < 50; n++) queue.add(n);
    queue.delete(3);
    expect(pending).toHaveLength(1);
    // Called by its timeout: no idle time left, still a slice's worth of cheap items.
    pending.shift()!({ timeRemaining: () => 0, didTimeout: true });
    expect(ran).toEqual([...Array(50).keys()].filter((n) => n !== 3));
    expect(pending).toHaveLength(0);
  });

  it('leaves the rest for the next idle time when a slice is used up, and goes on after a failing item', () => {
    const pending = stubIdle();
    const errors = vi.spyOn(console, 'error').mockImplementation(() => undefined);
    const ran: string[] = [];
    let clock = 0;
    vi.spyOn(performance, 'now').mockImplementation(() => clock);
    const queue = new IdleQueue<string>((item) => {
      clock += 5;
      if (item === 'bad') throw new Error('bad item');
      ran.push(item);
    });
    for (const item of ['a', 'bad', 'b', 'c', 'd']) queue.add(item);
    pending.shift()!({ timeRemaining: () => 12, didTimeout: false });
    expect(ran).toEqual(['a', 'b']);
    expect(pending).toHaveLength(1);
    pending.shift()!({ timeRemaining: () => 50, didTimeout: false });
    expect(ran).toEqual(['a', 'b', 'c', 'd']);
    expect(errors).toHaveBeenCalledTimes(1);
    vi.restoreAllMocks();
  });
});
