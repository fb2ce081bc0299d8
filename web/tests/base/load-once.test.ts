import { describe, expect, it } from 'vitest';
import { loadOnce } from '../../src/base/load-once';

describe('loadOnce', () => {
  it('runs the load once for concurrent and later callers', async () => {
    let calls = 0;
    const mod = loadOnce(async () => ({ n: ++calls }));
    expect(mod.loaded).toBeUndefined();
    const [a, b] = await Promise.all([mod(), mod()]);
    expect(a).toBe(b);
    expect(await mod()).toBe(a);
    expect(mod.loaded).toBe(a);
    expect(calls).toBe(1);
  });

  it('tries a failed load again on the next call', async () => {
    let calls = 0;
    const mod = loadOnce(async () => {
      calls++;
      if (calls === 1) throw new Error('chunk missing');
      return 'ok';
    });
    await expect(mod()).rejects.toThrow('chunk missing');
    expect(mod.loaded).toBeUndefined();
    expect(await mod()).toBe('ok');
    expect(calls).toBe(2);
  });

  it('use() loads, then passes the value and the arguments through', async () => {
    const mod = loadOnce(async () => ({ add: (a: number, b: number) => a + b }));
    const add = mod.use((m, a: number, b: number) => m.add(a, b));
    expect(await add(2, 3)).toBe(5);
    const fails = mod.use(() => {
      throw new Error('inside');
    });
    await expect(fails()).rejects.toThrow('inside');
  });
});
