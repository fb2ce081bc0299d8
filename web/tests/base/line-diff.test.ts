import { execFileSync } from 'node:child_process';
import { mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { afterAll, describe, expect, it } from 'vitest';
import { LineDiffer, lineDiff, unifiedDiff, type Hunk } from '../../src/base/line-diff';

const h = (fromA: number, toA: number, fromB: number, toB: number): Hunk => ({ fromA, toA, fromB, toB });
const chars = (text: string) => [...text];

/** A small seeded generator so a failing case can be replayed. */
function random(seed: number): () => number {
  let s = seed >>> 0;
  return () => {
    s = (s + 0x6d2b79f5) >>> 0;
    let t = s;
    t = Math.imul(t ^ (t >>> 15), t | 1);
    t ^= t + Math.imul(t ^ (t >>> 7), t | 61);
    return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
  };
}

/** Lines outside the hunks pair up equal, and the hunks turn A into B. */
function checkHunks(a: readonly unknown[], b: readonly unknown[], hunks: Hunk[]): void {
  let atA = 0;
  let atB = 0;
  const rebuilt: unknown[] = [];
  for (const hunk of hunks) {
    expect(hunk.fromA).toBeGreaterThanOrEqual(atA);
    expect(hunk.fromA - atA).toBe(hunk.fromB - atB);
    for (; atA < hunk.fromA; atA++, atB++) {
      expect(a[atA]).toBe(b[atB]);
      rebuilt.push(a[atA]);
    }
    expect(hunk.toA - hunk.fromA + hunk.toB - hunk.fromB).toBeGreaterThan(0);
    rebuilt.push(...b.slice(hunk.fromB, hunk.toB));
    atA = hunk.toA;
    atB = hunk.toB;
  }
  expect(a.length - atA).toBe(b.length - atB);
  for (; atA < a.length; atA++, atB++) {
    expect(a[atA]).toBe(b[atB]);
    rebuilt.push(a[atA]);
  }
  expect(rebuilt).toEqual(b);
}

describe('lineDiff', () => {
  const cases: Array<{
    name: string;
    a: unknown[];
    b: unknown[];
    budget?: number;
    mode?: 'myers';
    hunks: Hunk[];
    cost?: number;
    truncated?: boolean;
  }> = [
    { name: 'both sides empty', a: [], b: [], hunks: [] },
    { name: 'A empty', a: [], b: chars('xyz'), hunks: [h(0, 0, 0, 3)] },
    { name: 'B empty', a: chars('xy'), b: [], hunks: [h(0, 2, 0, 0)] },
    { name: 'identical sides cost one unit', a: chars('abcabc'), b: chars('abcabc'), hunks: [], cost: 1 },
    { name: 'one changed line', a: chars('xay'), b: chars('xby'), hunks: [h(1, 2, 1, 2)] },
    { name: 'string ids are renumbered', a: ['x', 'a', 'y'], b: ['x', 'b', 'y'], hunks: [h(1, 2, 1, 2)] },
    { name: 'large numeric ids are renumbered', a: [1e9, 5, 7.5], b: [1e9, 6, 7.5], hunks: [h(1, 2, 1, 2)] },
    {
      name: 'lines that occur twice on both sides anchor the pairs',
      a: chars('pqXpqY'),
      b: chars('pqZpqW'),
      hunks: [h(2, 3, 2, 3), h(5, 6, 5, 6)],
    },
    {
      name: 'a budget of 0 gives up on the first region',
      a: chars('xaby'),
      b: chars('xbay'),
      budget: 0,
      hunks: [h(1, 3, 1, 3)],
      truncated: true,
    },
    { name: 'myers mode finds a valid diff', a: chars('abcabba'), b: chars('cbabac'), mode: 'myers', hunks: [] },
  ];
  it.each(cases)('$name', ({ a, b, budget, mode, hunks, cost, truncated }) => {
    const differ = new LineDiffer(a, b, budget, mode);
    expect(differ.step()).toBe(true);
    const result = differ.result();
    checkHunks(a, b, result);
    if (mode !== 'myers') expect(result).toEqual(hunks);
    if (cost !== undefined) expect(differ.cost).toBe(cost);
    expect(differ.truncated).toBe(truncated ?? false);
  });

  it('myers mode never anchors, so its cost on a repeated alphabet differs from histogram', () => {
    const a = chars('abcabba'.repeat(3));
    const b = chars('cbabac'.repeat(3));
    const histogram = new LineDiffer(a, b);
    const myers = new LineDiffer(a, b, undefined, 'myers');
    histogram.step();
    myers.step();
    checkHunks(a, b, histogram.result());
    checkHunks(a, b, myers.result());
    expect(myers.cost).not.toBe(histogram.cost);
  });

  it('a line common 65 times on both sides goes to the middle snake', () => {
    const a = [...Array(65).fill('r'), 'a'];
    const b = ['b', ...Array(65).fill('r')];
    const differ = new LineDiffer(a, b);
    differ.step();
    checkHunks(a, b, differ.result());
    expect(differ.result()).toEqual([h(0, 0, 0, 1), h(65, 66, 66, 66)]);
    // With 64 copies the counts anchor instead, at a different cost.
    const a64 = [...Array(64).fill('r'), 'a'];
    const b64 = ['b', ...Array(64).fill('r')];
    const anchored = new LineDiffer(a64, b64);
    anchored.step();
    expect(anchored.result()).toEqual([h(0, 0, 0, 1), h(64, 65, 65, 65)]);
  });

  it('merges hunks that touch on both sides', () => {
    // Without common lines the middle snake splits the region into touching hunks.
    const a = ['a', 'b'];
    const b = ['c', 'd', 'e'];
    const result = lineDiff(a, b, undefined, 'myers');
    expect(result).toEqual([h(0, 2, 0, 3)]);
  });

  it('steps in slices: the limit is checked only between regions and the result matches one run', () => {
    const next = random(7);
    const a = Array.from({ length: 3000 }, () => Math.floor(next() * 40));
    const b = a.map((id) => (next() < 0.1 ? Math.floor(next() * 40) : id)).filter(() => next() > 0.05);
    const whole = lineDiff(a, b);
    const sliced = new LineDiffer(a, b);
    let calls = 0;
    while (!sliced.step(500)) calls++;
    expect(calls).toBeGreaterThan(1);
    expect(sliced.step(500)).toBe(true);
    expect(sliced.result()).toEqual(whole);
  });

  it('randomized: hunks describe A to B, also when the budget truncates', () => {
    for (let seed = 1; seed <= 300; seed++) {
      const next = random(seed);
      const alphabet = 2 + Math.floor(next() * 12);
      const a = Array.from({ length: Math.floor(next() * 60) }, () => Math.floor(next() * alphabet));
      const b: number[] = [];
      for (const id of a) {
        const roll = next();
        if (roll < 0.15) continue;
        if (roll < 0.3) b.push(Math.floor(next() * alphabet));
        else b.push(id);
        if (next() < 0.1) b.push(Math.floor(next() * alphabet));
      }
      const budget = seed % 3 === 0 ? Math.floor(next() * 40) : undefined;
      const mode = seed % 5 === 0 ? 'myers' : 'histogram';
      const differ = new LineDiffer(a, b, budget, mode);
      differ.step(seed % 2 === 0 ? 10 : undefined);
      while (!differ.step(10));
      checkHunks(a, b, differ.result());
    }
  });
});

describe('unifiedDiff', () => {
  it.each([
    {
      name: 'one changed line',
      a: 'a\nb\nc\n',
      b: 'a\nB\nc\n',
      out: '--- a/x\n+++ b/x\n@@ -1,3 +1,3 @@\n a\n-b\n+B\n c\n',
    },
    {
      name: 'removing the last line of a text without a final break',
      a: 'a\nb\nc',
      b: 'a\nb\n',
      out: '--- a/x\n+++ b/x\n@@ -1,3 +1,2 @@\n a\n b\n-c\n\\ No newline at end of file\n',
    },
    { name: 'equal texts', a: 'a\r\nb\n', b: 'a\nb\n', out: undefined },
    { name: 'both empty', a: '', b: '', out: undefined },
    {
      name: 'only the final break differs',
      a: 'a\nb',
      b: 'a\nb\n',
      out: '--- a/x\n+++ b/x\n@@ -1,2 +1,2 @@\n a\n-b\n\\ No newline at end of file\n+b\n',
    },
    {
      name: 'lines added after a last line without a final break',
      a: 'x\ny',
      b: 'x\ny\nz',
      out: '--- a/x\n+++ b/x\n@@ -1,2 +1,3 @@\n x\n-y\n\\ No newline at end of file\n+y\n+z\n\\ No newline at end of file\n',
    },
    {
      name: 'the last line removed where neither text ends with a break',
      a: 'x\ny\nz',
      b: 'x\ny',
      out: '--- a/x\n+++ b/x\n@@ -1,3 +1,2 @@\n x\n-y\n-z\n\\ No newline at end of file\n+y\n\\ No newline at end of file\n',
    },
    {
      name: 'an equal last line without a break on both sides stays context',
      a: 'a\nb\nz',
      b: 'a\nB\nz',
      out: '--- a/x\n+++ b/x\n@@ -1,3 +1,3 @@\n a\n-b\n+B\n z\n\\ No newline at end of file\n',
    },
    {
      name: 'a break added to a repeated last line',
      a: 'y\ny',
      b: 'y\ny\n',
      out: '--- a/x\n+++ b/x\n@@ -1,2 +1,2 @@\n y\n-y\n\\ No newline at end of file\n+y\n',
    },
    {
      name: 'empty text against one empty line',
      a: '',
      b: '\n',
      out: '--- a/x\n+++ b/x\n@@ -0,0 +1 @@\n+\n',
    },
  ])('$name', ({ a, b, out }) => {
    expect(unifiedDiff(a, b, 'a/x', 'b/x')).toBe(out);
  });

  const dir = mkdtempSync(join(tmpdir(), 'vl-udiff-'));
  afterAll(() => rmSync(dir, { recursive: true, force: true }));

  function diffU(a: string, b: string, context: number): string | undefined {
    const fileA = join(dir, 'a.txt');
    const fileB = join(dir, 'b.txt');
    writeFileSync(fileA, a);
    writeFileSync(fileB, b);
    try {
      execFileSync('diff', [`-U${context}`, '--label', 'old', '--label', 'new', fileA, fileB], { encoding: 'utf8' });
      return undefined;
    } catch (error) {
      const failure = error as { status?: number; stdout?: string };
      if (failure.status !== 1) throw error;
      return failure.stdout;
    }
  }

  it('matches diff -u on generated pairs, final-break cases included', () => {
    let serial = 0;
    const fresh = () => `line ${serial++}`;
    for (let seed = 1; seed <= 120; seed++) {
      const next = random(seed * 31);
      const a = Array.from({ length: Math.floor(next() * 40) }, fresh);
      const b: string[] = [];
      for (const line of a) {
        const roll = next();
        if (roll < 0.08) continue;
        b.push(roll < 0.16 ? fresh() : line);
        if (next() < 0.06) b.push(fresh());
      }
      const join = (lines: string[], finalBreak: boolean) =>
        lines.length === 0 ? '' : lines.join('\n') + (finalBreak ? '\n' : '');
      const textA = join(a, seed % 4 !== 1);
      const textB = join(b, seed % 4 !== 2);
      const context = seed % 3;
      expect(unifiedDiff(textA, textB, 'old', 'new', context), `seed ${seed}`).toBe(diffU(textA, textB, context));
    }
  });
  /** Applies `diff` to a file holding `original` with the given tool and answers the result. */
  function applied(tool: 'patch' | 'git', original: string, diff: string, context: number): string {
    const work = mkdtempSync(join(dir, `${tool}-`));
    writeFileSync(join(work, 'f.txt'), original);
    writeFileSync(join(work, 'change.diff'), diff);
    const [command, args] =
      tool === 'patch'
        ? ['patch', ['--quiet', '--batch', '-p1', '-i', 'change.diff']]
        : ['git', ['apply', '--whitespace=nowarn', ...(context === 0 ? ['--unidiff-zero'] : []), 'change.diff']];
    try {
      execFileSync(command, args, {
        cwd: work,
        encoding: 'utf8',
        stdio: 'pipe',
        env: { ...process.env, GIT_CEILING_DIRECTORIES: dir },
      });
    } catch (error) {
      const failure = error as { stdout?: string; stderr?: string };
      return `${tool} refused: ${failure.stdout ?? ''}${failure.stderr ?? ''}`;
    }
    return readFileSync(join(work, 'f.txt'), 'utf8');
  }

  it('writes patches that patch and git apply turn into the new text, repeated lines and final breaks included', () => {
    const pool = ['x', 'y', 'z', '', 'x y'];
    for (let seed = 1; seed <= 150; seed++) {
      const next = random(seed * 977);
      const text = () => {
        const lines = Array.from({ length: Math.floor(next() * 7) }, () => pool[Math.floor(next() * pool.length)]!);
        if (lines.length === 0) return '';
        return lines.join('\n') + (next() < 0.5 ? '\n' : '');
      };
      const textA = text();
      let textB = text();
      if (textB === textA) textB += 'w';
      const context = seed % 4;
      const diff = unifiedDiff(textA, textB, 'a/f.txt', 'b/f.txt', context)!;
      for (const tool of ['patch', 'git'] as const) {
        expect(
          applied(tool, textA, diff, context),
          `${tool}, seed ${seed}, ${JSON.stringify(textA)} to ${JSON.stringify(textB)}:\n${diff}`,
        ).toBe(textB);
      }
    }
    // 300 runs of patch and git: a busy machine needs far longer than the default limit.
  }, 180_000);
});
