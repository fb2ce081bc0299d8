// @vitest-environment jsdom
// The user guide names menus, preference pages and keys in bold; each must exist in the product as
// built, in both languages of the guide, so that a renamed or removed command fails here.
import { readFileSync, readdirSync } from 'node:fs';
import { resolve } from 'node:path';
import { beforeAll, describe, expect, it } from 'vitest';
import { appWithEveryCommand, referenceFile } from '../../src/shortcut-reference-build';
import type { App } from '../../src/services/app';
import { menuContext } from '../../src/frame/menubar/menu-context';
import { TOP_MENUS, type ResolvedMenuEntry } from '../../src/services/ui/menus';
import { itemLabel, preferenceRegistry, shownCategories } from '../../src/services/preferences/model';

const DOCS = resolve(__dirname, '../../src/features/docs');
const LANGUAGES = ['en', 'tr'] as const;

const guide = (language: string) =>
  readdirSync(resolve(DOCS, 'user-guide', language))
    .filter((file) => file.endsWith('.md'))
    .map((file) => ({ file, text: readFileSync(resolve(DOCS, 'user-guide', language, file), 'utf8') }));
/** The bold phrases of a Markdown text, its backslash escapes undone ("Ctrl+\\`" is "Ctrl+`"). */
const boldPhrases = (text: string) =>
  [...text.matchAll(/\*\*([^*\n]+)\*\*/g)].map((m) => m[1]!.replace(/\\(.)/g, '$1').trim());

const MODIFIERS = /^(?:(?:Ctrl|Alt|Shift)(?:\+(?:Ctrl|Alt|Shift))*|[⌘⌥⇧⌃]+)$/;
/** A key chord as the guide writes it: "Ctrl+Shift+T", "F3", "⇧⌘T". Bare modifiers are not keys. */
const isKey = (phrase: string) =>
  !MODIFIERS.test(phrase) && /^(?:(?:Ctrl|Alt|Shift)\+\S+|F\d{1,2}|[⌘⌥⇧⌃]+\S+)$/.test(phrase);

/**
 * Keys the guide names that are not a command's: clipboard keys the browser engine handles itself
 * (in the editor and in the terminal, where Ctrl+C interrupts), so no command binds them.
 */
const KEYS_OUTSIDE_THE_REFERENCE = new Set(['Ctrl+C', 'Ctrl+X', 'Ctrl+V']);

let app: App;
beforeAll(async () => {
  app = await appWithEveryCommand();
  await preferenceRegistry(app).loadAll();
}, 120_000);

/** The menu bar with every item, whatever the current context hides. */
function menuBar(): ResolvedMenuEntry[] {
  const context = { ...menuContext(app), when: () => true };
  return TOP_MENUS.map((menu) => ({
    type: 'submenu' as const,
    id: menu.id,
    label: context.label(menu.label),
    items: app.menus.resolve(menu.id, context),
  }));
}

const plain = (label: string) => label.replace(/…$/, '').trim();

/** Names a "Settings → Preferences → …" path may go on with: pages, their headings and rows. */
function preferenceNames(): Set<string> {
  const ctx = { app, themes: null };
  const names = new Set<string>();
  for (const category of shownCategories(preferenceRegistry(app), ctx)) {
    names.add(plain(category.label));
    if (category.heading) names.add(plain(category.heading));
    for (const item of category.items) names.add(plain(itemLabel(item, ctx)));
  }
  return names;
}

/** What of `path` ("View → Zoom → Zoom In") the menu bar does not have; null when all of it is there. */
function missingFromMenus(path: string, bar: ResolvedMenuEntry[], preferences: Set<string>): string | null {
  const parts = path.split('→').map(plain);
  let level = bar;
  for (let at = 0; at < parts.length; at++) {
    const entry = level.find((e) => e.type !== 'separator' && plain(e.label) === parts[at]);
    if (!entry || entry.type === 'separator') return parts[at]!;
    if (entry.type === 'submenu') {
      level = entry.items;
      continue;
    }
    // A command ends the menu path; what follows names places in the dialog it opens.
    const rest = parts.slice(at + 1).filter((part) => !preferences.has(part));
    return rest.length > 0 ? rest.join(' → ') : null;
  }
  return null;
}

/** Every key label of the shortcut reference, both systems' columns. */
function referenceKeys(language: string): Set<string> {
  const text = readFileSync(resolve(DOCS, referenceFile(language as 'en')), 'utf8');
  const keys = new Set<string>();
  for (const line of text.split('\n').filter((l) => /^\| .* \| `[^`]+` \|$/.test(l))) {
    const cells = line.slice(2, -2).split(' | ');
    // A key with a backtick in it is written as a double-backtick span: "`` Ctrl+` ``".
    for (const cell of cells.slice(1, 3))
      for (const m of cell.matchAll(/`` (.+?) ``|`([^`]+)`/g)) keys.add((m[1] ?? m[2])!);
  }
  return keys;
}

/** A setting id as the guide writes it in code spans, unlike a file name ("settings.json"). */
const FILE_NAME = /\.(?:json|xml|list|md|txt|ya?ml|ini|conf)$/;
const settingIds = (text: string) =>
  [...text.matchAll(/`([a-z][A-Za-z0-9]*(?:\.[A-Za-z0-9]+)+)`/g)].map((m) => m[1]!).filter((id) => !FILE_NAME.test(id));

describe.each(LANGUAGES)('the user guide in "%s"', (language) => {
  it('names only menu items and preference pages that exist', async () => {
    await app.i18n.setLocale(language);
    const bar = menuBar();
    const preferences = preferenceNames();
    const missing: string[] = [];
    for (const { file, text } of guide(language))
      for (const phrase of boldPhrases(text).filter((p) => p.includes(' → ') && !isKey(p))) {
        const gap = missingFromMenus(phrase, bar, preferences);
        if (gap !== null) missing.push(`${file}: "${phrase}" has no "${gap}"`);
      }
    expect(missing).toEqual([]);
  });

  it('names only keys that a command, the editor or a dialog has', () => {
    const known = referenceKeys(language);
    const missing: string[] = [];
    for (const { file, text } of guide(language))
      for (const key of boldPhrases(text).filter(isKey))
        if (!known.has(key) && !KEYS_OUTSIDE_THE_REFERENCE.has(key)) missing.push(`${file}: ${key}`);
    expect(missing).toEqual([]);
  });

  it('names only settings that exist', () => {
    const missing: string[] = [];
    for (const { file, text } of guide(language))
      for (const id of settingIds(text)) if (app.settings.getDefault(id) === undefined) missing.push(`${file}: ${id}`);
    expect(missing).toEqual([]);
  });
});
