#!/usr/bin/env node
// Where the boot's bytes come from: builds the project in memory with source maps, walks the
// chunks the boot loads (the entry and what it imports statically) and charges each byte of the
// minified output to the module it came from. Prints each boot chunk's size, the largest
// modules with their share and, for each, the chain of static imports that pulls it in.
//   node scripts/boot-breakdown.mjs [count] [--json]
import { dirname, relative, resolve } from 'node:path';
import { build } from 'vite';

const args = process.argv.slice(2);
const count = Number(args.find((a) => /^\d+$/.test(a)) ?? 30);
const asJson = args.includes('--json');
const root = process.cwd();

const B64 = 'ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/';
const DIGIT = Object.fromEntries([...B64].map((c, i) => [c, i]));

/** The mapping segments of each generated line: [column, source index or -1]. */
function decodeLines(mappings) {
  let source = 0;
  return mappings.split(';').map((line) => {
    const segments = [];
    let column = 0;
    for (const text of line.split(',')) {
      if (!text) continue;
      const fields = [];
      let value = 0;
      let shift = 0;
      for (const c of text) {
        const digit = DIGIT[c];
        value += (digit & 31) << shift;
        if (digit & 32) shift += 5;
        else {
          fields.push(value & 1 ? -(value >>> 1) : value >>> 1);
          value = 0;
          shift = 0;
        }
      }
      column += fields[0];
      if (fields.length > 1) source += fields[1];
      segments.push([column, fields.length > 1 ? source : -1]);
    }
    return segments;
  });
}

/** Bytes of `code` per source file, by its source map. */
function bytesBySource(code, map) {
  const sizes = new Map();
  const add = (name, text) => sizes.set(name, (sizes.get(name) ?? 0) + Buffer.byteLength(text));
  const lines = code.split('\n');
  const mapped = decodeLines(map.mappings);
  lines.forEach((line, i) => {
    const segments = mapped[i] ?? [];
    if (segments.length === 0 || segments[0][0] > 0) add('(unmapped)', line.slice(0, segments[0]?.[0] ?? line.length));
    segments.forEach(([column, source], j) => {
      const end = segments[j + 1]?.[0] ?? line.length;
      add(source < 0 ? '(unmapped)' : map.sources[source], line.slice(column, end));
    });
    if (i < lines.length - 1) add('(unmapped)', '\n');
  });
  return sizes;
}

/** A short name for a module id: the package, or the path under src/. */
function shortName(id) {
  const pkg = /node_modules[\\/]((?:@[^\\/]+[\\/])?[^\\/]+)[\\/](.*)$/.exec(id);
  if (pkg) return `${pkg[1]}/${pkg[2]}`;
  const rel = relative(resolve(root, 'src'), id.replace(/\?.*$/, ''));
  return rel.startsWith('..') ? id : `src/${rel}`;
}

/** The group a module belongs to: its package, or its feature or area under src/. */
function group(id) {
  const pkg = /node_modules[\\/]((?:@[^\\/]+[\\/])?[^\\/]+)[\\/]/.exec(id);
  if (pkg) return pkg[1];
  const rel = relative(resolve(root, 'src'), id.replace(/\?.*$/, ''));
  if (rel.startsWith('..')) return id;
  const parts = rel.split(/[\\/]/);
  if (parts[0] === 'features' || parts[0] === 'services' || parts[0] === 'backend') return parts.slice(0, 2).join('/');
  return parts.length > 1 ? parts[0] : rel;
}

// The static imports of every module, read while the bundle is generated.
const imports = new Map();
const output = await build({
  root,
  logLevel: 'error',
  build: { write: false, sourcemap: true },
  plugins: [
    {
      name: 'boot-breakdown',
      generateBundle() {
        for (const id of this.getModuleIds()) imports.set(id, this.getModuleInfo(id)?.importedIds ?? []);
      },
    },
  ],
});
const chunks = new Map(
  (Array.isArray(output) ? output[0] : output).output.filter((c) => c.type === 'chunk').map((c) => [c.fileName, c]),
);
const boot = [];
const walk = (chunk) => {
  if (boot.includes(chunk)) return;
  boot.push(chunk);
  for (const name of chunk.imports) walk(chunks.get(name));
};
for (const chunk of chunks.values()) if (chunk.isEntry) walk(chunk);

// Shortest chain of static imports from the entry to each module.
const entryModule = boot[0].facadeModuleId;
const parent = new Map([[entryModule, null]]);
const queue = [entryModule];
while (queue.length > 0) {
  const id = queue.shift();
  for (const next of imports.get(id) ?? [])
    if (!parent.has(next)) {
      parent.set(next, id);
      queue.push(next);
    }
}
const chain = (id) => {
  const path = [];
  for (let at = parent.get(id); at; at = parent.get(at)) path.unshift(shortName(at));
  return path;
};

const modules = new Map();
const chunkRows = [];
for (const chunk of boot) {
  const sizes = chunk.map
    ? bytesBySource(chunk.code, chunk.map)
    : new Map([[`(no map) ${chunk.fileName}`, Buffer.byteLength(chunk.code)]]);
  const bytes = Buffer.byteLength(chunk.code);
  chunkRows.push({ chunk: chunk.fileName, bytes, modules: sizes.size });
  for (const [source, size] of sizes) {
    const id = source === '(unmapped)' ? source : resolve(root, 'dist', dirname(chunk.fileName), source);
    const row = modules.get(id) ?? { id, bytes: 0, mainBytes: 0, chunks: [] };
    row.bytes += size;
    if (chunk === boot[0]) row.mainBytes += size;
    row.chunks.push(chunk.fileName);
    modules.set(id, row);
  }
}
const total = chunkRows.reduce((sum, row) => sum + row.bytes, 0);
const rows = [...modules.values()].sort((a, b) => b.bytes - a.bytes);
const groups = new Map();
const mainGroups = new Map();
for (const row of rows) {
  groups.set(group(row.id), (groups.get(group(row.id)) ?? 0) + row.bytes);
  if (row.mainBytes > 0) mainGroups.set(group(row.id), (mainGroups.get(group(row.id)) ?? 0) + row.mainBytes);
}
const byteRows = (table) => [...table].sort((a, b) => b[1] - a[1]).map(([name, bytes]) => ({ name, bytes }));
const report = {
  total,
  main: chunkRows[0],
  chunks: chunkRows,
  groups: byteRows(groups),
  mainGroups: byteRows(mainGroups),
  modules: rows.map((row) => ({
    module: shortName(row.id),
    group: group(row.id),
    bytes: row.bytes,
    mainBytes: row.mainBytes,
    chunks: row.chunks,
    importedBy: row.id === '(unmapped)' ? [] : chain(row.id),
  })),
};

if (asJson) {
  console.log(JSON.stringify(report, null, 2));
} else {
  const kib = (bytes) => `${(bytes / 1024).toFixed(1)} KiB`;
  const share = (bytes) => `${((100 * bytes) / report.total).toFixed(1)} %`;
  console.log(`Boot set ${kib(report.total)} in ${report.chunks.length} chunks; main chunk ${kib(report.main.bytes)}`);
  for (const row of report.chunks)
    console.log(`  ${kib(row.bytes).padStart(10)}  ${row.chunk} (${row.modules} modules)`);
  console.log(`\nLargest groups:`);
  for (const row of report.groups.slice(0, count))
    console.log(`  ${kib(row.bytes).padStart(10)} ${share(row.bytes).padStart(7)}  ${row.name}`);
  console.log(`\nLargest groups of the main chunk:`);
  for (const row of report.mainGroups.slice(0, count))
    console.log(`  ${kib(row.bytes).padStart(10)} ${share(row.bytes).padStart(7)}  ${row.name}`);
  console.log(`\nLargest modules:`);
  for (const row of report.modules.slice(0, count)) {
    console.log(`  ${kib(row.bytes).padStart(10)} ${share(row.bytes).padStart(7)}  ${row.module}`);
    if (row.importedBy.length > 0) console.log(`        <- ${row.importedBy.slice(-4).reverse().join(' <- ')}`);
  }
}
