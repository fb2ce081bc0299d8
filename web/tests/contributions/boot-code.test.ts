// @vitest-environment node
// Which features run code at boot, against the one list of them with each one's reason: a feature
// that starts running code at boot fails here until it is named there, and the list stays short.
import { describe, expect, it } from 'vitest';
import { bootCodeNames, RUNS_AT_BOOT } from '../../src/registrations';

/** No more than this may run code at boot; lowered as features move to their first use. */
const MOST = 15;

describe('the features that run code at boot', () => {
  const running = bootCodeNames().sort();

  it('are each named with their reason in one place, and none is named that does not', () => {
    expect(running).toEqual(Object.keys(RUNS_AT_BOOT).sort());
    for (const [name, reason] of Object.entries(RUNS_AT_BOOT)) expect(reason?.trim(), name).not.toBe('');
  });

  it('stay few', () => {
    expect(running.length).toBeLessThanOrEqual(MOST);
  });
});
