// Checks every translation against its English file: the same keys at the same nesting, no empty
// text, the same {{placeholders}}, every plural category of the language, no text left in English
// unless it is a name the allow-list keeps, and the set of files each language must have.
//
//   node scripts/check-translations.mjs [--root <web folder>] [--allow <extra allow-list>] [language ...]
//
// Without languages it checks every language that has a file. Exits 1 listing every fault.
import { existsSync, readdirSync, readFileSync } from 'node:fs';
import path from 'node:path';

// Languages loaded on demand; features on the short list ship only the first twelve of them.
export const WIDE_LANGUAGES = ['de', 'es', 'fr', 'it', 'ja', 'ko', 'nl', 'pl', 'pt-BR', 'ru', 'uk', 'zh-CN'];
export const OTHER_LANGUAGES = [
  'ar',
  'az',
  'bg',
  'ca',
  'cs',
  'da',
  'el',
  'fa',
  'fi',
  'he',
  'hi',
  'hr',
  'hu',
  'id',
  'ms',
  'nb',
  'pt-PT',
  'ro',
  'sk',
  'sv',
  'th',
  'vi',
  'zh-Hant',
];
export const MAIN_LANGUAGES = ['en', 'tr'];
export const SHORT_LIST_FEATURES = [
  'codegen',
  'colorchips',
  'csvtable',
  'devinspector',
  'diagnostics',
  'editorconfig',
  'git',
  'hexview',
  'jsontree',
  'localhistory',
  'mdtools',
  'securitytools',
  'smartops',
  'smartselect',
  'snippets',
  'stickyscroll',
  'textextract',
  'todopanel',
];

const PLURAL = /^(.*)_(zero|one|two|few|many|other)$/;
const PLACEHOLDER = /\{\{\s*([^},\s]+)[^}]*\}\}/g;
const NESTING = /\$t\([^)]*\)/g;
// Parts of a text that stay the same in every language: placeholders, nested texts, key labels
// ("Ctrl+Shift+F", "⌘F", "F3"), file names, paths and addresses, and code in backticks.
const UNTRANSLATED_PARTS = [
  PLACEHOLDER,
  NESTING,
  /`[^`]*`/g,
  /\b[a-z][a-z0-9+.-]*:\/\/\S*/gi,
  /\b(?:Ctrl|Alt|Shift|Cmd|Meta|Option|Win|Super)(?:\+[\w\u2190-\u21ff.,/=\-\[\]]+)+/g,
  /[\u2303\u2325\u21e7\u2318]+\S*/g,
  /\bF(?:[1-9]|1[0-9]|2[0-4])\b/g,
  /(?:^|\s)[\w.-]*\.(?:json|md|txt|xml|ini|log|toml|yaml|yml|sh|bat|exe|html?|css|js|ts|py|conf|cfg)\b/gi,
  /(?:^|\s)[~.]?\/[\w./-]+/g,
];

function readJson(file, faults) {
  try {
    return JSON.parse(readFileSync(file, 'utf8'));
  } catch (error) {
    faults.push(`${file}: not readable JSON (${error.message})`);
    return null;
  }
}

/** The translation folders: the common one and, per feature, its boot file's and its views' folder. */
export function localeFolders(root) {
  const folders = [
    { name: 'common', feature: null, dir: path.join(root, 'src/locales'), file: (l) => `${l}/common.json` },
  ];
  // Features, the services that own texts, and the shipped plugins all keep "<language>.json" files.
  for (const kind of ['features', 'services', 'plugins']) {
    const parent = path.join(root, 'src', kind);
    if (!existsSync(parent)) continue;
    for (const name of readdirSync(parent).sort()) {
      for (const sub of ['locales', 'locales/view']) {
        const dir = path.join(parent, name, sub);
        const feature = kind === 'features' ? name : `${kind}/${name}`;
        if (existsSync(path.join(dir, 'en.json')))
          folders.push({ name: `${feature}/${sub}`, feature, dir, file: (l) => `${l}.json` });
      }
    }
  }
  return folders;
}

/** Every language with at least one file in the folders. */
export function languagesPresent(folders) {
  const found = new Set();
  for (const folder of folders) {
    if (!existsSync(folder.dir)) continue;
    for (const entry of readdirSync(folder.dir, { withFileTypes: true })) {
      if (
        folder.feature === null &&
        entry.isDirectory() &&
        existsSync(path.join(folder.dir, entry.name, 'common.json'))
      )
        found.add(entry.name);
      if (folder.feature !== null && entry.isFile() && entry.name.endsWith('.json')) found.add(entry.name.slice(0, -5));
    }
  }
  found.delete('en');
  return [...found].sort();
}

function leaves(tree, prefix = '', out = new Map()) {
  for (const [key, value] of Object.entries(tree)) {
    const at = prefix ? `${prefix}.${key}` : key;
    if (value !== null && typeof value === 'object' && !Array.isArray(value)) leaves(value, at, out);
    else out.set(at, value);
  }
  return out;
}

const placeholders = (text) => new Set([...text.matchAll(PLACEHOLDER)].map((m) => m[1]));
const nestings = (text) => [...text.matchAll(NESTING)].map((m) => m[0]).sort();
const sameSet = (a, b) => a.size === b.size && [...a].every((x) => b.has(x));
const show = (set) => (set.size ? [...set].map((p) => `{{${p}}}`).join(' ') : 'none');

/** Whether an English text left as it is counts as translated: nothing in it reads as words. */
function needsTranslation(english) {
  let rest = english;
  for (const pattern of UNTRANSLATED_PARTS) rest = rest.replace(pattern, ' ');
  return /\p{L}{2,}/u.test(rest);
}

/** The faults of one language's file against the English file. */
export function compareFile(english, translated, language, allowed) {
  const faults = [];
  const en = leaves(english);
  const tx = leaves(translated);
  const categories = new Intl.PluralRules(language).resolvedOptions().pluralCategories;
  const rules = new Intl.PluralRules(language);
  // A form chosen for a single number (Arabic "zero", "one" where it is only 1, Hebrew and Arabic
  // "two") may write that number out; "one" reaching 21 (Russian) or 0 (French), and every other
  // form, needs the count.
  const numbersOf = new Map();
  for (let n = 0; n <= 1000; n++) numbersOf.set(rules.select(n), (numbersOf.get(rules.select(n)) ?? 0) + 1);
  const singleNumber = (category) => numbersOf.get(category) === 1;

  // English keys, with each "_one"/"_other" pair read as one plural text.
  const plurals = new Map();
  const plain = new Map();
  for (const [key, value] of en) {
    const match = PLURAL.exec(key);
    if (match && en.has(`${match[1]}_one`) && en.has(`${match[1]}_other`)) {
      const entry = plurals.get(match[1]) ?? {};
      entry[match[2]] = value;
      plurals.set(match[1], entry);
    } else plain.set(key, value);
  }

  const expected = new Set(plain.keys());
  for (const [base] of plurals) for (const category of categories) expected.add(`${base}_${category}`);

  for (const key of expected) {
    if (!tx.has(key)) faults.push(`missing ${key}`);
  }
  for (const [key, value] of tx) {
    if (!expected.has(key)) {
      const base = PLURAL.exec(key)?.[1];
      faults.push(
        base && plurals.has(base)
          ? `${key}: "${language}" has no plural category "${key.slice(base.length + 1)}" (it has ${categories.join(', ')})`
          : `${key}: not an English key`,
      );
      continue;
    }
    if (typeof value !== 'string' || value.trim() === '') {
      faults.push(`${key}: ${typeof value === 'string' ? 'empty' : 'not a text'}`);
      continue;
    }
    const match = PLURAL.exec(key);
    const plural = match && plurals.get(match[1]);
    const source = plural ? (match[2] === 'one' && singleNumber('one') ? plural.one : plural.other) : en.get(key);
    const want = placeholders(source);
    const got = placeholders(value);
    if (plural && singleNumber(match[2])) {
      // The count may be written out; every other placeholder stays.
      want.delete('count');
      got.delete('count');
    }
    if (!sameSet(want, got)) faults.push(`${key}: placeholders ${show(got)}, English has ${show(want)}`);
    if (nestings(source).join() !== nestings(value).join()) faults.push(`${key}: nested texts differ from English`);
    const englishForms = plural ? [plural.one, plural.other] : [source];
    if (englishForms.includes(value) && needsTranslation(value) && !allowed.has(value.trim()))
      faults.push(`${key}: left in English ("${value}")`);
  }
  return faults;
}

/** The texts one language may keep in English: the shared list and the language's own. */
function allowListFor(root, language, extra) {
  const lists = [path.join(root, 'src/locales/untranslated.json'), ...(extra ? [extra] : [])];
  const allowed = new Set();
  for (const file of lists) {
    if (!existsSync(file)) continue;
    const table = JSON.parse(readFileSync(file, 'utf8'));
    for (const text of [...(table.all ?? []), ...(table[language] ?? [])]) allowed.add(text.trim());
  }
  return allowed;
}

/** Whether a language ships a file in a folder: short-list features only in the wide languages. */
export function expectsFile(folder, language) {
  if (folder.feature === null || MAIN_LANGUAGES.includes(language) || WIDE_LANGUAGES.includes(language)) return true;
  return !SHORT_LIST_FEATURES.includes(folder.feature);
}

export function checkTranslations({ root, languages, extraAllow }) {
  const folders = localeFolders(root);
  const faults = [];
  const chosen = languages.length ? languages : languagesPresent(folders);
  const known = new Set([...MAIN_LANGUAGES, ...WIDE_LANGUAGES, ...OTHER_LANGUAGES]);
  // The on-demand translations of the common texts and of each feature (a feature's start-up
  // labels and view texts are one translation), and every file the loader table holds for them.
  const translations = new Set();
  let files = 0;
  for (const language of chosen) {
    if (!known.has(language)) {
      faults.push(`${language}: not a language the product ships`);
      continue;
    }
    const allowed = allowListFor(root, language, extraAllow);
    for (const folder of folders) {
      const file = path.join(folder.dir, folder.file(language));
      const englishFile = path.join(folder.dir, folder.file('en'));
      // A feature without boot labels ships no boot file in any language (the text split removes it).
      if (readFileSync(englishFile, 'utf8').trim() === '{}') continue;
      const shouldExist = expectsFile(folder, language);
      if (!existsSync(file)) {
        if (shouldExist) faults.push(`${path.relative(root, file)}: missing`);
        continue;
      }
      if (!shouldExist) {
        faults.push(`${path.relative(root, file)}: "${folder.feature}" ships only ${WIDE_LANGUAGES.join(', ')}`);
        continue;
      }
      const english = readJson(englishFile, faults);
      const translated = readJson(file, faults);
      if (!english || !translated) continue;
      if (!MAIN_LANGUAGES.includes(language)) {
        files++;
        if (folder.name === 'common' || folder.dir.includes(`${path.sep}features${path.sep}`))
          translations.add(`${folder.feature ?? 'common'}:${language}`);
      }
      for (const fault of compareFile(english, translated, language, allowed))
        faults.push(`${path.relative(root, file)}: ${fault}`);
    }
  }
  return { faults, languages: chosen, translations: translations.size, files };
}

if (import.meta.url === `file://${process.argv[1]}`) {
  const args = process.argv.slice(2);
  let root = process.cwd();
  let extraAllow;
  const languages = [];
  for (let i = 0; i < args.length; i++) {
    if (args[i] === '--root') root = path.resolve(args[++i]);
    else if (args[i] === '--allow') extraAllow = path.resolve(args[++i]);
    else languages.push(args[i]);
  }
  const { faults, languages: checked, translations, files } = checkTranslations({ root, languages, extraAllow });
  for (const fault of faults) console.error(fault);
  if (faults.length) {
    console.error(`translations: ${faults.length} fault(s) in ${checked.join(', ')}`);
    process.exit(1);
  }
  console.log(
    checked.length
      ? `translations: ${checked.join(', ')} complete; ${translations} common and feature translations load on demand (${files} files)`
      : 'translations: only English so far',
  );
}
