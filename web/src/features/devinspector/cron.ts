// Five-field cron expressions: parsing into value sets and finding the next runs in local time.

export interface CronFields {
  minutes: ReadonlySet<number>;
  hours: ReadonlySet<number>;
  days: ReadonlySet<number>;
  months: ReadonlySet<number>;
  weekdays: ReadonlySet<number>;
  /** Whether the day-of-month and day-of-week fields are restricted (not "*"). */
  daysRestricted: boolean;
  weekdaysRestricted: boolean;
}

export interface CronResult {
  expression: string;
  fields: CronFields;
  runs: Date[];
}

const MACROS: Record<string, string> = {
  '@yearly': '0 0 1 1 *',
  '@annually': '0 0 1 1 *',
  '@monthly': '0 0 1 * *',
  '@weekly': '0 0 * * 0',
  '@daily': '0 0 * * *',
  '@midnight': '0 0 * * *',
  '@hourly': '0 * * * *',
};

interface FieldRange {
  min: number;
  max: number;
  names?: readonly string[];
}

const MONTHS = ['JAN', 'FEB', 'MAR', 'APR', 'MAY', 'JUN', 'JUL', 'AUG', 'SEP', 'OCT', 'NOV', 'DEC'];
const WEEKDAYS = ['SUN', 'MON', 'TUE', 'WED', 'THU', 'FRI', 'SAT'];

const FIELD_RANGES: readonly FieldRange[] = [
  { min: 0, max: 59 },
  { min: 0, max: 23 },
  { min: 1, max: 31 },
  { min: 1, max: 12, names: MONTHS },
  { min: 0, max: 6, names: WEEKDAYS },
];

export const MAX_RUNS = 5;
export const MAX_ITERATIONS = 200_000;
export const HORIZON_YEARS = 5;

function value(text: string, field: FieldRange): number | null {
  if (/^\d+$/.test(text)) {
    const n = Number(text);
    // 7 is another name for Sunday.
    if (field.names === WEEKDAYS && n === 7) return 7;
    return n >= field.min && n <= field.max ? n : null;
  }
  const index = field.names?.indexOf(text.toUpperCase()) ?? -1;
  return index < 0 ? null : index + (field.names === MONTHS ? 1 : 0);
}

function parseField(text: string, field: FieldRange): Set<number> | null {
  const values = new Set<number>();
  for (const part of text.split(',')) {
    const m = /^([^/]+)(?:\/(\d+))?$/.exec(part);
    if (!m) return null;
    const step = m[2] === undefined ? 1 : Number(m[2]);
    if (step < 1) return null;
    let from: number | null;
    let to: number | null;
    if (m[1] === '*') {
      from = field.min;
      to = field.max;
    } else {
      const range = m[1]!.split('-');
      if (range.length > 2) return null;
      from = value(range[0]!, field);
      to = range.length === 2 ? value(range[1]!, field) : m[2] !== undefined ? field.max : from;
      if (from === null || to === null || from > to) return null;
    }
    for (let n = from; n <= to; n += step) values.add(field.names === WEEKDAYS && n === 7 ? 0 : n);
  }
  return values;
}

/** The expanded expression and its value sets, or null when any part is invalid. */
export function parseCron(input: string): { expression: string; fields: CronFields } | null {
  const trimmed = input.trim();
  const expression = MACROS[trimmed.toLowerCase()] ?? trimmed;
  const parts = expression.split(/\s+/);
  if (parts.length !== 5) return null;
  const sets = parts.map((part, i) => parseField(part, FIELD_RANGES[i]!));
  if (sets.some((set) => set === null)) return null;
  const [minutes, hours, days, months, weekdays] = sets as Set<number>[];
  return {
    expression,
    fields: {
      minutes: minutes!,
      hours: hours!,
      days: days!,
      months: months!,
      weekdays: weekdays!,
      daysRestricted: parts[2] !== '*',
      weekdaysRestricted: parts[4] !== '*',
    },
  };
}

/** Whether the day qualifies: with both day fields restricted, either one suffices. */
export function dayMatches(fields: CronFields, date: Date): boolean {
  const byDay = fields.days.has(date.getDate());
  const byWeekday = fields.weekdays.has(date.getDay());
  if (fields.daysRestricted && fields.weekdaysRestricted) return byDay || byWeekday;
  if (fields.daysRestricted) return byDay;
  if (fields.weekdaysRestricted) return byWeekday;
  return true;
}

/** The next runs after `from`, starting at the next whole minute; months, days and hours that cannot match are skipped whole. */
export function nextRuns(fields: CronFields, from: Date, count = MAX_RUNS): Date[] {
  const t = new Date(from.getTime());
  t.setSeconds(0, 0);
  t.setMinutes(t.getMinutes() + 1);
  const end = new Date(t.getTime());
  end.setFullYear(end.getFullYear() + HORIZON_YEARS);
  const runs: Date[] = [];
  for (let i = 0; i < MAX_ITERATIONS && runs.length < count && t <= end; i++) {
    if (!fields.months.has(t.getMonth() + 1)) {
      t.setMonth(t.getMonth() + 1, 1);
      t.setHours(0, 0, 0, 0);
    } else if (!dayMatches(fields, t)) {
      t.setDate(t.getDate() + 1);
      t.setHours(0, 0, 0, 0);
    } else if (!fields.hours.has(t.getHours())) {
      t.setHours(t.getHours() + 1, 0, 0, 0);
    } else if (!fields.minutes.has(t.getMinutes())) {
      t.setMinutes(t.getMinutes() + 1, 0, 0);
    } else {
      runs.push(new Date(t.getTime()));
      t.setMinutes(t.getMinutes() + 1, 0, 0);
    }
  }
  return runs;
}

export function inspectCron(input: string, from: Date): CronResult | null {
  const parsed = parseCron(input);
  return parsed ? { ...parsed, runs: nextRuns(parsed.fields, from) } : null;
}
