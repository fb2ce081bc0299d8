// The boot size check on small built folders: what the boot loads counts, what loads later does not.
import { spawnSync } from 'node:child_process';
import { mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join, resolve } from 'node:path';
import { afterAll, describe, expect, it } from 'vitest';

const script = resolve(__dirname, '../scripts/check-boot-size.mjs');
const budget = JSON.parse(readFileSync(resolve(__dirname, '../scripts/boot-budget.json'), 'utf8')) as {
  main: number;
  boot: number;
};
const dirs: string[] = [];
afterAll(() => dirs.forEach((d) => rmSync(d, { recursive: true, force: true })));

/** A built folder: index.html loading `main.js` and preloading `pre.js`; sizes in KiB. */
function dist(files: Files): string {
  const dir = mkdtempSync(join(tmpdir(), 'vl-boot-size-'));
  dirs.push(dir);
  mkdirSync(join(dir, 'assets'));
  writeFileSync(
    join(dir, 'index.html'),
    '<script type="module" crossorigin src="./assets/main.js"></script>\n<link rel="modulepreload" crossorigin href="./assets/pre.js">\n',
  );
  for (const [name, { kib, imports = '' }] of Object.entries(files))
    writeFileSync(join(dir, 'assets', name), imports + '//' + 'x'.repeat(Math.round(kib * 1024)));
  return dir;
}

type Files = Record<string, { kib: number; imports?: string }>;

const check = (dir: string) => spawnSync(process.execPath, [script, dir], { encoding: 'utf8' });

describe('boot size check', () => {
  const under = budget.main / 4;
  it.each<{ name: string; files: Files; status: number }>([
    { name: 'within both budgets', files: { 'main.js': { kib: under }, 'pre.js': { kib: 1 } }, status: 0 },
    {
      name: 'a main chunk over its budget',
      files: { 'main.js': { kib: budget.main + 1 }, 'pre.js': { kib: 1 } },
      status: 1,
    },
    {
      name: 'a chunk the main chunk imports statically',
      files: {
        'main.js': { kib: under, imports: 'import{a as b}from"./big.js";' },
        'pre.js': { kib: 1 },
        'big.js': { kib: budget.boot },
      },
      status: 1,
    },
    {
      name: 'a chunk loaded only by a dynamic import',
      files: {
        'main.js': { kib: under, imports: 'const m=()=>import("./big.js");' },
        'pre.js': { kib: 1 },
        'big.js': { kib: budget.boot },
      },
      status: 0,
    },
  ])('$name', ({ files, status }) => {
    const r = check(dist(files));
    expect(r.status, r.stdout + r.stderr).toBe(status);
  });

  it('refuses a folder without a build', () => {
    const dir = mkdtempSync(join(tmpdir(), 'vl-boot-size-'));
    dirs.push(dir);
    expect(check(dir).status).toBe(2);
  });
});
