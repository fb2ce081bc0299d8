import { readdirSync, readFileSync } from 'node:fs';
import { join } from 'node:path';
import { describe, expect, it } from 'vitest';
import { calculate } from '../../src/features/smartops/calculator';

describe('calculator', () => {
  it.each([
    ['2^3^2', '512'],
    ['-2^2', '-4'],
    ['2 ** -1', '0.5'],
    ['(-2)^2', '4'],
    ['0.1+0.2', '0.3'],
    ['10/3', '3.33333333333'],
    ['3*4 =', '12'],
    ['  1 + 2 =  ', '3'],
    ['7 % 3', '1'],
    ['6 × 7 ÷ 2 − 1', '20'],
    ['0xff + 0b1010 + 0o17', '280'],
    ['1_000_000 * 2', '2000000'],
    ['1.5e3', '1500'],
    ['.5 + 1.', '1.5'],
    ['round(2.567, 2)', '2.57'],
    ['round(2.5)', '3'],
    ['round(1234.5678, 2.9)', '1234.57'],
    ['max(1, 7, 3) + min(4, 2)', '9'],
    ['clamp(15, 0, 10)', '10'],
    ['hypot(3, 4)', '5'],
    ['PI', '3.14159265359'],
    ['π * 2 - tau', '0'],
    ['-0 * 5', '0'],
    ['sqrt(2) ^ 2', '2'],
    ['log(1000) + log2(8) + ln(e)', '7'],
    ['2^60', '1152921504610000000'],
    ['999999999999999 + 1', '1000000000000000'],
  ])('%s = %s', (expression, expected) => {
    const result = calculate(expression);
    expect(result).toMatchObject({ ok: true, formatted: expected });
  });

  it.each([
    ['', 'empty', undefined],
    ['  =  ', 'empty', undefined],
    ['1+'.repeat(2100) + '1', 'tooLong', undefined],
    ['7 % 0', 'divByZero', undefined],
    ['1 / (2 - 2)', 'divByZero', undefined],
    ['1e999', 'overflow', undefined],
    ['10^400', 'overflow', undefined],
    ['sqrt(-1)', 'overflow', undefined],
    ['max()', 'arity', 'max'],
    ['pow(2)', 'arity', 'pow'],
    ['foo(1)', 'unknownFn', 'foo'],
    ['x + 1', 'unknownFn', 'x'],
    ['0x', 'syntax', undefined],
    ['0b102', 'syntax', undefined],
    ['2 +', 'syntax', undefined],
    ['(1 + 2', 'syntax', undefined],
    ['1 2', 'syntax', undefined],
    ['alert`1`', 'syntax', undefined],
    ['1 + $', 'syntax', undefined],
    ['('.repeat(70) + '1' + ')'.repeat(70), 'depth', undefined],
    ['-'.repeat(70) + '1', 'depth', undefined],
  ])('%s fails with %s', (expression, code, detail) => {
    const result = calculate(expression);
    expect(result.ok).toBe(false);
    if (!result.ok) {
      expect(result.code).toBe(code);
      expect(result.detail).toBe(detail);
    }
  });

  it('never hands text to a script evaluator', () => {
    const folder = join(__dirname, '../../src/features/smartops');
    const sources = readdirSync(folder, { recursive: true, encoding: 'utf8' }).filter((name) => /\.tsx?$/.test(name));
    expect(sources.length).toBeGreaterThan(3);
    for (const name of sources) {
      const source = readFileSync(join(folder, name), 'utf8');
      expect(source, name).not.toMatch(/\beval\(|new Function|\bFunction\(/);
    }
  });
});
