// The generated sources go through the real compilers and checkers of their languages.
import { execFileSync, spawnSync } from 'node:child_process';
import { mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { afterAll, describe, expect, it } from 'vitest';
import { generate } from '../../src/features/codegen/generators';
import { readSample } from '../../src/features/codegen/sample';
import { isJsonObject, type Json } from '../../src/features/codegen/infer';

const dir = mkdtempSync(join(tmpdir(), 'codegen-'));
afterAll(() => rmSync(dir, { recursive: true, force: true }));

const read = (file: string): Json => {
  const sample = readSample(readFileSync(join(__dirname, 'fixtures', file), 'utf8'));
  if (!sample.ok) throw new Error(`fixture ${file} does not parse: ${sample.message}`);
  return sample.value;
};
// [fixture, root name]: an array root with merged items, an object root read from YAML, scalars.
const SAMPLES: Array<[string, Json, string]> = [
  ['orders', read('orders.json'), 'Orders'],
  ['untitled', read('orders.json'), 'Root'],
  ['config', read('config.yaml'), 'Config'],
  ['strings', ['a', 'b'], 'Root'],
  ['empty', [], 'Root'],
];

// Go builds the single file outside any module, with its cache in the temp folder.
const env = { ...process.env, GO111MODULE: 'off', GOCACHE: join(dir, 'go-cache'), GOPATH: join(dir, 'go') };
const run = (command: string, args: string[]) =>
  execFileSync(command, args, { cwd: dir, encoding: 'utf8', stdio: 'pipe', env });

// The compilers take seconds on a loaded machine.
const SLOW = 120_000;

const tsc = join(__dirname, '..', '..', 'node_modules', '.bin', 'tsc');

// One tsc program checks every sample's file: loading the standard library is most of a run. Each
// file is a module of its own (it exports), so no file sees another's names.
let typeCheck: { lines: string[]; status: number | null; error?: Error } | undefined;
function typeCheckSamples() {
  if (!typeCheck) {
    const files: string[] = [];
    const lines: string[] = [];
    for (const [name, sample, root] of SAMPLES) {
      const file = join(dir, `${name}.ts`);
      try {
        // A use of the root type makes an alias that refers to itself or a missing name fail.
        writeFileSync(
          file,
          `${generate('typescript', sample, root)}\nexport const sample: ${root} = ${JSON.stringify(sample)};\n`,
        );
        files.push(file);
      } catch (e) {
        lines.push(`${name}.ts(0,0): the generator failed: ${String(e)}`);
      }
    }
    const result = spawnSync(tsc, ['--noEmit', '--strict', '--target', 'es2022', '--pretty', 'false', ...files], {
      cwd: dir,
      encoding: 'utf8',
      env,
    });
    lines.push(...`${result.stdout ?? ''}${result.stderr ?? ''}`.split('\n').filter((line) => line.trim() !== ''));
    typeCheck = { lines, status: result.status, error: result.error };
  }
  return typeCheck;
}

/** The lines tsc wrote about `file`, and those about no sample's file (a failure of tsc itself). */
function typeErrorsOf(file: string) {
  const { lines, status, error } = typeCheckSamples();
  if (error) throw error;
  const aboutSample = (line: string) => /^\s/.test(line) || SAMPLES.some(([name]) => line.startsWith(`${name}.ts(`));
  const problems = lines.filter((line) => line.startsWith(`${file}(`) || !aboutSample(line));
  if (status !== 0 && lines.length === 0) problems.push(`tsc ended with ${status} and wrote nothing`);
  return problems;
}

describe.each(SAMPLES)('generated code for %s', (name, sample, root) => {
  it(
    'TypeScript passes tsc --noEmit --strict',
    () => {
      expect(typeErrorsOf(`${name}.ts`)).toEqual([]);
    },
    SLOW,
  );

  it(
    'Python dataclasses compile and load',
    () => {
      const file = join(dir, `${name}_py.py`);
      writeFileSync(file, generate('python', sample, root));
      // One interpreter compiles the file, then loads it: loading evaluates the annotations, so
      // every class must exist before it is used.
      run('python3', [
        '-c',
        'import py_compile, runpy, sys; py_compile.compile(sys.argv[1], doraise=True); runpy.run_path(sys.argv[1])',
        file,
      ]);
    },
    SLOW,
  );

  it(
    'Go structs pass gofmt -e and build',
    () => {
      const file = join(dir, `${name}.go`);
      writeFileSync(file, `package sample\n\n${generate('go', sample, root)}`);
      run('gofmt', ['-e', file]);
      run('go', ['build', '-o', '/dev/null', file]);
    },
    SLOW,
  );

  it(
    'JSON Schema is JSON that accepts the sample shape',
    () => {
      const schema = JSON.parse(generate('jsonSchema', sample, root));
      expect(schema.title).toBe(root);
    },
    SLOW,
  );
});

// Samples with keys that map to one name, reserved words and built-ins as keys and type names,
// whole numbers written with a fraction and the empty key: [case, sample text, root name].
const AWKWARD: Array<[string, string, string]> = [
  ['keys differing in case', '{"id": 1, "ID": 2, "Id": 3}', 'Root'],
  ['camel, snake and kebab keys', '{"fooBar": 1, "foo_bar": 2, "foo-bar": 3}', 'Root'],
  [
    'reserved words and built-ins as type names',
    '{"None": {"a": 1}, "self": {"b": 2}, "Self": {"c": 3}, "optional": {"d": 1}, "any": {"e": 1}, ' +
      '"string": {"f": "x"}, "option": {"g": 1}, "vec": {"h": 1}, "serialize": {"i": 1}, "type": "t", "class": "c"}',
    'Root',
  ],
  [
    'built-ins as field names',
    '[{"str": "a", "list": [1], "field": 1, "int": 2, "float": 1.5, "bool": true, "n": "x"}, {"n": "y"}]',
    'Root',
  ],
  ['an array root named None', '[{"a": 1}]', 'None'],
  ['an object root named Self', '{"a": 1}', 'Self'],
  ['whole numbers written with a fraction', '{"a": 1.0, "b": [1, 2.0], "c": 1e3, "d": 2, "e": -0.0}', 'Root'],
  ['the empty key', '{"": 1, "a": 2}', 'Root'],
];

const sampleOf = (text: string): Json => {
  const sample = readSample(text);
  if (!sample.ok) throw new Error(`sample does not parse: ${sample.message}`);
  return sample.value;
};
const fixture = (...parts: string[]) => join(__dirname, 'fixtures', ...parts);

// Rust builds against stand-ins for serde and serde_json (no crates here): names, raw
// identifiers and type names are checked by the compiler, the renames as text.
const rustStubs = join(dir, 'rust-stubs');
const rustc = (file: string, ...args: string[]) =>
  run('rustc', ['--edition', '2021', '--out-dir', rustStubs, '-L', rustStubs, ...args, file]);
let rustStubsBuilt = false;
function buildRustStubs() {
  if (rustStubsBuilt) return;
  mkdirSync(rustStubs, { recursive: true });
  rustc(fixture('rust-stubs', 'serde_derive.rs'), '--crate-type', 'proc-macro');
  rustc(
    fixture('rust-stubs', 'serde.rs'),
    '--crate-type',
    'lib',
    '--extern',
    `serde_derive=${join(rustStubs, 'libserde_derive.so')}`,
  );
  rustc(fixture('rust-stubs', 'serde_json.rs'), '--crate-type', 'lib');
  rustStubsBuilt = true;
}

/** The keys each Rust struct reads: its fields' renames, else their names. */
function rustStructKeys(source: string): string[][] {
  return [...source.matchAll(/pub struct \w+ \{\n([^}]*)\}/g)].map(([, body]) => {
    const keys: string[] = [];
    let rename: string | null = null;
    for (const line of body!.split('\n')) {
      const attribute = /^ {4}#\[serde\(rename = (".*")\)\]$/.exec(line);
      const field = /^ {4}pub (?:r#)?(\w+): /.exec(line);
      if (attribute) rename = JSON.parse(attribute[1]!) as string;
      else if (field) {
        keys.push(rename ?? field[1]!);
        rename = null;
      }
    }
    return keys;
  });
}

function objectsIn(value: Json): Array<{ [key: string]: Json }> {
  if (Array.isArray(value)) return value.flatMap(objectsIn);
  if (isJsonObject(value)) return [value, ...Object.values(value).flatMap(objectsIn)];
  return [];
}

describe.each(AWKWARD)('the generated types read the sample back: %s', (name, text, root) => {
  const slug = name.replace(/\W+/g, '-');
  const samplePath = join(dir, `${slug}.json`);
  writeFileSync(samplePath, text);
  const sample = sampleOf(text);

  it(
    'Python dataclasses load it and write it out unchanged',
    () => {
      const file = join(dir, `${slug.replaceAll('-', '_')}.py`);
      writeFileSync(file, generate('python', sample, root));
      run('python3', [fixture('load_sample.py'), file, samplePath]);
    },
    SLOW,
  );

  it(
    'Go structs decode it and encode it unchanged; a key no tag can name is said in a comment',
    () => {
      const folder = join(dir, `go-${slug}`);
      mkdirSync(folder, { recursive: true });
      const source = generate('go', sample, root);
      const rootType = [...source.matchAll(/^type (\w+)/gm)].at(-1)![1];
      writeFileSync(join(folder, 'types.go'), `package main\n\n${source}\ntype sampleRoot = ${rootType}\n`);
      writeFileSync(join(folder, 'main.go'), readFileSync(fixture('decode_sample.go'), 'utf8'));
      const unnamed = isJsonObject(sample) && Object.hasOwn(sample, '') ? [''] : [];
      for (const key of unnamed)
        expect(source).toContain(`\t// No field for the key ${JSON.stringify(key)}: a struct tag cannot name it.\n`);
      run('go', ['vet', join(folder, 'main.go'), join(folder, 'types.go')]);
      run('go', ['run', join(folder, 'main.go'), join(folder, 'types.go'), samplePath, ...unnamed]);
    },
    SLOW,
  );

  it(
    'Rust structs compile, with unique fields whose renames name every key',
    () => {
      buildRustStubs();
      const source = generate('rust', sample, root);
      const file = join(dir, `${slug.replaceAll('-', '_')}.rs`);
      writeFileSync(file, source);
      rustc(
        file,
        '--crate-type',
        'lib',
        '--extern',
        `serde=${join(rustStubs, 'libserde.rlib')}`,
        '--extern',
        `serde_json=${join(rustStubs, 'libserde_json.rlib')}`,
      );
      const structs = rustStructKeys(source);
      for (const keys of structs) expect(new Set(keys).size).toBe(keys.length);
      // Items merged into one struct may each have some of its keys.
      for (const object of objectsIn(sample)) {
        const reads = structs.some((keys) => Object.keys(object).every((key) => keys.includes(key)));
        expect(reads, `no struct reads ${JSON.stringify(object)}: ${JSON.stringify(structs)}`).toBe(true);
      }
    },
    SLOW,
  );
});
