// The translation check on a small source tree: one whole language passes, each broken file is
// named with what is wrong in it.
import { spawnSync } from 'node:child_process';
import { mkdirSync, mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join, resolve } from 'node:path';
import { afterAll, describe, expect, it } from 'vitest';

const script = resolve(__dirname, '../scripts/check-translations.mjs');
const dirs: string[] = [];
afterAll(() => dirs.forEach((d) => rmSync(d, { recursive: true, force: true })));

const english = {
  common: { menu: { file: 'File' }, status: { position: 'Ln: {{line}}    Col: {{col}}' }, product: 'Fennimar+' },
  files: {
    cmd: { open: 'Open {{name}}…', copy: 'Copy as JSON' },
    found_one: 'Found one file in {{folder}}',
    found_other: 'Found {{count}} files in {{folder}}',
    key: 'Ctrl+Shift+F',
  },
};

const russian = {
  common: { menu: { file: 'Файл' }, status: { position: 'Стр: {{line}}    Стб: {{col}}' }, product: 'Fennimar+' },
  files: {
    cmd: { open: 'Открыть {{name}}…', copy: 'Копировать как JSON' },
    found_one: 'Найден {{count}} файл в {{folder}}',
    found_few: 'Найдено {{count}} файла в {{folder}}',
    found_many: 'Найдено {{count}} файлов в {{folder}}',
    found_other: 'Найдено {{count}} файла в {{folder}}',
    key: 'Ctrl+Shift+F',
  },
};

type Tree = { [key: string]: string | Tree };

/** A web folder with the common texts and one feature ("files"), English plus the given files. */
function tree(files: Record<string, Tree>): string {
  const root = mkdtempSync(join(tmpdir(), 'vl-translations-'));
  dirs.push(root);
  const all: Record<string, Tree> = {
    'src/locales/en/common.json': english.common,
    'src/features/files/locales/en.json': english.files,
    'src/features/files/locales/view/en.json': { panel: { title: 'Files' } },
    'src/locales/untranslated.json': { all: ['Fennimar+'] } as unknown as Tree,
    ...files,
  };
  for (const [file, texts] of Object.entries(all)) {
    mkdirSync(dirname(join(root, file)), { recursive: true });
    writeFileSync(join(root, file), JSON.stringify(texts));
  }
  return root;
}

function check(root: string, ...languages: string[]) {
  const run = spawnSync(process.execPath, [script, '--root', root, ...languages], { encoding: 'utf8' });
  return { status: run.status, out: run.stdout + run.stderr };
}

const wholeRussian = {
  'src/locales/ru/common.json': russian.common,
  'src/features/files/locales/ru.json': russian.files,
  'src/features/files/locales/view/ru.json': { panel: { title: 'Файлы' } },
};

describe('translation check', () => {
  it('passes a whole language, and a tree with English only', () => {
    expect(check(tree(wholeRussian))).toMatchObject({ status: 0 });
    expect(check(tree({}))).toMatchObject({ status: 0 });
  });

  it.each<[string, (files: Tree) => Tree, RegExp]>([
    ['a missing key', (f) => ({ ...f, key: undefined as never }), /ru\.json: missing key/],
    ['an empty text', (f) => ({ ...f, cmd: { ...(f.cmd as Tree), copy: ' ' } }), /cmd\.copy: empty/],
    [
      'a lost placeholder',
      (f) => ({ ...f, cmd: { ...(f.cmd as Tree), open: 'Открыть…' } }),
      /cmd\.open: placeholders none, English has \{\{name\}\}/,
    ],
    [
      'a renamed placeholder',
      (f) => ({ ...f, found_many: 'Найдено {{count}} файлов в {{dir}}' }),
      /found_many: placeholders \{\{count\}\} \{\{dir\}\}, English has \{\{count\}\} \{\{folder\}\}/,
    ],
    [
      'the count missing from a "one" that also counts 21',
      (f) => ({ ...f, found_one: 'Найден один файл в {{folder}}' }),
      /found_one: placeholders \{\{folder\}\}, English has \{\{count\}\} \{\{folder\}\}/,
    ],
    ['a missing plural category', (f) => ({ ...f, found_few: undefined as never }), /missing found_few/],
    ['a text left in English', (f) => ({ ...f, cmd: { ...(f.cmd as Tree), copy: 'Copy as JSON' } }), /left in English/],
    ['a key English lacks', (f) => ({ ...f, extra: 'Лишний' }), /extra: not an English key/],
  ])('names %s', (_case, breakIt, fault) => {
    const files = JSON.parse(JSON.stringify(breakIt(russian.files))) as Tree;
    const result = check(tree({ ...wholeRussian, 'src/features/files/locales/ru.json': files }));
    expect(result.status).toBe(1);
    expect(result.out).toMatch(fault);
  });

  it('asks for the categories of each language: none but "other" in Japanese', () => {
    const files = { ...russian.files } as Tree;
    delete files.found_few;
    delete files.found_many;
    delete files.found_one;
    const japanese = {
      'src/locales/ja/common.json': { ...russian.common },
      'src/features/files/locales/ja.json': files,
      'src/features/files/locales/view/ja.json': { panel: { title: 'ファイル' } },
    };
    expect(check(tree(japanese))).toMatchObject({ status: 0 });
    const withOne = { ...japanese, 'src/features/files/locales/ja.json': { ...files, found_one: '1 件' } };
    expect(check(tree(withOne)).out).toMatch(/found_one: "ja" has no plural category "one"/);
  });

  it('lets a form chosen for one number alone write it out: Hebrew "two", not Russian "one"', () => {
    const hebrew = (two: string) => {
      const files = { ...russian.files } as Tree;
      delete files.found_few;
      delete files.found_many;
      return {
        'src/locales/he/common.json': { ...russian.common },
        'src/features/files/locales/he.json': { ...files, found_one: 'נמצא קובץ אחד ב-{{folder}}', found_two: two },
        'src/features/files/locales/view/he.json': { panel: { title: 'קבצים' } },
      };
    };
    expect(check(tree(hebrew('נמצאו שני קבצים ב-{{folder}}')))).toMatchObject({ status: 0 });
    expect(check(tree(hebrew('נמצאו שני קבצים')), 'he').out).toMatch(
      /found_two: placeholders none, English has \{\{folder\}\}/,
    );
  });

  it('names a missing file, a file a short-list feature must not ship, and an unknown language', () => {
    const missing = { ...wholeRussian } as Record<string, Tree>;
    delete missing['src/features/files/locales/view/ru.json'];
    expect(check(tree(missing)).out).toMatch(/files\/locales\/view\/ru\.json: missing/);

    const shortList = tree({
      'src/locales/sv/common.json': { menu: { file: 'Arkiv' }, status: { position: 'Rad: {{line}}    Kol: {{col}}' } },
      'src/features/git/locales/en.json': { title: 'Changes' },
      'src/features/git/locales/sv.json': { title: 'Ändringar' },
    });
    expect(check(shortList, 'sv').out).toMatch(/git\/locales\/sv\.json: "git" ships only de, es/);
    expect(check(tree({}), 'xx')).toMatchObject({ status: 1, out: expect.stringMatching(/xx: not a language/) });
  });

  it('keeps names and words the allow-list holds', () => {
    const root = tree({
      ...wholeRussian,
      'src/features/files/locales/ru.json': { ...russian.files, cmd: { open: 'Открыть {{name}}…', copy: 'JSON' } },
    });
    const english2 = { ...english.files, cmd: { ...english.files.cmd, copy: 'JSON' } };
    writeFileSync(join(root, 'src/features/files/locales/en.json'), JSON.stringify(english2));
    expect(check(root).out).toMatch(/cmd\.copy: left in English \("JSON"\)/);
    writeFileSync(join(root, 'src/locales/untranslated.json'), JSON.stringify({ all: ['Fennimar+'], ru: ['JSON'] }));
    expect(check(root)).toMatchObject({ status: 0 });
  });
});
