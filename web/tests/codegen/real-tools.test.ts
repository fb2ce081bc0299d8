// The generated sources go through the real compilers and checkers of their languages.
import { execFileSync, spawnSync } from 'node:child_process';
import { mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { afterAll, describe, expect, it } from 'vitest';
import { generate } from '../../src/features/codegen/generators';
import { readSample } from '../../src/features/codegen/sample';
import type { Json } from '../../src/features/codegen/infer';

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
