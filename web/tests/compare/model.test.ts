// The compare model: line keys under the ignore options, the incrementally kept index, sliding,
// moves, pairing by similarity, inline differences, engine choice and the unified-diff export.
import { execFileSync } from 'node:child_process';
import { mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { afterAll, describe, expect, it } from 'vitest';
import { MemoryBackend } from '../../src/backend/memory/memory-backend';
import type { CompareBackend, DiffLinesResult } from '../../src/backend/types';
import { CompareModel } from '../../src/features/compare/model/compare-model';
import { slideHunks } from '../../src/features/compare/model/hunks';
import { inlineDiff } from '../../src/features/compare/model/inline';
import { IGNORED, LineIndex } from '../../src/features/compare/model/line-index';
import type { CompareOptions, CompareResult, Hunk, Segment } from '../../src/features/compare/model/types';
import { compareUnifiedDiff } from '../../src/features/compare/model/unified';
import { mapStore } from '../support/map-store';

const PLAIN: CompareOptions = { ignoreSpaces: 'none', ignoreCase: false, ignoreEmptyLines: false, detectMoves: true };
const lines = (...items: string[]) => items.join('\n');

/** A backend that must not be reached: small compares stay in the page. */
const pageOnly: CompareBackend = {
  diffLines: () => Promise.reject(new Error('the back end was called')),
};

async function compare(a: string, b: string, options: Partial<CompareOptions> = {}, backend = pageOnly) {
  return new CompareModel(backend).compute({ textA: a, textB: b, options: { ...PLAIN, ...options } });
}

/** Segments cover both texts in order, without gaps or overlaps. */
function expectTiled(result: CompareResult) {
  let atA = 0;
  let atB = 0;
  for (const segment of result.segments) {
    expect([segment.fromA, segment.fromB]).toEqual([atA, atB]);
    atA = segment.toA;
    atB = segment.toB;
  }
  expect([atA, atB]).toEqual([result.linesA, result.linesB]);
}

const brief = (result: CompareResult) =>
  result.segments.map((s: Segment) => `${s.kind} ${s.fromA}-${s.toA} ${s.fromB}-${s.toB}`);

function random(seed: number) {
  let state = seed >>> 0 || 1;
  return () => {
    state ^= state << 13;
    state ^= state >>> 17;
    state ^= state << 5;
    return (state >>> 0) / 4294967296;
  };
}

describe('line keys', () => {
  it.each([
    { name: 'all spaces, CR never compared', ignoreSpaces: 'all', a: 'a b', b: 'ab\r', equal: true },
    {
      name: 'all spaces, NBSP and ideographic space',
      ignoreSpaces: 'all',
      a: 'a\u00a0b\u3000c',
      b: 'abc',
      equal: true,
    },
    { name: 'trailing spaces', ignoreSpaces: 'trailing', a: 'a \t', b: 'a', equal: true },
    { name: 'trailing keeps leading', ignoreSpaces: 'trailing', a: ' a', b: 'a', equal: false },
    { name: 'leading spaces', ignoreSpaces: 'leading', a: '\u000b\u000c a', b: 'a', equal: true },
    { name: 'leading keeps trailing', ignoreSpaces: 'leading', a: 'a ', b: 'a', equal: false },
    { name: 'both ends keep the inside', ignoreSpaces: 'leadingTrailing', a: ' a b ', b: 'ab', equal: false },
    { name: 'nothing ignored', ignoreSpaces: 'none', a: 'a ', b: 'a', equal: false },
    { name: 'CR alone', ignoreSpaces: 'none', a: 'x\r', b: 'x', equal: true },
    { name: 'case kept', ignoreSpaces: 'none', a: 'A', b: 'a', equal: false },
    { name: 'dotted capital I', ignoreSpaces: 'none', ignoreCase: true, a: 'İstanbul', b: 'istanbul', equal: true },
    { name: 'dotless i', ignoreSpaces: 'none', ignoreCase: true, a: 'ıI', b: 'ii', equal: true },
  ] as const)('$name', ({ ignoreSpaces, a, b, equal, ...rest }) => {
    const index = new LineIndex({ ignoreSpaces, ignoreCase: 'ignoreCase' in rest, ignoreEmptyLines: false });
    const { a: sideA, b: sideB } = index.prepare(a, b);
    expect(sideA.seq[0] === sideB.seq[0]).toBe(equal);
  });

  it('leaves blank lines out under ignoreEmptyLines, so an inserted one is no difference', async () => {
    const index = new LineIndex({ ignoreSpaces: 'none', ignoreCase: false, ignoreEmptyLines: true });
    expect(index.prepare('a\n \t\nb', 'a').a.allIds[1]).toBe(IGNORED);
    const result = await compare(lines('one', 'two', 'three'), lines('one', '', 'two', '  ', 'three'), {
      ignoreEmptyLines: true,
    });
    expect(result.identical).toBe(true);
    expect(result.stats).toEqual({ added: 0, removed: 0, changed: 0, moved: 0 });
    expect(brief(result)).toEqual([
      'equal 0-1 0-1',
      'ignored 1-1 1-2',
      'equal 1-2 2-3',
      'ignored 2-2 3-4',
      'equal 2-3 4-5',
    ]);
    const plain = await compare(lines('one', 'two', 'three'), lines('one', '', 'two', '  ', 'three'));
    expect(plain.stats.added).toBe(2);
  });
});

describe('line index', () => {
  /** The keys of a side, line by line: what a fresh build must also give. */
  const keysOf = (index: LineIndex, side: 0 | 1) =>
    index.cached(side)!.ids.map((id) => (id === IGNORED ? null : index.keys[id]));

  it('after random edits equals an index built from the final texts', () => {
    const words = ['alpha', ' beta', 'Gamma ', '', '\t', 'İx', 'ix\r', 'delta'];
    for (let seed = 1; seed <= 60; seed++) {
      const next = random(seed * 7919);
      const options = {
        ignoreSpaces: (['none', 'leading', 'trailing', 'leadingTrailing', 'all'] as const)[seed % 5],
        ignoreCase: seed % 2 === 0,
        ignoreEmptyLines: seed % 3 === 0,
      };
      const piece = () =>
        Array.from({ length: Math.floor(next() * 4) }, () => words[Math.floor(next() * words.length)]).join(
          next() < 0.5 ? '\n' : '',
        );
      const texts = [piece() + '\n' + piece(), piece()];
      const index = new LineIndex(options);
      index.prepare(texts[0]!, texts[1]!);
      for (let edit = 0; edit < 25; edit++) {
        const side = next() < 0.5 ? 0 : 1;
        const before = texts[side]!;
        const from = Math.floor(next() * (before.length + 1));
        const toA = Math.min(before.length, from + Math.floor(next() * 6));
        const inserted = piece();
        const after = before.slice(0, from) + inserted + before.slice(toA);
        index.applyEdit(side, before, after, { from, toA, toB: from + inserted.length });
        texts[side] = after;
        // A compare in between hands the arrays out: the next edit must not change them under it.
        if (edit % 5 === 0) index.prepare(texts[0]!, texts[1]!);
      }
      for (const side of [0, 1] as const) expect(index.cached(side)!.text).toBe(texts[side]);
      const fresh = new LineIndex(options);
      fresh.prepare(texts[0]!, texts[1]!);
      for (const side of [0, 1] as const) {
        expect(index.cached(side)!.lines, `seed ${seed}`).toEqual(fresh.cached(side)!.lines);
        expect(keysOf(index, side), `seed ${seed}`).toEqual(keysOf(fresh, side));
      }
    }
  });

  it('splices large regions and keeps arrays handed to a running compare', () => {
    const big = Array.from({ length: 12_000 }, (_, i) => `l${i % 50}`).join('\n');
    const index = new LineIndex({ ignoreSpaces: 'none', ignoreCase: false, ignoreEmptyLines: false });
    const held = index.prepare(big, 'x').a;
    const snapshot = [...held.allLines];
    const after = 'head\n' + big;
    index.applyEdit(0, big, after, { from: 0, toA: 0, toB: 5 });
    expect(held.allLines).toEqual(snapshot);
    expect(index.cached(0)!.lines.length).toBe(12_001);
    const whole = 'new\n'.repeat(11_000);
    index.applyEdit(0, after, whole, { from: 0, toA: after.length, toB: whole.length });
    expect(index.cached(0)!.lines).toEqual(whole.split('\n'));
  });

  it('drops a side whose text is not the edit’s starting text, and rebuilds a table full of stale keys', () => {
    const index = new LineIndex({ ignoreSpaces: 'none', ignoreCase: false, ignoreEmptyLines: false });
    index.prepare('a\nb', 'c');
    index.applyEdit(0, 'something else', 'x', { from: 0, toA: 1, toB: 1 });
    expect(index.cached(0)).toBeNull();
    expect(index.cached(1)).not.toBeNull();

    // Edits alone intern keys; the next compare finds too many of them and starts afresh.
    let text = 'c';
    for (let i = 0; i < 10_010; i++) {
      const next = `line ${i}`;
      index.applyEdit(1, text, next, { from: 0, toA: text.length, toB: next.length });
      text = next;
    }
    expect(index.keys.length).toBeGreaterThan(10_000);
    index.prepare('a', text);
    expect(index.keys.length).toBeLessThanOrEqual(2);
  });

  it('limits the compared lines to the ranges and answers whole-text line numbers', async () => {
    const model = new CompareModel(pageOnly);
    const result = await model.compute({
      textA: lines('a', 'x', 'b', 'c'),
      textB: lines('z', 'z', 'x', 'B', 'c', 'z'),
      rangeA: { from: 1, to: 3 },
      rangeB: { from: 2, to: 4 },
      options: PLAIN,
    });
    expect(brief(result)).toEqual(['ignored 0-1 0-2', 'equal 1-2 2-3', 'changed 2-3 3-4', 'ignored 3-4 4-6']);
    expect([result.linesA, result.linesB]).toEqual([4, 6]);
  });
});

describe('sliding insertions and deletions', () => {
  const index = () => new LineIndex({ ignoreSpaces: 'none', ignoreCase: false, ignoreEmptyLines: false });
  it.each([
    {
      name: 'towards blank lines',
      a: ['a', '', 'b', 'c'],
      b: ['a', '', 'b', '', 'b', 'c'],
      hunk: { fromA: 3, toA: 3, fromB: 3, toB: 5 },
      slid: { fromA: 2, toA: 2, fromB: 2, toB: 4 },
    },
    {
      name: 'before a less indented line',
      a: ['x', '  y', 'z', 'w'],
      b: ['x', '  y', 'z', '  y', 'z', 'w'],
      hunk: { fromA: 3, toA: 3, fromB: 3, toB: 5 },
      slid: { fromA: 2, toA: 2, fromB: 2, toB: 4 },
    },
    {
      name: 'to the lowest place on equal scores',
      a: ['a', 'b'],
      b: ['a', 'b', 'a', 'b'],
      hunk: { fromA: 0, toA: 0, fromB: 0, toB: 2 },
      slid: { fromA: 2, toA: 2, fromB: 2, toB: 4 },
    },
    {
      name: 'not past the previous hunk',
      a: ['q', 'a', 'b'],
      b: ['Q', 'a', 'b', 'a', 'b'],
      hunk: { fromA: 3, toA: 3, fromB: 3, toB: 5 },
      before: { fromA: 0, toA: 1, fromB: 0, toB: 1 },
      slid: { fromA: 3, toA: 3, fromB: 3, toB: 5 },
    },
  ])('$name, insertions and deletions alike', ({ a, b, hunk, slid, before }) => {
    const prepared = index().prepare(a.join('\n'), b.join('\n'));
    const head = before ? [before] : [];
    expect(slideHunks([...head, hunk], prepared.a, prepared.b)).toEqual([...head, slid]);
    const swap = (h: Hunk) => ({ fromA: h.fromB, toA: h.toB, fromB: h.fromA, toB: h.toA });
    const mirrored = index().prepare(b.join('\n'), a.join('\n'));
    expect(slideHunks([...head.map(swap), swap(hunk)], mirrored.a, mirrored.b)).toEqual([
      ...head.map(swap),
      swap(slid),
    ]);
  });

  it('merges hunks that touch after sliding', () => {
    const prepared = index().prepare(lines('c', 'P', 'Z', 'q'), lines('c', '', 'Z', 'Z', 'q'));
    const hunks = [
      { fromA: 1, toA: 2, fromB: 1, toB: 2 },
      { fromA: 3, toA: 3, fromB: 3, toB: 4 },
    ];
    // The inserted "Z" slides up next to the blank line, against the change before it.
    expect(slideHunks(hunks, prepared.a, prepared.b)).toEqual([{ fromA: 1, toA: 2, fromB: 1, toB: 3 }]);
  });
});

describe('moves, pairing and inline differences', () => {
  it('reports a block moved from the top to the end once, as 3 moved lines', async () => {
    const body = ['alpha', 'beta', 'gamma', 'delta', 'epsilon', 'zeta'];
    const moved = ['function one() {', '  return 1;', '}'];
    const result = await compare(lines(...moved, ...body), lines(...body, ...moved));
    expect(result.stats).toEqual({ added: 0, removed: 0, changed: 0, moved: 3 });
    expect(brief(result)).toEqual(['moved 0-3 0-0', 'equal 3-9 0-6', 'moved 9-9 6-9']);
    expect(result.groups).toEqual([
      { fromA: 0, toA: 3, fromB: 0, toB: 0 },
      { fromA: 9, toA: 9, fromB: 6, toB: 9 },
    ]);
    const off = await compare(lines(...moved, ...body), lines(...body, ...moved), { detectMoves: false });
    expect(off.stats).toEqual({ added: 3, removed: 3, changed: 0, moved: 0 });
  });

  it.each([
    { name: 'a unique line of 3 characters moves', line: 'abc', moved: true },
    { name: 'a unique line of 2 characters does not', line: 'ab', moved: false },
  ])('$name', async ({ line, moved }) => {
    const result = await compare(lines(line, 'k1', 'k2', 'k3'), lines('k1', 'k2', 'k3', line));
    expect(result.stats.moved > 0).toBe(moved);
  });

  it('pairs a 3-by-3 block by similarity and leaves unrelated lines removed and added', async () => {
    const result = await compare(
      lines('top', 'const width = 10;', 'const height = 20;', 'zzzz qqqq', 'end'),
      lines('top', 'const width = 12;', 'xxxx yyyy', 'const height = 21;', 'end'),
    );
    expect(brief(result)).toEqual([
      'equal 0-1 0-1',
      'changed 1-2 1-2',
      'added 2-2 2-3',
      'changed 2-3 3-4',
      'removed 3-4 4-4',
      'equal 4-5 4-5',
    ]);
    expect(result.stats).toEqual({ added: 1, removed: 1, changed: 2, moved: 0 });
    expect(result.groups).toEqual([{ fromA: 1, toA: 4, fromB: 1, toB: 4 }]);
  });

  it('pairs a 100-by-50 block only line t with line t', async () => {
    const next = random(99);
    const word = () => Array.from({ length: 14 }, () => String.fromCharCode(97 + Math.floor(next() * 26))).join('');
    const left = Array.from({ length: 100 }, word);
    // Each right line resembles the left line after its own: aligning would pair all 50.
    const right = left.slice(1, 51).map((line) => `${line}!`);
    const result = await compare(lines('top', ...left, 'end'), lines('top', ...right, 'end'));
    expect(result.stats).toEqual({ added: 50, removed: 100, changed: 0, moved: 0 });
    // Line t with line t does pair when the two are alike.
    const alike = left.slice(0, 50).map((line) => `${line}!`);
    const paired = await compare(lines('top', ...left, 'end'), lines('top', ...alike, 'end'));
    expect(paired.stats).toEqual({ added: 0, removed: 50, changed: 50, moved: 0 });
  });

  it.each([
    {
      name: 'one digit',
      a: 'let total = 1;',
      b: 'let total = 2;',
      options: PLAIN,
      ranges: { a: [12, 13], b: [12, 13] },
    },
    {
      name: 'mapped back through ignored spaces and case',
      a: '  Let  X = 1;\r',
      b: 'let x = 22;',
      options: { ...PLAIN, ignoreSpaces: 'all', ignoreCase: true } as const,
      ranges: { a: [11, 12], b: [8, 10] },
    },
    {
      name: 'only ignored text differs',
      a: 'İ a',
      b: 'i  a',
      options: { ...PLAIN, ignoreSpaces: 'all', ignoreCase: true } as const,
      ranges: { a: [], b: [] },
    },
  ])('marks changed characters: $name', ({ a, b, options, ranges }) => {
    expect(inlineDiff(a, b, options)).toEqual(ranges);
  });

  it('attaches inline ranges to changed lines, within the line and character limits', async () => {
    const result = await compare(lines('let total = 1;', 'same'), lines('let total = 2;', 'same'));
    expect(result.segments[0]).toMatchObject({ kind: 'changed', inline: [{ a: [12, 13], b: [12, 13] }] });
    const long = 'x'.repeat(2001);
    const skipped = await compare(long, `${long}y`);
    expect(skipped.segments[0]).toMatchObject({ kind: 'changed', inline: [undefined] });
    const restricted = await new CompareModel(pageOnly).compute({
      textA: 'a1',
      textB: 'a2',
      options: PLAIN,
      restricted: true,
    });
    expect(restricted.segments[0]).toMatchObject({ kind: 'changed', inline: [undefined] });
  });
});

describe('engine choice', () => {
  it('hands a 150,000-line pair to diffLines, and an abort cancels it', async () => {
    const left = Array.from({ length: 150_000 }, (_, i) => `line ${i}`);
    const right = [...left];
    right[70_000] = 'changed';
    const textA = left.join('\n');
    const textB = right.join('\n');
    const backend = new MemoryBackend({ store: mapStore(), compareWorker: null });
    const result = await new CompareModel(backend).compute({ textA, textB, options: PLAIN });
    expect(backend.diffLinesCalls).toEqual([{ lengthA: 150_000, lengthB: 150_000, budget: undefined }]);
    expect(result.stats).toEqual({ added: 0, removed: 0, changed: 1, moved: 0 });
    expect(result.approximate).toBe(false);

    // A worker that never answers: only the abort ends the call.
    const ports: Array<{ terminated: boolean }> = [];
    const hanging = new MemoryBackend({
      store: mapStore(),
      compareWorker: () => {
        const port = {
          terminated: false,
          onmessage: null,
          onerror: null,
          postMessage() {},
          terminate() {
            port.terminated = true;
          },
        };
        ports.push(port);
        return port;
      },
    });
    const controller = new AbortController();
    const running = new CompareModel(hanging).compute({ textA, textB, options: PLAIN, signal: controller.signal });
    expect(hanging.diffLinesCalls).toHaveLength(1);
    controller.abort();
    await expect(running).rejects.toMatchObject({ code: 'cancelled' });
    expect(ports.map((port) => port.terminated)).toEqual([true]);
  });

  it('calls diffLines when the page run is cut short, and refines the approximate answer', async () => {
    const next = random(5);
    const noise = (n: number) => Array.from({ length: n }, () => (next() < 0.5 ? 'x' : 'y'));
    const left = noise(20_000);
    const right = noise(20_000);
    const calls: number[] = [];
    const coarse: CompareBackend = {
      diffLines(a, b): Promise<DiffLinesResult> {
        calls.push(a.length + b.length);
        return Promise.resolve({ hunks: [{ fromA: 0, toA: a.length, fromB: 0, toB: b.length }], truncated: true });
      },
    };
    const result = await compare(left.join('\n'), right.join('\n'), {}, coarse);
    expect(calls).toEqual([40_000]);
    expect(result.approximate).toBe(true);
    expectTiled(result);
    // Refining found equal lines inside the one coarse hunk.
    expect(result.segments.some((s) => s.kind === 'equal')).toBe(true);
  });

  it('tiles both texts on generated pairs', async () => {
    const pool = ['a', 'b', '', '  c', 'd d', 'e'];
    for (let seed = 1; seed <= 40; seed++) {
      const next = random(seed * 131);
      const text = () =>
        Array.from({ length: Math.floor(next() * 30) }, () => pool[Math.floor(next() * pool.length)]).join('\n');
      const result = await compare(text(), text(), {
        ignoreEmptyLines: seed % 2 === 0,
        ignoreSpaces: seed % 3 ? 'none' : 'all',
      });
      expectTiled(result);
      const counted = result.segments.reduce(
        (sum, s) =>
          sum +
          (s.kind === 'added' ? s.toB - s.fromB : s.kind === 'equal' || s.kind === 'ignored' ? 0 : s.toA - s.fromA),
        0,
      );
      const { added, removed, changed, moved } = result.stats;
      expect(added + removed + changed + moved).toBe(counted);
      expect(result.identical).toBe(result.groups.length === 0);
    }
  });
});

describe('unified diff export', () => {
  it('writes the missing final break and a final-break-only difference as one hunk', () => {
    expect(compareUnifiedDiff('a\nb', 'a\nc\n', 'a/x', 'b/y')).toBe(
      ['--- a/x', '+++ b/y', '@@ -1,2 +1,2 @@', ' a', '-b', '\\ No newline at end of file', '+c', ''].join('\n'),
    );
    const finalBreak = compareUnifiedDiff('a\r\nb\r\n', 'a\nb', 'a/x', 'b/x')!;
    expect(finalBreak.match(/^@@/gm)).toHaveLength(1);
    expect(finalBreak).toBe('--- a/x\n+++ b/x\n@@ -1,2 +1,2 @@\n a\n-b\n+b\n\\ No newline at end of file\n');
    expect(compareUnifiedDiff('a\r\nb', 'a\rb', 'a/x', 'b/x')).toBeUndefined();
  });

  const dir = mkdtempSync(join(tmpdir(), 'vl-compare-patch-'));
  afterAll(() => rmSync(dir, { recursive: true, force: true }));

  it('writes patches that GNU patch applies, CRLF input included', () => {
    const pool = ['x', 'y', 'z', '', 'x y', 'w'];
    for (let seed = 1; seed <= 60; seed++) {
      const next = random(seed * 613);
      const text = () => {
        const list = Array.from({ length: Math.floor(next() * 12) }, () => pool[Math.floor(next() * pool.length)]!);
        if (list.length === 0) return '';
        return list.join(seed % 3 === 0 ? '\r\n' : '\n') + (next() < 0.5 ? '\n' : '');
      };
      const textA = text();
      let textB = text();
      if (textB.replace(/\r\n/g, '\n') === textA.replace(/\r\n/g, '\n')) textB += 'v';
      const diff = compareUnifiedDiff(textA, textB, 'a/f.txt', 'b/f.txt')!;
      const work = mkdtempSync(join(dir, 'case-'));
      writeFileSync(join(work, 'f.txt'), textA.replace(/\r\n?/g, '\n'));
      writeFileSync(join(work, 'change.diff'), diff);
      execFileSync('patch', ['--quiet', '--batch', '-p1', '-i', 'change.diff'], { cwd: work, stdio: 'pipe' });
      expect(readFileSync(join(work, 'f.txt'), 'utf8'), `seed ${seed}:\n${diff}`).toBe(textB.replace(/\r\n?/g, '\n'));
    }
  });
});
