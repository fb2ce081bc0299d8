// The cases shared with the back end's compare engine: both engines give the same hunks.
import { readFileSync } from 'node:fs';
import { resolve } from 'node:path';
import { describe, expect, it } from 'vitest';
import { LineDiffer } from '../../src/base/line-diff';

interface SharedCase {
  name: string;
  a: number[];
  b: number[];
  budget: number;
  hunks: [number, number, number, number][];
  truncated: boolean;
}

const { cases } = JSON.parse(
  readFileSync(resolve(__dirname, '../../../core/tests/data/line_compare_cases.json'), 'utf8'),
) as {
  cases: SharedCase[];
};

describe('line compare cases shared with the back end', () => {
  it('has cases', () => expect(cases.length).toBeGreaterThan(10));
  it.each(cases)('$name', ({ a, b, budget, hunks, truncated }) => {
    const differ = new LineDiffer(a, b, budget);
    differ.step();
    expect(differ.result().map((h) => [h.fromA, h.toA, h.fromB, h.toB])).toEqual(hunks);
    expect(differ.truncated).toBe(truncated);
  });
});
