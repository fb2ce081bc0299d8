// Date and time text: the locale's short and long forms, and the custom format tokens.

export const DEFAULT_DATE_TIME_FORMAT = 'yyyy-MM-dd HH:mm:ss';

const TOKENS = ['yyyy', 'yy', 'y', 'MMMM', 'MMM', 'MM', 'M', 'dddd', 'ddd', 'dd', 'd', 'HH', 'H', 'hh', 'h', 'mm', 'm', 'ss', 's', 'tt', 't'] as const;

/** The locale, or English when Intl refuses it. */
function usableLocale(locale: string): string {
  try {
    return Intl.DateTimeFormat.supportedLocalesOf([locale]).length > 0 ? locale : 'en';
  } catch {
    return 'en';
  }
}

const pad = (value: number) => String(value).padStart(2, '0');

function part(date: Date, locale: string, options: Intl.DateTimeFormatOptions, type: Intl.DateTimeFormatPartTypes): string {
  return new Intl.DateTimeFormat(locale, options).formatToParts(date).find((p) => p.type === type)?.value ?? '';
}

function dayPeriod(date: Date, locale: string): string {
  const period = part(date, locale, { hour: 'numeric', hour12: true }, 'dayPeriod');
  return period || (date.getHours() < 12 ? 'AM' : 'PM');
}

function tokenValue(token: (typeof TOKENS)[number], date: Date, locale: string): string {
  const hour12 = date.getHours() % 12 === 0 ? 12 : date.getHours() % 12;
  switch (token) {
    case 'yyyy':
      return String(date.getFullYear()).padStart(4, '0');
    case 'yy':
      return pad(date.getFullYear() % 100);
    case 'y':
      return String(date.getFullYear() % 100);
    case 'MMMM':
      return new Intl.DateTimeFormat(locale, { month: 'long' }).format(date);
    case 'MMM':
      return new Intl.DateTimeFormat(locale, { month: 'short' }).format(date);
    case 'MM':
      return pad(date.getMonth() + 1);
    case 'M':
      return String(date.getMonth() + 1);
    case 'dddd':
      return new Intl.DateTimeFormat(locale, { weekday: 'long' }).format(date);
    case 'ddd':
      return new Intl.DateTimeFormat(locale, { weekday: 'short' }).format(date);
    case 'dd':
      return pad(date.getDate());
    case 'd':
      return String(date.getDate());
    case 'HH':
      return pad(date.getHours());
    case 'H':
      return String(date.getHours());
    case 'hh':
      return pad(hour12);
    case 'h':
      return String(hour12);
    case 'mm':
      return pad(date.getMinutes());
    case 'm':
      return String(date.getMinutes());
    case 'ss':
      return pad(date.getSeconds());
    case 's':
      return String(date.getSeconds());
    case 'tt':
      return dayPeriod(date, locale);
    case 't':
      return [...dayPeriod(date, locale)][0] ?? '';
  }
}

/** Writes `date` by the format: quoted text as is ('' is one quote), tokens replaced. */
export function formatDateTime(format: string, date: Date, uiLocale: string): string {
  const locale = usableLocale(uiLocale);
  let out = '';
  let i = 0;
  while (i < format.length) {
    if (format[i] === "'") {
      if (format[i + 1] === "'") {
        out += "'";
        i += 2;
        continue;
      }
      i++;
      while (i < format.length) {
        if (format[i] === "'") {
          if (format[i + 1] === "'") {
            out += "'";
            i += 2;
            continue;
          }
          i++;
          break;
        }
        out += format[i];
        i++;
      }
      continue;
    }
    const token = TOKENS.find((t) => format.startsWith(t, i));
    if (token) {
      out += tokenValue(token, date, locale);
      i += token.length;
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
