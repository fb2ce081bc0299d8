// @vitest-environment jsdom
// The labels shown without opening anything resolve from the texts in the main chunk: booted with
// view texts that never arrive, no title, menu, setting or element shows a key.
import { afterEach, describe, expect, it, vi } from 'vitest';
import { boot } from '../src/boot';
import { MemoryBackend } from '../src/backend/memory/memory-backend';
import { remember } from '../src/base/remember';
import { BUILT_IN_TABLES, I18nService } from '../src/i18n/i18n';
import { itemLabel, preferenceRegistry, shownCategories } from '../src/services/preferences/model';
import { TOP_MENUS, type ResolvedMenuEntry } from '../src/services/ui/menus';
import { settleBooted, unmountRoots } from './support/settle';

vi.mock('react-dom/client', async (real) => (await import('./support/settle')).keepingRoots(await real()));

// What a text still shaped as a key looks like once looked up.
const RAW_KEY = /^[A-Za-z0-9_-]+:[A-Za-z0-9_.-]+$/;

afterEach(() => {
  unmountRoots();
  document.body.innerHTML = '';
  delete document.body.dataset.ready;
});

function menuLabels(entries: ResolvedMenuEntry[], out: string[]): string[] {
  for (const entry of entries) {
    if (entry.type === 'separator') continue;
    out.push(entry.label);
    if (entry.type === 'submenu') menuLabels(entry.items, out);
  }
  return out;
}

describe('labels shown at boot', () => {
  it('resolve without the view texts', async () => {
    const root = document.createElement('div');
    root.id = 'root';
    document.body.append(root);
    let asked = 0;
    const view = remember(() => {
      asked++;
      return new Promise<never>(() => undefined);
    });
    const i18n = new I18nService({ ...BUILT_IN_TABLES, view });
    const app = await boot({ root, backend: async () => new MemoryBackend(), i18n });
    expect(app).not.toBeNull();
    if (!app) return;

    const shown: Array<[where: string, text: string]> = [];
    for (const command of app.commands.all()) {
      shown.push([command.id, app.i18n.label(command.title)]);
      if (command.category) shown.push([`${command.id} category`, app.i18n.label(command.category)]);
      if (command.keywords) shown.push([`${command.id} keywords`, app.i18n.label(command.keywords)]);
    }
    const context = {
      when: () => true,
      label: (text: string) => app.i18n.label(text),
      commandTitle: (id: string) => {
        const title = app.commands.get(id)?.title;
        return title === undefined ? undefined : app.i18n.label(title);
      },
      isEnabled: () => true,
      isChecked: () => false,
      keyLabel: () => undefined,
    };
    for (const menu of TOP_MENUS) {
      shown.push([`menu ${menu.id}`, app.i18n.label(menu.label)]);
      for (const label of menuLabels(app.menus.resolve(menu.id, context), [])) shown.push([`menu ${menu.id}`, label]);
    }
    for (const panel of app.panels.all()) shown.push([`panel ${panel.id}`, app.i18n.label(panel.title)]);
    const ctx = { app, themes: null };
    for (const category of shownCategories(preferenceRegistry(app), ctx)) {
      shown.push([`settings ${category.id}`, category.label]);
      for (const item of category.items) shown.push([`setting ${item.key}`, itemLabel(item, ctx)]);
    }
    for (const element of document.querySelectorAll('*')) {
      for (const name of ['title', 'aria-label', 'placeholder']) {
        const value = element.getAttribute(name);
        if (value !== null) shown.push([`<${element.tagName.toLowerCase()} ${name}>`, value]);
      }
      for (const node of element.childNodes) {
        if (node.nodeType === Node.TEXT_NODE)
          shown.push([`<${element.tagName.toLowerCase()}>`, node.textContent ?? '']);
      }
    }

    expect(shown.length).toBeGreaterThan(500);
    expect(shown.filter(([, text]) => RAW_KEY.test(text.trim()))).toEqual([]);
    // Asked for at most once: by code that waits for them before it adds labels (Remote Files as
    // it starts), never by a look-up that missed.
    expect(asked).toBeLessThanOrEqual(1);
    await settleBooted(app);
  });
});
