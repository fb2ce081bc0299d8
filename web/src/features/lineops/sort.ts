// The seven sort orders: each line's key and how keys compare.

export const SORT_ORDERS = ['Lex', 'LexIgnoreCase', 'Locale', 'Integer', 'DecimalComma', 'DecimalDot', 'Length'] as const;
export type SortOrder = (typeof SORT_ORDERS)[number];

type Key = string | bigint | number;

interface OrderRule {
  key(line: string): Key | null;
  compare(a: Key, b: Key): number;
}

const byValue = (a: Key, b: Key) => (a < b ? -1 : a > b ? 1 : 0);

const INTEGER = /^\s*([+-]?\d+)/;
const DECIMAL_COMMA = /^\s*([+-]?)(\d{1,3}(?:\.\d{3})+(?=,|\b)|\d+)?(?:,(\d*))?(?:[eE]([+-]?\d+))?/;
const DECIMAL_DOT = /^\s*([+-]?)(\d{1,3}(?:,\d{3})+(?=\.|\b)|\d+)?(?:\.(\d*))?(?:[eE]([+-]?\d+))?/;

function decimalKey(pattern: RegExp, group: string): (line: string) => number | null {
  return (line) => {
    const match = pattern.exec(line);
    if (!match) return null;
    const [, sign, integer = '', fraction = ''] = match;
    if (integer === '' && fraction === '') return null;
    const exponent = match[4] ? `e${match[4]}` : '';
    const value = Number(`${sign}${integer.split(group).join('') || '0'}.${fraction || '0'}${exponent}`);
    return Number.isFinite(value) ? value : null;
  };
}

export function orderRule(order: SortOrder, collator: Intl.Collator): OrderRule {
  switch (order) {
    case 'Lex':
      return { key: (line) => line, compare: byValue };
    case 'LexIgnoreCase':
      return { key: (line) => line.toLowerCase(), compare: byValue };
    case 'Locale':
      return { key: (line) => line, compare: (a, b) => collator.compare(a as string, b as string) };
    case 'Integer':
      return {
        key: (line) => {
          const match = INTEGER.exec(line);
          return match ? BigInt(match[1]!) : null;
        },
        compare: byValue,
      };
    case 'DecimalComma':
      return { key: decimalKey(DECIMAL_COMMA, '.'), compare: byValue };
    case 'DecimalDot':
      return { key: decimalKey(DECIMAL_DOT, ','), compare: byValue };
    case 'Length':
      return {
        key: (line) => {
          let count = 0;
          for (const _ of line) count++;
          return count;
        },
        compare: byValue,
      };
  }
}

/**
 * The new order of the lines as indices, stable in both directions; lines without a key
 * follow all others in their old order.
 */
export function sortedIndices(keysFrom: readonly string[], order: SortOrder, descending: boolean, collator: Intl.Collator): number[] {
  const rule = orderRule(order, collator);
  const keyed: Array<{ index: number; key: Key }> = [];
  const keyless: number[] = [];
  keysFrom.forEach((text, index) => {
    const key = rule.key(text);
    if (key === null) keyless.push(index);
    else keyed.push({ index, key });
  });
  const sign = descending ? -1 : 1;
  keyed.sort((x, y) => sign * rule.compare(x.key, y.key));
  return [...keyed.map((entry) => entry.index), ...keyless];
}
