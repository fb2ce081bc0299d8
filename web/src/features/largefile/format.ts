// Sizes and counts as the viewer writes them, in the UI language.
type Lookup = (key: string, values?: Record<string, unknown>) => string;

const UNITS = [
  { from: 1_073_741_824, key: 'gb' },
  { from: 1_048_576, key: 'mb' },
  { from: 1_024, key: 'kb' },
] as const;

const formats = new Map<string, Intl.NumberFormat>();

/** A number formatter of the UI language; made once per locale and number of decimals. */
function numberFormat(locale: string, digits: number): Intl.NumberFormat {
  const key = `${locale}|${digits}`;
  let format = formats.get(key);
  if (!format) {
    format = new Intl.NumberFormat(locale, { minimumFractionDigits: digits, maximumFractionDigits: digits });
    formats.set(key, format);
  }
  return format;
}

/** A whole number in the UI language. */
export function formatCount(value: number, locale: string): string {
  return numberFormat(locale, 0).format(value);
}

/** Binary units; one decimal below 10, none from 10 on; `t` looks up "size.*" of the namespace. */
export function formatSize(bytes: number, t: Lookup, locale: string): string {
  for (const unit of UNITS) {
    if (bytes < unit.from) continue;
    const value = bytes / unit.from;
    const digits = value < 10 ? 1 : 0;
    const text = numberFormat(locale, digits).format(value);
    return t(`size.${unit.key}`, { value: text });
  }
  return t('size.bytes', { count: bytes, value: formatCount(bytes, locale) });
}

/** A query as messages show it: cut to 57 characters and "…" when longer than 60. */
export const shownQuery = (text: string): string => (text.length > 60 ? `${text.slice(0, 57)}\u2026` : text);
