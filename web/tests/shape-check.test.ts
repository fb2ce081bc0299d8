// @vitest-environment node
import { describe, expect, it } from 'vitest';
import { shape } from '../src/backend/contract';
import { misfit } from '../src/backend/shape-check';

describe('misfit of a fixed-length list', () => {
  const ranges = shape.array(shape.tuple(shape.integer, shape.integer));
  it.each([
    [
      'pairs',
      [
        [1, 2],
        [3, 4],
      ],
      null,
    ],
    ['none', [], null],
    ['a pair one short', [[1]], 'reply[0]: not a list of 2'],
    ['a pair one long', [[1, 2, 3]], 'reply[0]: not a list of 2'],
    ['a place of another type', [[1, 'b']], 'reply[0][1]: not an integer'],
    ['an object for a pair', [{ 0: 1, 1: 2 }], 'reply[0]: not a list of 2'],
  ])('%s', (_, value, problem) => {
    expect(misfit(value, ranges)).toBe(problem);
  });
});
