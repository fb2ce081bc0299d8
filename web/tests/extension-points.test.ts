import { describe, expect, it } from 'vitest';
import { contributionKey, ExtensionPoints, serviceKey } from '../src/services/extension-points';

describe('extension points', () => {
  it('provides a service until its handle is disposed, and refuses a second provider', () => {
    const points = new ExtensionPoints();
    const key = serviceKey<{ name: string }>('test.service');
    const changes: string[] = [];
    points.onDidChange((id) => changes.push(id));
    expect(points.service(key)).toBeUndefined();
    const first = { name: 'first' };
    const handle = points.provide(key, first);
    expect(points.service(key)).toBe(first);
    expect(() => points.provide(key, { name: 'second' })).toThrow(/already provided/);
    handle.dispose();
    expect(points.service(key)).toBeUndefined();
    handle.dispose();
    const again = points.provide(key, { name: 'again' });
    // A stale handle must not withdraw the newer provider.
    handle.dispose();
    expect(points.service(key)?.name).toBe('again');
    again.dispose();
    expect(changes).toEqual(['test.service', 'test.service', 'test.service', 'test.service']);
  });

  it('keeps contributions in order of addition and removes exactly the disposed one', () => {
    const points = new ExtensionPoints();
    const key = contributionKey<string>('test.list');
    const a = points.contribute(key, 'a');
    points.contribute(key, 'b');
    const a2 = points.contribute(key, 'a');
    expect(points.contributions(key)).toEqual(['a', 'b', 'a']);
    a2.dispose();
    expect(points.contributions(key)).toEqual(['a', 'b']);
    a.dispose();
    a.dispose();
    expect(points.contributions(key)).toEqual(['b']);
    expect(points.contributions(contributionKey<string>('test.other'))).toEqual([]);
  });
});
