// @vitest-environment jsdom
// The whole boot with the declared features against the same boot with every feature registered
// at once: the same commands in the same order, keys, menus (labels, enabled and checked states,
// key labels), toolbar buttons (order and icons), preference pages and items, setting defaults and context keys, before the declared features load and after.
import { renderToStaticMarkup } from 'react-dom/server';
import { afterEach, describe, expect, it, vi } from 'vitest';
import type { App } from '../../src/services/app';
import { builtInRegistrations, eagerRegistrations, featureCode, orderedRegistrations } from '../../src/registrations';
import { contributionRegistry, loadsOnceStarted } from '../../src/services/contributions/registry';
import { extensionsStarted } from '../../src/services/extensions/registry';
import { menuContext } from '../../src/frame/menubar/menu-context';
import { makeMemoryApp } from '../support/frame-app';
import { remoteCodeLoaded } from '../support/settle';
import { preferenceRegistry, type PreferenceContext } from '../../src/services/preferences/model';

afterEach(() => vi.restoreAllMocks());

async function booted(registrations: typeof builtInRegistrations): Promise<App> {
  const app = await makeMemoryApp();
  await app.use(...orderedRegistrations(registrations));
  await extensionsStarted(app);
  return app;
}

/** Plain data, a function written as "function" (two apps never share one). */
const asData = (value: unknown): unknown =>
  JSON.parse(JSON.stringify(value, (_key, v: unknown) => (typeof v === 'function' ? 'function' : v)));

/** Everything a user can reach at this moment, as plain data. */
function reachable(app: App) {
  const menuIds = [...(app.menus as unknown as { items: Map<string, unknown> }).items.keys()].sort();
  const defaults = (app.settings as unknown as { defaults: Map<string, unknown> }).defaults;
  const context = (app.context as unknown as { values: Map<string, unknown> }).values;
  const preferences = preferenceRegistry(app);
  return {
    preferencePages: asData(
      preferences.pages().map((page) => ({ ...page, label: page.label({ app } as unknown as PreferenceContext) })),
    ),
    // Each page's items in order; pages whose code loads later add theirs later.
    preferenceItems: asData(
      [...preferences.items()].sort((a, b) =>
        (a.category ?? '') < (b.category ?? '') ? -1 : a.category === b.category ? 0 : 1,
      ),
    ),
    commands: app.commands.all().map((c) => ({
      id: c.id,
      title: app.t(c.title),
      category: c.category && app.t(c.category),
      keywords: c.keywords,
      when: c.when,
      keys: c.keys,
      recordable: c.recordable,
      palette: c.palette,
      source: c.source,
      enabled: app.commands.isEnabled(c.id),
      checked: app.commands.isChecked(c.id),
    })),
    keys: app.keybindings.all().map((b) => ({ ...b })),
    toolbar: app.toolbar.items
      .get()
      .map(({ icon, ...item }) => ({ ...item, icon: icon === undefined ? null : renderToStaticMarkup(icon) })),
    menus: Object.fromEntries(menuIds.map((id) => [id, app.menus.resolve(id, menuContext(app))])),
    defaults: Object.fromEntries([...defaults].sort(([a], [b]) => (a < b ? -1 : 1))),
    context: Object.fromEntries(
      [...context].map(([key, value]) => [key, typeof value === 'function' ? 'computed' : value]),
    ),
  };
}

describe('the boot with declared features', () => {
  it('offers what the boot with every feature loaded offers, before and after they load', async () => {
    vi.spyOn(console, 'warn').mockImplementation(() => undefined);
    const eager = await booted(await eagerRegistrations());
    const declared = await booted(builtInRegistrations);
    const registry = contributionRegistry(declared);
    for (const name of Object.keys(featureCode)) expect(registry.isActive(name)).toBe(false);
    // Start-up ends: the features waiting for it load, as the app's start would do.
    for (const declaration of registry.declarations().filter(loadsOnceStarted))
      await registry.activate(declaration.name);
    await extensionsStarted(declared);
    expect(reachable(declared)).toEqual(reachable(eager));

    // A setting a checked state follows, changed before the feature loads.
    for (const app of [eager, declared]) app.settings.set('edit.caseLocale', 'tr');
    expect(reachable(declared)).toEqual(reachable(eager));

    for (const name of Object.keys(featureCode)) await contributionRegistry(declared).activate(name);
    expect(reachable(declared)).toEqual(reachable(eager));
    await remoteCodeLoaded();
  });
});
