import { describe, expect, it } from 'vitest';
import {
  formatOctalMode,
  parseOctalMode,
  permissionBit,
  startingMode,
} from '../../src/features/remote/panel/permissions';
import { TransferList, transferPercent } from '../../src/features/remote/panel/transfers';

/** The ticked boxes of a mode as "row,column" pairs. */
const ticked = (mode: number) =>
  [0, 1, 2].flatMap((r) => [0, 1, 2].filter((c) => (mode & permissionBit(r, c)) !== 0).map((c) => `${r}${c}`));

describe('the permissions dialog numbers', () => {
  it('maps the nine boxes onto the nine permission bits', () => {
    expect(ticked(0o400)).toEqual(['00']);
    expect(ticked(0o040)).toEqual(['10']);
    expect(ticked(0o001)).toEqual(['22']);
    expect(ticked(0o777)).toHaveLength(9);
  });

  it.each([
    ['755', 0o755, ['00', '01', '02', '10', '12', '20', '22']],
    ['4755', 0o4755, ['00', '01', '02', '10', '12', '20', '22']],
    [' 0644 ', 0o644, ['00', '01', '10', '20']],
    ['000', 0, []],
  ])('the field %j applies %o and ticks the same boxes', (text, mode, boxes) => {
    expect(parseOctalMode(text)).toBe(mode);
    expect(ticked(mode)).toEqual(boxes);
  });

  it.each(['', '75', '12345', '789', '7a5', '0o755', '-755'])('refuses %j', (text) => {
    expect(parseOctalMode(text)).toBeNull();
  });

  it.each([
    [0o644, false, '644'],
    [null, false, '644'],
    [null, true, '755'],
    [0o100755, false, '755'],
    [0o4711, false, '4711'],
    [0o7, false, '007'],
  ])('a listed mode %o (folder %s) starts as %s', (listed, isDir, text) => {
    expect(formatOctalMode(startingMode(listed, isDir))).toBe(text);
  });
});

describe('the transfer list', () => {
  it.each([
    [0, null, null],
    [5, 0, null],
    [0, 10, 0],
    [999, 1000, 99],
    [1000, 1000, 100],
    [1500, 1000, 100],
  ])('%i of %s shows %s percent', (done, total, percent) => {
    expect(transferPercent(done, total)).toBe(percent);
  });

  it('numbers transfers from 1, stores progress, cancels by id and removes ended ones', () => {
    const list = new TransferList();
    const a = list.start('download', 'a.bin');
    const b = list.start('upload', 'b.bin');
    expect([a.id, b.id]).toEqual([1, 2]);
    let redraws = 0;
    list.items.subscribe(() => redraws++);
    list.progress(b)(50, 200);
    expect([b.done, b.total, redraws]).toEqual([50, 200, 1]);
    list.cancel(2);
    expect([a.abort.signal.aborted, b.abort.signal.aborted]).toEqual([false, true]);
    list.end(b);
    expect(list.items.get()).toEqual([a]);
    expect(list.start('download', 'c').id).toBe(3);
  });
});
