// Splits each feature's UI texts between the labels the boot shows and the rest.
//
// A key stays in `locales/<lang>.json` (the main chunk) when a module of the boot chunks names it:
// as a whole key ('ns:path'), as a prefix (`ns:path.${...}`, 'ns:' + ...), or through a text that
// nests it ($t(...)). Every other key moves to `locales/view/<lang>.json`, which loads with the
// first feature code after boot. Run after moving code in or out of the boot (`npm run texts`);
// it first merges both files back, so keys move either way.
import { existsSync, mkdirSync, readdirSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import path from 'node:path';
import { build } from 'vite';

const root = process.cwd();
const FEATURES = path.join(root, 'src/features');
const PLURAL = /_(zero|one|two|few|many|other)$/;

async function bootModules() {
  const modules = new Set();
  await build({
    logLevel: 'error',
    build: { write: false },
    plugins: [
      {
        name: 'boot-modules',
        generateBundle(_options, bundle) {
          const chunks = new Map(
            Object.values(bundle)
              .filter((c) => c.type === 'chunk')
              .map((c) => [c.fileName, c]),
          );
          const walk = (chunk, seen = new Set()) => {
            if (seen.has(chunk.fileName)) return;
            seen.add(chunk.fileName);
            for (const id of chunk.moduleIds) modules.add(id);
            for (const name of chunk.imports) walk(chunks.get(name), seen);
          };
          for (const chunk of chunks.values()) if (chunk.isEntry) walk(chunk);
        },
      },
    ],
  });
  return [...modules].filter((id) => id.startsWith(path.join(root, 'src')) && /\.tsx?$/.test(id));
}

// The namespace each feature registers its texts under, and the constant some write it with.
function featureNamespaces() {
  const features = new Map();
  for (const feature of readdirSync(FEATURES)) {
    const dir = path.join(FEATURES, feature);
    if (!existsSync(path.join(dir, 'locales/en.json'))) continue;
    let namespace = null;
    let constant = null;
    for (const file of readdirSync(dir).filter((f) => /\.tsx?$/.test(f))) {
      const source = readFileSync(path.join(dir, file), 'utf8');
      constant ??= /export const NS = '([\w-]+)'/.exec(source)?.[1] ?? null;
      if (source.includes('locales/en.json')) namespace ??= /addBundle\(\s*'([\w-]+)'/.exec(source)?.[1] ?? null;
    }
    namespace ??= constant;
    if (!namespace) throw new Error(`no namespace found for the feature ${feature}`);
    features.set(feature, { namespace, constant });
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
    for (const [, quote, namespace, keyPath, end] of source.matchAll(/(['"`])([\w-]+):([\w.-]*)(\$\{|['"`]|\s*\+)?/g)) {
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

function bootKeys(texts, namespace, { whole, prefixes }) {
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
  return keep;
}

// A feature's English boot file stays even when empty: its registration imports it.
const write = (file, entries, keepEmpty = false) => {
  if (entries.length === 0 && !keepEmpty) return rmSync(file, { force: true });
  const text = JSON.stringify(unflatten(entries), null, 2);
  if (existsSync(file) && JSON.stringify(JSON.parse(readFileSync(file, 'utf8')), null, 2) === text) return;
  mkdirSync(path.dirname(file), { recursive: true });
  writeFileSync(file, `${text}\n`);
};

const features = featureNamespaces();
const refs = references(await bootModules(), features);
let bootSize = 0;
let viewSize = 0;
for (const [feature, { namespace }] of features) {
  const locales = path.join(FEATURES, feature, 'locales');
  const languages = new Set(
    [
      ...readdirSync(locales),
      ...(existsSync(path.join(locales, 'view')) ? readdirSync(path.join(locales, 'view')) : []),
    ]
      .filter((f) => f.endsWith('.json'))
      .map((f) => f.slice(0, -5)),
  );
  const read = (file) => (existsSync(file) ? flatten(JSON.parse(readFileSync(file, 'utf8'))) : new Map());
  const english = new Map([...read(path.join(locales, 'en.json')), ...read(path.join(locales, 'view/en.json'))]);
  const keep = bootKeys(english, namespace, refs.get(namespace));
  for (const language of languages) {
    const all = [...read(path.join(locales, `${language}.json`)), ...read(path.join(locales, `view/${language}.json`))];
    const boot = all.filter(([key]) => keep.has(key));
    const view = all.filter(([key]) => !keep.has(key));
    write(path.join(locales, `${language}.json`), boot, language === 'en');
    write(path.join(locales, `view/${language}.json`), view);
    if (language === 'en') {
      bootSize += JSON.stringify(unflatten(boot)).length;
      viewSize += JSON.stringify(unflatten(view)).length;
    }
  }
}
console.log(
  `English texts: ${(bootSize / 1024).toFixed(1)} KiB at boot, ${(viewSize / 1024).toFixed(1)} KiB with the views`,
);
