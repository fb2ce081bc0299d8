import { describe, expect, it } from 'vitest';
import { dayMatches, inspectCron, parseCron, type CronFields } from '../../src/features/devinspector/cron';

// Monday 2024-01-01 16:52:30 local time.
const START = new Date(2024, 0, 1, 16, 52, 30);
const local = (d: Date) =>
  `${d.getFullYear()}-${String(d.getMonth() + 1).padStart(2, '0')}-${String(d.getDate()).padStart(2, '0')} ${String(d.getHours()).padStart(2, '0')}:${String(d.getMinutes()).padStart(2, '0')}`;
const runs = (expression: string, from = START) => inspectCron(expression, from)!.runs.map(local);

describe('cron expressions', () => {
  it.each([
    [
      '*/15 9-17 * * MON-FRI',
      ['2024-01-01 17:00', '2024-01-01 17:15', '2024-01-01 17:30', '2024-01-01 17:45', '2024-01-02 09:00'],
    ],
    ['0 0 31 2 *', []],
    ['@hourly', ['2024-01-01 17:00', '2024-01-01 18:00', '2024-01-01 19:00', '2024-01-01 20:00', '2024-01-01 21:00']],
    ['@YEARLY', ['2025-01-01 00:00', '2026-01-01 00:00', '2027-01-01 00:00', '2028-01-01 00:00', '2029-01-01 00:00']],
    // Sunday as 7; the either-day rule when both day fields are restricted.
    [
      '30 6 * * 7',
      ['2024-01-07 06:30', '2024-01-14 06:30', '2024-01-21 06:30', '2024-01-28 06:30', '2024-02-04 06:30'],
    ],
    [
      '0 12 13 * FRI',
      ['2024-01-05 12:00', '2024-01-12 12:00', '2024-01-13 12:00', '2024-01-19 12:00', '2024-01-26 12:00'],
    ],
    ['0 0 29 feb *', ['2024-02-29 00:00', '2028-02-29 00:00']],
    [
      '10/20 23 1 jan-mar/2 *',
      ['2024-01-01 23:10', '2024-01-01 23:30', '2024-01-01 23:50', '2024-03-01 23:10', '2024-03-01 23:30'],
    ],
  ])('%s', (expression, expected) => {
    expect(runs(expression)).toEqual(expected);
  });

  it('expands macros and starts at the next whole minute', () => {
    expect(inspectCron('@weekly', START)!.expression).toBe('0 0 * * 0');
    expect(runs('* * * * *', new Date(2024, 0, 1, 10, 0, 0))[0]).toBe('2024-01-01 10:01');
  });

  it.each([
    '* * * *',
    '* * * * * *',
    '60 * * * *',
    '* 24 * * *',
    '* * 0 * *',
    '* * * 13 *',
    '* * * * 8',
    '*/0 * * * *',
    '5-1 * * * *',
    '1-2-3 * * * *',
    '* * * FOO *',
    ',1 * * * *',
    '@reboot',
  ])('refuses %s', (expression) => {
    expect(parseCron(expression)).toBeNull();
  });
});

/** Minute by minute, the obvious way, up to five years ahead. */
function bruteForce(fields: CronFields, from: Date, count = 5): string[] {
  const t = new Date(from.getTime());
  t.setSeconds(0, 0);
  t.setMinutes(t.getMinutes() + 1);
  const end = new Date(t.getTime());
  end.setFullYear(end.getFullYear() + 5);
  const found: string[] = [];
  while (found.length < count && t <= end) {
    if (
      fields.minutes.has(t.getMinutes()) &&
      fields.hours.has(t.getHours()) &&
      fields.months.has(t.getMonth() + 1) &&
      dayMatches(fields, t)
    )
      found.push(local(t));
    t.setTime(t.getTime() + 60_000);
  }
  return found;
}

// A small seeded generator, so a failure can be replayed.
function seeded(seed: number) {
  let s = seed >>> 0;
  return (n: number) => {
    s = (Math.imul(s, 1664525) + 1013904223) >>> 0;
    return s % n;
  };
}

function randomField(rand: (n: number) => number, min: number, max: number): string {
  const parts: string[] = [];
  const count = 1 + rand(2);
  for (let i = 0; i < count; i++) {
    const a = min + rand(max - min + 1);
    const b = a + rand(max - a + 1);
    const kind = rand(5);
    parts.push(
      kind === 0
        ? '*'
        : kind === 1
          ? `*/${1 + rand(7)}`
          : kind === 2
            ? String(a)
            : kind === 3
              ? `${a}-${b}`
              : `${a}-${b}/${1 + rand(3)}`,
    );
  }
  return parts.includes('*') ? '*' : parts.join(',');
}

describe('next runs against a minute-by-minute reference', () => {
  it('agrees on random expressions', () => {
    const rand = seeded(82);
    for (let i = 0; i < 40; i++) {
      const expression = [
        randomField(rand, 0, 59),
        randomField(rand, 0, 23),
        rand(2) ? '*' : randomField(rand, 1, 31),
        rand(2) ? '*' : randomField(rand, 1, 12),
        rand(2) ? '*' : randomField(rand, 0, 7),
      ].join(' ');
      const from = new Date(2024, rand(12), 1 + rand(28), rand(24), rand(60), rand(60));
      const parsed = parseCron(expression)!;
      expect(parsed, expression).not.toBeNull();
      expect(runs(expression, from), `${expression} from ${local(from)}`).toEqual(bruteForce(parsed.fields, from));
    }
  });
});
