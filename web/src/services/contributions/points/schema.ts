// The schema of each contribution point: what a feature's contributes.json may hold, checked by
// the tests of the declarations (a plugin manifest has its own schema, which the points' form is
// read from). Kept apart from the points' apply, so the boot carries none of it.
import type { PointKey } from './index';
import type { Check } from './schema-kit';
import { any, bool, isObject, list, map, MENU_ITEM, num, oneOf, record, str } from './schema-kit';

const KEY_ENTRY = { key: str, 'mac?': str, 'win?': str, 'linux?': str, 'when?': str, 'args?': any };
const ICON = record({ name: str, node: any, 'aliases?': list(str), 'props?': any });
const PLAIN_LANGUAGE = record({
  id: str,
  name: str,
  extensions: list(str),
  'filenames?': list(str),
  'comments?': record({ 'line?': str, 'block?': record({ open: str, close: str }) }),
});

/** A checked rule follows one setting or one context key. */
const CHECKED: Check = (value, at) => {
  const shape = record({ 'setting?': str, 'context?': str, 'value?': any, 'arg?': str })(value, at);
  if (shape.length > 0 || !isObject(value)) return shape;
  return 'setting' in value !== 'context' in value ? [] : [`${at}: must name one of setting and context`];
};

export const SCHEMAS: Record<PointKey | 'keybindings' | 'services', Check> = {
  texts: str,
  settings: map(any),
  contextKeys: map(any),
  commands: list(
    record({
      id: str,
      title: str,
      'category?': str,
      'keywords?': str,
      'when?': str,
      'keys?': list(record(KEY_ENTRY)),
      'recordable?': bool,
      'palette?': bool,
      'source?': str,
      'checked?': CHECKED,
    }),
  ),
  keybindings: list(record({ ...KEY_ENTRY, command: str })),
  views: list(
    record({
      id: str,
      title: str,
      region: oneOf('left', 'right', 'bottom'),
      'toggleCommand?': str,
      'when?': str,
      'openSetting?': str,
    }),
  ),
  preferencePages: list(record({ id: str, label: str, 'group?': str, items: list(any) })),
  submenus: list(record({ id: str, label: str, 'parent?': str, 'item?': MENU_ITEM })),
  menus: map(list(MENU_ITEM)),
  toolbar: list(record({ command: str, group: str, order: num, 'args?': any, 'label?': str, 'icon?': ICON })),
  statusBar: list(
    record({
      id: str,
      align: oneOf('left', 'right'),
      order: num,
      'text?': str,
      'icon?': ICON,
      'tooltip?': str,
      command: str,
      'when?': str,
      'className?': str,
    }),
  ),
  gutters: list(record({ id: str, side: oneOf('before', 'after'), order: num, width: num, 'setting?': str })),
  services: list(str),
  savedItems: list(
    record({
      file: str,
      list: str,
      name: str,
      key: str,
      command: str,
      arg: str,
      'menu?': record({ id: str, group: str }),
      'contextKey?': str,
    }),
  ),
  languages: list((entry, at) => (isObject(entry) && 'udl' in entry ? map(str)(entry, at) : PLAIN_LANGUAGE(entry, at))),
  themes: list(record({ file: str })),
  functionList: list(record({ language: str, parser: str })),
};

/** The problems of a feature's declared contributions, each naming where it is. */
export function checkContributions(contributes: Record<string, unknown>): string[] {
  return Object.entries(SCHEMAS).flatMap(([key, check]) =>
    contributes[key] === undefined ? [] : check(contributes[key], key),
  );
}
