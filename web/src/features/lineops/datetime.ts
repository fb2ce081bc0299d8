// Date and time text: the locale's short and long forms, and the custom format tokens.

export const DEFAULT_DATE_TIME_FORMAT = 'yyyy-MM-dd HH:mm:ss';

/** The locale, or English when Intl refuses it. */
function usableLocale(locale: string): string {
  try {
    return Intl.DateTimeFormat.supportedLocalesOf([locale]).length > 0 ? locale : 'en';
  } catch {
    return 'en';
  }
}

const pad = (value: number) => String(value).padStart(2, '0');

function part(
  date: Date,
  locale: string,
  options: Intl.DateTimeFormatOptions,
  type: Intl.DateTimeFormatPartTypes,
): string {
  return new Intl.DateTimeFormat(locale, options).formatToParts(date).find((p) => p.type === type)?.value ?? '';
}

function dayPeriod(date: Date, locale: string): string {
  const period = part(date, locale, { hour: 'numeric', hour12: true }, 'dayPeriod');
  return period || (date.getHours() < 12 ? 'AM' : 'PM');
}

type TokenValue = (date: Date, locale: string) => string;

const named =
  (options: Intl.DateTimeFormatOptions): TokenValue =>
  (date, locale) =>
    new Intl.DateTimeFormat(locale, options).format(date);

/** The two-digit and the plain form of a number taken from the date. */
const numeric = (get: (date: Date) => number): [TokenValue, TokenValue] => [
  (date) => pad(get(date)),
  (date) => String(get(date)),
];

const hour12 = (date: Date) => date.getHours() % 12 || 12;

/** Tokens in the order they are tried at each position: longer ones first. */
const TOKENS: ReadonlyArray<[string, TokenValue]> = [
  ['yyyy', (date) => String(date.getFullYear()).padStart(4, '0')],
  ...zip(
    ['yy', 'y'],
    numeric((date) => date.getFullYear() % 100),
  ),
  ['MMMM', named({ month: 'long' })],
  ['MMM', named({ month: 'short' })],
  ...zip(
    ['MM', 'M'],
    numeric((date) => date.getMonth() + 1),
  ),
  ['dddd', named({ weekday: 'long' })],
  ['ddd', named({ weekday: 'short' })],
  ...zip(
    ['dd', 'd'],
    numeric((date) => date.getDate()),
  ),
  ...zip(
    ['HH', 'H'],
    numeric((date) => date.getHours()),
  ),
  ...zip(['hh', 'h'], numeric(hour12)),
  ...zip(
    ['mm', 'm'],
    numeric((date) => date.getMinutes()),
  ),
  ...zip(
    ['ss', 's'],
    numeric((date) => date.getSeconds()),
  ),
  ['tt', dayPeriod],
  ['t', (date, locale) => [...dayPeriod(date, locale)][0] ?? ''],
];

function zip(names: [string, string], values: [TokenValue, TokenValue]): Array<[string, TokenValue]> {
  return [
    [names[0], values[0]],
    [names[1], values[1]],
  ];
}

/** Writes `date` by the format: quoted text as is ('' is one quote), tokens replaced. */
export function formatDateTime(format: string, date: Date, uiLocale: string): string {
  const locale = usableLocale(uiLocale);
  let out = '';
  let quoted = false;
  let i = 0;
  while (i < format.length) {
    if (format.startsWith("''", i)) {
      out += "'";
      i += 2;
      continue;
    }
    if (format[i] === "'") {
      quoted = !quoted;
      i++;
      continue;
    }
    const token = quoted ? undefined : TOKENS.find(([name]) => format.startsWith(name, i));
    if (token) {
      out += token[1](date, locale);
      i += token[0].length;
    } else {
      out += format[i];
      i++;
    }
  }
  return out;
}

export function shortDateTime(date: Date, uiLocale: string, long: boolean): string {
  const locale = usableLocale(uiLocale);
  const time = new Intl.DateTimeFormat(locale, { timeStyle: 'short' }).format(date);
  const day = new Intl.DateTimeFormat(locale, { dateStyle: long ? 'full' : 'short' }).format(date);
  return `${time} ${day}`;
}
