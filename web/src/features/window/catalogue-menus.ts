// The menus listed from catalogues the first frame already has: the Encoding menu's character sets
// from the back end's encodings, and the Language menu's languages (flat, or by initial while
// "language.compactMenu" is on). Their commands load on first use; the lists are here at once.
import type { FrameApp } from '../../frame/deps';
import type { LanguageDefinition } from '../../services/languages/languages';
import { groupedCatalogue } from '../../services/documents/encoding-labels';
import type { MenuItem } from '../../services/ui/menus';

export const COMPACT_MENU = 'language.compactMenu';

const menuCollator = new Intl.Collator('en', { sensitivity: 'base', numeric: true });

/** The submenus of the compact Language menu, in order. */
export const INITIALS: readonly string[] = [...'ABCDEFGHIJKLMNOPQRSTUVWXYZ', 'other'];

export interface InitialGroup {
  initial: string;
  languages: LanguageDefinition[];
}

/** The Language menu's languages sorted by name; user-defined ones and plain text left out. */
export function menuLanguages(all: readonly LanguageDefinition[]): LanguageDefinition[] {
  return all
    .filter((l) => l.id !== 'text' && !l.id.startsWith('udl:'))
    .sort((a, b) => menuCollator.compare(a.name, b.name));
}

/** Grouped by initial A to Z, then "other"; empty initials left out. */
export function groupByInitial(sorted: readonly LanguageDefinition[]): InitialGroup[] {
  const groups = new Map<string, LanguageDefinition[]>();
  for (const language of sorted) {
    const first = language.name.normalize('NFD').charAt(0).toUpperCase();
    const initial = /^[A-Z]$/.test(first) ? first : 'other';
    const list = groups.get(initial) ?? [];
    list.push(language);
    groups.set(initial, list);
  }
  return INITIALS.filter((i) => groups.has(i)).map((initial) => ({ initial, languages: groups.get(initial)! }));
}

function registerCharsetMenus(app: FrameApp): void {
  const { menus } = app;
  menus.addSubmenu('encoding/charsets', 'encoding:menu.charsets', { group: '1_encodeIn', order: 5 });
  menus.addSubmenu('encoding/convertCharsets', 'encoding:menu.convertCharsets', { group: '2_convert', order: 5 });
  groupedCatalogue(app.info.encodings ?? []).forEach(({ group, encodings }, order) => {
    for (const [parent, command, checked] of [
      ['encoding/charsets', 'encoding.encodeIn', true],
      ['encoding/convertCharsets', 'encoding.convertTo', false],
    ] as const) {
      const id = `${parent}/${group}`;
      menus.addSubmenu(id, `encoding:groups.${group}`, { order });
      menus.add(
        id,
        ...encodings.map((e, i) => ({
          command,
          // The entry's `choice` is what its check mark compares with the document's.
          args: checked ? { encoding: e.id, choice: e.id } : { encoding: e.id },
          label: e.label,
          literal: true,
          order: i,
        })),
      );
    }
  });
}

function registerLanguageMenu(app: FrameApp): void {
  const { menus, settings, languages } = app;
  let sorted: LanguageDefinition[] | null = null;
  let grouped: InitialGroup[] | null = null;
  const entry = (language: LanguageDefinition, order: number): MenuItem => ({
    command: 'language.set',
    args: { id: language.id },
    label: language.name,
    literal: true,
    order,
  });
  const sortedLanguages = () => (sorted ??= menuLanguages(languages.all()));
  const groups = () => (grouped ??= groupByInitial(sortedLanguages()));
  const initialLabel = (initial: string) => (initial === 'other' ? 'language:other' : initial);
  for (const initial of INITIALS) {
    menus.addProvider(`language/${initial}`, () =>
      (groups().find((g) => g.initial === initial)?.languages ?? []).map((l, j) => entry(l, j)),
    );
  }
  menus.addProvider('language', () => {
    if (settings.get(COMPACT_MENU) !== true)
      return sortedLanguages().map((l, i) => ({ ...entry(l, i), group: '2_languages' }));
    return groups().map(({ initial }, i) => ({
      submenu: `language/${initial}`,
      label: initialLabel(initial),
      group: '2_languages',
      order: i,
    }));
  });
  languages.onDidChange(() => {
    sorted = null;
    grouped = null;
    menus.invalidate();
  });
  settings.onDidChange(({ keys }) => {
    if (keys.includes(COMPACT_MENU)) menus.invalidate();
  });
}

export function registerCatalogueMenus(app: FrameApp): void {
  registerCharsetMenus(app);
  registerLanguageMenu(app);
}
