import { describe, expect, it } from 'vitest';
import { MemoryBackend } from '../../src/backend/memory/memory-backend';
import { registerCompare } from '../../src/features/compare/register';
import { App } from '../../src/services/app';
import { preferenceRegistry, shownCategories } from '../../src/services/preferences/model';
import { mapStore } from '../support/memory-store';

async function setup() {
  const backend = new MemoryBackend({ store: mapStore() });
  const app = new App(backend, await backend.bootstrap());
  registerCompare(app);
  return app;
}

describe('compare registration', () => {
  it('adds the Compare page with the seven settings, the spaces choice and the moves hint', async () => {
    const app = await setup();
    const ctx = { app, themes: null };
    const page = shownCategories(preferenceRegistry(app), ctx).find((c) => c.id === 'compare')!;
    expect(page.label).toBe('Compare');
    expect(page.items.map((item) => [item.key, item.kind, app.t(item.labelKey!)])).toEqual([
      ['compare.ignoreSpaces', 'select', 'Ignore Spaces'],
      ['compare.ignoreCase', 'boolean', 'Ignore Case'],
      ['compare.ignoreEmptyLines', 'boolean', 'Ignore Empty Lines'],
      ['compare.detectMoves', 'boolean', 'Detect Moves'],
      ['compare.showOnlyDiffs', 'boolean', 'Show Only Differences'],
      ['compare.navigationBar', 'boolean', 'Navigation Bar'],
      ['compare.syncScroll', 'boolean', 'Synchronized Scrolling'],
    ]);
    expect(page.items[0]!.options!(ctx).map((o) => o.label)).toEqual([
      'Off',
      'Leading',
      'Trailing',
      'Leading and Trailing',
      'All',
    ]);
    const hints = page.items.filter((item) => item.hintKey).map((item) => [item.key, app.t(item.hintKey!)]);
    expect(hints).toEqual([
      ['compare.detectMoves', 'Blocks removed in one place and added in another are shown as moved.'],
    ]);
  });
});
