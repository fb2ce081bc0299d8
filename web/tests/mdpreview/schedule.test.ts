import { describe, expect, it } from 'vitest';
import {
  isSlow,
  judgeRender,
  renderDelay,
  runSliced,
  sizeInMb,
  type SlowVerdict,
} from '../../src/features/mdpreview/schedule';

describe('render scheduling', () => {
  it.each([
    [0, 0, 150],
    [99_999, 0, 240],
    [100_000, 400, 600],
    [10_000_000, 0, 1500],
    [0, 2000, 1500],
  ])('waits for %i characters after a %i ms render: %i ms', (length, last, delay) =>
    expect(renderDelay(length, last)).toBe(delay),
  );

  it('judges a document slow after two slow renders and keeps it so down to 75 % of its length', () => {
    const verdict: SlowVerdict = { slowAt: null, strikes: 0 };
    judgeRender(verdict, 100_000, 150, 200);
    judgeRender(verdict, 100_000, 50, 100); // a fast render clears the strike
    judgeRender(verdict, 100_000, 50, 3000);
    expect(verdict).toEqual({ slowAt: null, strikes: 1 });
    judgeRender(verdict, 120_000, 101, 200);
    expect(verdict.slowAt).toBe(120_000);
    expect(isSlow(verdict, 90_000)).toBe(true);
    expect(isSlow(verdict, 89_999)).toBe(false);
  });

  it('names the size of a large document in whole MB, at least 1', () => {
    expect(sizeInMb(0, 10)).toBe(1);
    expect(sizeInMb(5 * 1_048_576 + 600_000, 0)).toBe(6);
  });

  it('runs steps in slices and stops when superseded', async () => {
    let done = 0;
    let alive = true;
    function* steps() {
      for (let i = 0; i < 5; i++) {
        done++;
        if (i === 2) alive = false;
        yield;
      }
    }
    expect(await runSliced(steps(), () => alive)).toBe(false);
    expect(done).toBe(3);
  });
});
