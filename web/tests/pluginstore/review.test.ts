// The checks of a staged package before it may be committed, and the busy texts of the views.
import { describe, expect, it } from 'vitest';
import { parseIndex } from '../../src/features/pluginstore/registry-index';
import { checkListedPackage, validatePackage } from '../../src/features/pluginstore/review';
import { busyText, formatSize, type WorkKind } from '../../src/features/pluginstore/format';
import { StoreRefusal } from '../../src/features/pluginstore/failures';
import { entry, indexText } from './fixtures';

const manifest = (extra: Record<string, unknown> = {}) => ({
  id: 'acme.tools',
  name: 'Acme Tools',
  version: '1.2.0',
  publisher: 'acme',
  description: 'Tools',
  engines: { vantorel: '>=0.1.0' },
  apiVersion: 1,
  ...extra,
});

const prepared = (value: unknown) => ({ id: 'acme.tools', manifest: JSON.stringify(value) });
const refusal = (run: () => unknown) => {
  try {
    run();
  } catch (error) {
    if (error instanceof StoreRefusal) return { key: error.key, vars: error.vars };
    throw error;
  }
  return null;
};

describe('the review of a staged package', () => {
  const listed = (extra: Record<string, unknown> = {}) =>
    parseIndex(indexText([entry('acme.tools', { version: '1.2.0', ...extra })])).entries[0]!;
  const review = (value: unknown, builtin: string[] = [], listing = listed()) =>
    refusal(() => {
      const checked = validatePackage(prepared(value), '1.4.0', (id) => builtin.includes(id));
      checkListedPackage(checked, listing);
    });

  it.each<[string, () => ReturnType<typeof review>, { key: string; vars?: object } | null]>([
    ['a package that is what the list gives', () => review(manifest()), null],
    [
      'one whose plugin.json is not valid',
      () => review({ ...manifest(), version: 'one' }),
      { key: 'pluginstore:refusal.invalid' },
    ],
    [
      "one with a built-in plugin's id",
      () => review(manifest(), ['acme.tools']),
      { key: 'pluginstore:refusal.builtin', vars: { id: 'acme.tools' } },
    ],
    [
      'one of another version than listed',
      () => review(manifest({ version: '1.3.0' })),
      { key: 'pluginstore:refusal.version', vars: { package: '1.3.0', listed: '1.2.0' } },
    ],
    [
      'one that adds a network host the list does not give',
      () =>
        review(
          manifest({ permissions: { network: ['api.acme.example', 'evil.example'] } }),
          [],
          listed({ permissions: { network: ['api.acme.example'] } }),
        ),
      { key: 'pluginstore:refusal.permissions' },
    ],
    [
      'one that reads more files than listed',
      () =>
        review(
          manifest({ permissions: { 'fs.read': { scope: 'any' } } }),
          [],
          listed({ permissions: { 'fs.read': { scope: 'workspace' } } }),
        ),
      { key: 'pluginstore:refusal.permissions' },
    ],
    [
      'one that asks for less than listed',
      () => review(manifest({ permissions: {} }), [], listed({ permissions: { clipboard: true } })),
      null,
    ],
  ])('%s', (_, run, expected) => {
    const outcome = run();
    if (expected === null) expect(outcome).toBeNull();
    else expect(outcome).toMatchObject(expected);
  });

  it('gives every problem of an invalid plugin.json, one per line', () => {
    const outcome = refusal(() => validatePackage(prepared({ id: 'X' }), '1.4.0', () => false));
    expect(outcome?.key).toBe('pluginstore:refusal.invalid');
    expect(String(outcome?.vars.detail).split('\n').length).toBeGreaterThan(1);
  });
});

describe('sizes and busy texts', () => {
  it.each([
    [0, '0 B'],
    [1023, '1,023 B'],
    [1024, '1 KB'],
    [1_048_575, '1,024 KB'],
    [1_048_576, '1 MB'],
    [2_000_000, '1.9 MB'],
    [52_428_800, '50 MB'],
  ])('%i bytes are %s', (bytes, text) => {
    expect(formatSize(bytes, 'en')).toBe(text);
  });

  const t = (key: string, vars: Record<string, unknown> = {}) => `${key} ${JSON.stringify(vars)}`;
  it.each<[string, WorkKind, { received: number; total: number | null } | undefined, number, string]>([
    ['the share of the reported total', 'install', { received: 500, total: 1000 }, 9, 'percent {"percent":50}'],
    [
      'the share of the listed size without a total',
      'update',
      { received: 1_000_000, total: null },
      2_000_000,
      'percent {"percent":50}',
    ],
    ['at most 100 %', 'install', { received: 3000, total: null }, 1000, 'percent {"percent":100}'],
    ['the bytes without any size', 'install', { received: 2048, total: null }, 0, 'received {"size":"2 KB"}'],
    ['the kind before any progress', 'update', undefined, 1000, 'update {}'],
    ['the kind for an uninstall', 'uninstall', { received: 1, total: 2 }, 0, 'uninstall {}'],
  ])('show %s', (_, kind, progress, listed, text) => {
    expect(busyText(t, 'en', kind, progress, listed)).toBe(`pluginstore:busy.${text}`);
  });
});
