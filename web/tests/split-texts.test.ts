// The texts split on a small project built for real: keys go where the boot code needs them, every
// language follows English, and --check fails on a stale split without touching the files.
import { spawnSync } from 'node:child_process';
import { existsSync, mkdirSync, mkdtempSync, readFileSync, realpathSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join, resolve } from 'node:path';
import { afterAll, describe, expect, it } from 'vitest';

const script = resolve(__dirname, '../scripts/split-texts.mjs');
const dirs: string[] = [];
afterAll(() => dirs.forEach((d) => rmSync(d, { recursive: true, force: true })));

type Tree = { [key: string]: string | Tree };
type LocaleFiles = Record<string, Tree | null>;

// The boot names the title, the menu by prefix and the plural `items`; the title nests `brand`.
// Only the lazily loaded view names the panel texts; a URL whose scheme is the namespace names none.
const CODE: Record<string, string> = {
  'index.html': '<script type="module" src="/src/main.ts"></script>\n',
  'src/main.ts': "import { register } from './features/demo/register';\nconsole.log(register());\n",
  'src/features/demo/register.ts': [
    "import english from './locales/en.json';",
    "import turkish from './locales/tr.json';",
    'declare const app: { i18n: { addBundle(namespace: string, texts: unknown): void } };',
    'export function register(): string[] {',
    "  app.i18n.addBundle('demo', { en: english, tr: turkish });",
    "  void import('./view').then((view) => view.show());",
    "  console.log('demo://example.org/help');",
    "  return ['demo:title', `demo:menu.${String(Date.now() % 2)}`, 'demo:items'];",
    '}',
  ].join('\n'),
  'src/features/demo/view.ts': "export const show = () => ['demo:panel.empty', 'demo:panel.busy'];\n",
};

const LOCALES = 'src/features/demo/locales';

function project(locales: LocaleFiles): string {
  const dir = realpathSync(mkdtempSync(join(tmpdir(), 'vl-split-texts-')));
  dirs.push(dir);
  const files = { ...CODE, ...Object.fromEntries(Object.entries(locales).map(([f, t]) => [`${LOCALES}/${f}`, t])) };
  for (const [file, content] of Object.entries(files)) {
    if (content === null) continue;
    mkdirSync(dirname(join(dir, file)), { recursive: true });
    writeFileSync(join(dir, file), typeof content === 'string' ? content : JSON.stringify(content));
  }
  return dir;
}

const split = (dir: string, ...args: string[]) =>
  spawnSync(process.execPath, [script, ...args], { cwd: dir, encoding: 'utf8' });

const localeFiles = (dir: string, names: readonly string[]): LocaleFiles =>
  Object.fromEntries(
    names.map((name) => {
      const file = join(dir, LOCALES, name);
      return [name, existsSync(file) ? (JSON.parse(readFileSync(file, 'utf8')) as Tree) : null];
    }),
  );

const ENGLISH_BOOT: Tree = {
  title: 'Demo $t(brand)',
  brand: 'Acme',
  menu: { a: 'A', b: 'B' },
  items_one: '{{count}} item',
  items_other: '{{count}} items',
};
const ENGLISH_VIEW: Tree = { panel: { empty: 'Nothing', busy: 'Busy' } };

describe('texts split', () => {
  it.each<{ name: string; before: LocaleFiles; moves: string[]; after: LocaleFiles }>([
    {
      name: 'an up-to-date split',
      before: { 'en.json': ENGLISH_BOOT, 'view/en.json': ENGLISH_VIEW, 'tr.json': {} },
      moves: [],
      after: { 'en.json': ENGLISH_BOOT, 'view/en.json': ENGLISH_VIEW, 'tr.json': {}, 'view/tr.json': null },
    },
    {
      // A feature made lazy keeps its view texts at boot; a key the boot names sits in the view file.
      name: 'keys misplaced both ways',
      before: {
        'en.json': { brand: 'Acme', menu: { a: 'A', b: 'B' }, items_one: '{{count}} item', ...ENGLISH_VIEW },
        'view/en.json': { title: 'Demo $t(brand)', items_other: '{{count}} items' },
        'tr.json': {},
      },
      moves: ['en.json: panel.empty -> view, panel.busy -> view, title -> boot, items_other -> boot'],
      after: { 'en.json': ENGLISH_BOOT, 'view/en.json': ENGLISH_VIEW, 'tr.json': {}, 'view/tr.json': null },
    },
    {
      // Turkish follows the English split, with a plural form English lacks going with its base;
      // its boot file stays though empty, as the registration imports it; an unused German boot file goes.
      name: 'other languages',
      before: {
        'en.json': ENGLISH_BOOT,
        'view/en.json': ENGLISH_VIEW,
        'tr.json': { title: 'Deneme $t(brand)', items_few: 'birkaç', items_other: 'öğeler', panel: { empty: 'Boş' } },
        'view/tr.json': { menu: { a: 'Â' } },
        'de.json': { panel: { busy: 'Beschäftigt' } },
      },
      moves: ['tr.json: panel.empty -> view, menu.a -> boot', 'de.json: panel.busy -> view'],
      after: {
        'en.json': ENGLISH_BOOT,
        'view/en.json': ENGLISH_VIEW,
        'tr.json': { title: 'Deneme $t(brand)', items_few: 'birkaç', items_other: 'öğeler', menu: { a: 'Â' } },
        'view/tr.json': { panel: { empty: 'Boş' } },
        'de.json': null,
        'view/de.json': { panel: { busy: 'Beschäftigt' } },
      },
    },
  ])(
    '$name',
    ({ before, moves, after }) => {
      const dir = project(before);
      const names = [...new Set([...Object.keys(before), ...Object.keys(after)])];
      const untouched = localeFiles(dir, names);

      const checked = split(dir, '--check');
      expect(checked.status, checked.stdout + checked.stderr).toBe(moves.length === 0 ? 0 : 1);
      for (const move of moves) expect(checked.stderr).toContain(move);
      expect(localeFiles(dir, names)).toEqual(untouched);

      const done = split(dir);
      expect(done.status, done.stdout + done.stderr).toBe(0);
      expect(localeFiles(dir, Object.keys(after))).toEqual(after);
      const again = split(dir, '--check');
      expect(again.status, again.stdout + again.stderr).toBe(0);
      // Three runs of the script, each its own process: slow on a busy machine.
    },
    120_000,
  );
});
