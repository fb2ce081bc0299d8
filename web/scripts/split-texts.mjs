// Splits each feature's UI texts between the labels the boot shows and the rest.
//
// A key stays in `locales/<lang>.json` (the main chunk) when a module of the boot chunks names it:
// as a whole key ('ns:path'), as a prefix (`ns:path.${...}`, 'ns:' + ...), or through a text that
// nests it ($t(...)). Every other key moves to `locales/view/<lang>.json`, which loads with the
// first feature code after boot. Every language follows the English split. Run after moving code
// in or out of the boot (`npm run texts`); it first merges both files back, so keys move either way.
// With --check (`npm run texts:check`) it writes nothing and fails, listing the keys that would
// move, when the files are not as the split would leave them.
import { existsSync, mkdirSync, readdirSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import path from 'node:path';
import { bootModules } from './boot-modules.mjs';

const root = process.cwd();
const FEATURES = path.join(root, 'src/features');
const PLURAL = /_(zero|one|two|few|many|other)$/;

async function bootCode() {
  const modules = await bootModules(root);
  // A feature's declaration names the labels shown before its code loads.
  return modules.filter(
    (id) => id.startsWith(path.join(root, 'src')) && (/\.tsx?$/.test(id) || /[\\/]contributes\.json$/.test(id)),
  );
}

// The namespace each feature registers its texts under, the constant some write it with, and the
// languages whose boot file its code imports.
function featureNamespaces() {
  const features = new Map();
  for (const feature of readdirSync(FEATURES)) {
    const dir = path.join(FEATURES, feature);
    if (!existsSync(path.join(dir, 'locales/en.json'))) continue;
    let namespace = null;
    let constant = null;
    const imported = new Set();
    for (const file of readdirSync(dir).filter((f) => /\.tsx?$/.test(f))) {
      const source = readFileSync(path.join(dir, file), 'utf8');
      constant ??= /export const NS = '([\w-]+)'/.exec(source)?.[1] ?? null;
      if (source.includes('locales/en.json')) namespace ??= /addBundle\(\s*'([\w-]+)'/.exec(source)?.[1] ?? null;
      for (const [, language] of source.matchAll(/['"]\.\/locales\/([\w-]+)\.json['"]/g)) imported.add(language);
    }
    namespace ??= constant;
    if (!namespace) throw new Error(`no namespace found for the feature ${feature}`);
    features.set(feature, { namespace, constant, imported });
  }
  return features;
}

function references(modules, features) {
  const refs = new Map(
    [...features.values()].map(({ namespace }) => [namespace, { whole: new Set(), prefixes: new Set() }]),
  );
  for (const id of modules) {
    let source = readFileSync(id, 'utf8');
    const feature = /[\\/]features[\\/]([^\\/]+)[\\/]/.exec(id)?.[1];
    const constant = feature && features.get(feature)?.constant;
    if (constant) source = source.replaceAll('${NS}:', `${constant}:`);
    // A URL ('http://...') names no text, though its scheme may be a namespace.
    for (const [, quote, namespace, keyPath, end] of source.matchAll(
      /(['"`])([\w-]+):(?!\/\/)([\w.-]*)(\$\{|['"`]|\s*\+)?/g,
    )) {
      const ref = refs.get(namespace);
      if (!ref) continue;
      // A whole key when the quote closes right after it; anything else keeps what it may reach.
      if (end === quote) ref.whole.add(keyPath);
      else ref.prefixes.add(keyPath);
    }
  }
  return refs;
}

const flatten = (tree, prefix = '', out = new Map()) => {
  for (const [key, value] of Object.entries(tree)) {
    const full = prefix ? `${prefix}.${key}` : key;
    if (typeof value === 'string') out.set(full, value);
    else flatten(value, full, out);
  }
  return out;
};

const unflatten = (entries) => {
  const tree = {};
  for (const [key, value] of entries) {
    const steps = key.split('.');
    let node = tree;
    for (const step of steps.slice(0, -1)) node = node[step] ??= {};
    node[steps.at(-1)] = value;
  }
  return tree;
};

// Whether a key of any language stays at boot.
function bootKeyFilter(texts, namespace, { whole, prefixes }) {
  const named = (key) =>
    [key, key.replace(PLURAL, '')].some(
      (k) =>
        whole.has(k) || [...prefixes].some((p) => k.startsWith(p)) || [...whole].some((w) => k.startsWith(`${w}.`)),
    );
  const keep = new Set([...texts.keys()].filter(named));
  for (let grew = true; grew;) {
    grew = false;
    for (const key of keep) {
      for (const [, other, nested] of texts.get(key).matchAll(/\$t\(([\w-]+:)?([\w.-]+)/g)) {
        if (other && other !== `${namespace}:`) continue;
        for (const candidate of texts.keys()) {
          if ((candidate === nested || candidate.startsWith(`${nested}.`)) && !keep.has(candidate)) {
            keep.add(candidate);
            grew = true;
          }
        }
      }
    }
  }
  // Other languages may have plural forms English lacks (_few, _many): they go with their base.
  const bases = new Set([...keep].map((key) => key.replace(PLURAL, '')));
  return (key) => keep.has(key) || (PLURAL.test(key) && bases.has(key.replace(PLURAL, '')));
}

const read = (file) => (existsSync(file) ? flatten(JSON.parse(readFileSync(file, 'utf8'))) : new Map());

// The file's new text, or null when it is to go; undefined when it stays as it is.
function change(file, entries, keepEmpty) {
  const text = entries.length === 0 && !keepEmpty ? null : JSON.stringify(unflatten(entries), null, 2);
  if (!existsSync(file)) return text ?? undefined;
  return text !== null && JSON.stringify(JSON.parse(readFileSync(file, 'utf8')), null, 2) === text ? undefined : text;
}

// Why the two files of one language differ from the split: the keys that would move.
function misplaced(bootTexts, viewTexts, atBoot) {
  const moves = [];
  for (const key of bootTexts.keys()) {
    if (viewTexts.has(key)) moves.push(`${key} (in both files)`);
    else if (!atBoot(key)) moves.push(`${key} -> view`);
  }
  for (const key of viewTexts.keys()) if (!bootTexts.has(key) && atBoot(key)) moves.push(`${key} -> boot`);
  return moves;
}

const check = process.argv.includes('--check');
const features = featureNamespaces();
const refs = references(await bootCode(), features);
const changes = [];
const report = [];
let bootSize = 0;
let viewSize = 0;
for (const [feature, { namespace, imported }] of features) {
  const locales = path.join(FEATURES, feature, 'locales');
  const languages = new Set(
    [
      ...readdirSync(locales),
      ...(existsSync(path.join(locales, 'view')) ? readdirSync(path.join(locales, 'view')) : []),
    ]
      .filter((f) => f.endsWith('.json'))
      .map((f) => f.slice(0, -5)),
  );
  const english = new Map([...read(path.join(locales, 'en.json')), ...read(path.join(locales, 'view/en.json'))]);
  const atBoot = bootKeyFilter(english, namespace, refs.get(namespace));
  for (const language of languages) {
    const bootFile = path.join(locales, `${language}.json`);
    const viewFile = path.join(locales, `view/${language}.json`);
    const bootTexts = read(bootFile);
    const viewTexts = read(viewFile);
    const all = [...new Map([...bootTexts, ...viewTexts])];
    const boot = all.filter(([key]) => atBoot(key));
    const view = all.filter(([key]) => !atBoot(key));
    // A boot file the feature's code imports stays even when empty; English is always imported.
    const files = [
      [bootFile, change(bootFile, boot, language === 'en' || imported.has(language))],
      [viewFile, change(viewFile, view, false)],
    ].filter(([, text]) => text !== undefined);
    changes.push(...files);
    if (files.length > 0) {
      const moves = misplaced(bootTexts, viewTexts, atBoot);
      const where = path.relative(root, bootFile);
      report.push(`  ${where}: ${moves.length > 0 ? moves.join(', ') : 'same keys, rewritten in the split shape'}`);
    }
    if (language === 'en') {
      bootSize += JSON.stringify(unflatten(boot)).length;
      viewSize += JSON.stringify(unflatten(view)).length;
    }
  }
}
if (check) {
  if (report.length > 0) {
    console.error(
      'The feature texts are not split as the boot code needs them (-> boot: a key the boot names sits in ' +
        'the view file and shows as a key until the view texts load; -> view: a key only views name ships ' +
        'at boot). Run `npm run texts` in web/ and commit the result.',
    );
    console.error(report.join('\n'));
    process.exit(1);
  }
} else {
  for (const [file, text] of changes) {
    if (text === null) rmSync(file, { force: true });
    else {
      mkdirSync(path.dirname(file), { recursive: true });
      writeFileSync(file, `${text}\n`);
    }
  }
}
console.log(
  `English texts: ${(bootSize / 1024).toFixed(1)} KiB at boot, ${(viewSize / 1024).toFixed(1)} KiB with the views`,
);
