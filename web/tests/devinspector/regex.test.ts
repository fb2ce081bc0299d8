import { describe, expect, it } from 'vitest';
import { MAX_MATCHES, MAX_PREVIEW, MAX_TEXT, runRegex, type RegexJob } from '../../src/features/devinspector/regex';
import { RegexRunner, SUPERSEDED, type RegexWorkerPort } from '../../src/features/devinspector/regex-client';

const job = (change: Partial<RegexJob>): RegexJob => ({
  pattern: '',
  flags: 'gm',
  text: '',
  replacement: null,
  ...change,
});

describe('the Regex Lab run', () => {
  it("shows the engine's error for a pattern that does not compile and nothing for the empty pattern", () => {
    const unclosed = '(';
    let message = '';
    try {
      new RegExp(unclosed, 'gm');
    } catch (error) {
      message = (error as Error).message;
    }
    expect(runRegex(job({ pattern: unclosed, text: 'abc' }))).toEqual({ ok: false, error: message });
    expect(runRegex(job({ pattern: '', text: 'abc' }))).toEqual({ ok: true, matches: [], truncated: false });
  });

  it('lists matches with groups, named groups and empty matches advancing one position', () => {
    const result = runRegex(job({ pattern: '(?<word>\\w)(\\d)?|x*', text: 'a1 b' }));
    expect(result.ok && result.matches.map((m) => [m.index, m.text, m.groups, m.named?.word])).toEqual([
      [0, 'a1', ['a', '1'], 'a'],
      [2, '', [undefined, undefined], undefined],
      [3, 'b', ['b', undefined], 'b'],
      [4, '', [undefined, undefined], undefined],
    ]);
  });

  it('takes only the first match without g and honours i, m and s', () => {
    const text = 'One\ntwo\nONE';
    const first = runRegex(job({ pattern: '^one', flags: 'im', text }));
    expect(first.ok && first.matches.map((m) => m.index)).toEqual([0]);
    const all = runRegex(job({ pattern: '^one', flags: 'gim', text }));
    expect(all.ok && all.matches.map((m) => m.index)).toEqual([0, 8]);
    const dotAll = runRegex(job({ pattern: 'e.t', flags: 'gs', text }));
    expect(dotAll.ok && dotAll.matches.map((m) => m.text)).toEqual(['e\nt']);
  });

  it.each([
    ['300 matches are not capped', 'a'.repeat(MAX_MATCHES), MAX_MATCHES, false],
    ['a 301st match caps', 'a'.repeat(MAX_MATCHES + 1), MAX_MATCHES, true],
    ['a text past the limit is cut and capped', `${'b'.repeat(MAX_TEXT)}a`, 0, true],
  ])('%s', (_name, text, count, truncated) => {
    const result = runRegex(job({ pattern: 'a', text }));
    expect(result.ok && [result.matches.length, result.truncated]).toEqual([count, truncated]);
  });

  it('previews the replacement of the whole (cut) text up to 4,000 characters', () => {
    const result = runRegex(job({ pattern: '(\\w+)@(\\w+)', text: 'ann@x, bo@y', replacement: '$2:$1' }));
    expect(result.ok && result.replaced).toBe('x:ann, y:bo');
    const long = runRegex(job({ pattern: 'a', text: 'a'.repeat(5000), replacement: 'bb' }));
    expect(long.ok && long.replaced).toBe('b'.repeat(MAX_PREVIEW));
  });
});

/** A worker stand-in that answers only when told to. */
class FakeWorker implements RegexWorkerPort {
  static made: FakeWorker[] = [];
  onmessage: RegexWorkerPort['onmessage'] = null;
  onerror: RegexWorkerPort['onerror'] = null;
  terminated = false;
  sent: Array<{ id: number; job: RegexJob }> = [];
  constructor() {
    FakeWorker.made.push(this);
  }
  postMessage(message: { id: number; job: RegexJob }) {
    this.sent.push(message);
  }
  terminate() {
    this.terminated = true;
  }
  /** Says the last job began, as the worker does once it is loaded and takes it. */
  start() {
    this.onmessage?.({ data: { id: this.sent.at(-1)!.id, started: true } } as MessageEvent);
  }
  answer() {
    const { id, job } = this.sent.at(-1)!;
    this.onmessage?.({ data: { id, result: runRegex(job) } } as MessageEvent);
  }
}

describe('the Regex Lab worker client', () => {
  it('stops a run that takes too long and starts a fresh worker for the next', async () => {
    FakeWorker.made = [];
    const runner = new RegexRunner(() => new FakeWorker(), 30);
    const running = runner.run(job({ pattern: '(a+)+$', text: 'aaab' }));
    FakeWorker.made[0]!.start();
    const slow = await running;
    expect(slow).toEqual({ ok: false, error: 'timeout', timedOut: true });
    expect(FakeWorker.made[0]!.terminated).toBe(true);

    const next = runner.run(job({ pattern: 'a', text: 'aa' }));
    FakeWorker.made[1]!.answer();
    const result = await next;
    expect(result.ok && result.matches.length).toBe(2);
    expect(FakeWorker.made).toHaveLength(2);
    runner.dispose();
  });

  it('counts the time from the start of the run, not from the loading of a fresh worker', async () => {
    FakeWorker.made = [];
    const runner = new RegexRunner(() => new FakeWorker(), 30);
    const run = runner.run(job({ pattern: 'a', text: 'aa' }));
    const outcome = Promise.race([run, new Promise((ok) => setTimeout(() => ok('still waiting'), 120))]);
    expect(await outcome).toBe('still waiting');
    expect(FakeWorker.made[0]!.terminated).toBe(false);
    FakeWorker.made[0]!.start();
    FakeWorker.made[0]!.answer();
    const result = await run;
    expect(result.ok && result.matches.length).toBe(2);
    runner.dispose();
  });

  it('stops a run that a newer one replaces', async () => {
    FakeWorker.made = [];
    const runner = new RegexRunner(() => new FakeWorker(), 60_000);
    const old = runner.run(job({ pattern: 'a' }));
    const fresh = runner.run(job({ pattern: 'b', text: 'b' }));
    expect(await old).toBe(SUPERSEDED);
    expect(FakeWorker.made[0]!.terminated).toBe(true);
    FakeWorker.made[1]!.answer();
    const result = await fresh;
    expect(result.ok && result.matches.map((m) => m.text)).toEqual(['b']);
    runner.dispose();
  });
});
