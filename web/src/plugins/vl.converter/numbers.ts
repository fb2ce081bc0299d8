import { hexValue } from '../shared/hex-digits';
import { failure, success, type Outcome } from '../shared/problem';

export type BaseId = 'dec' | 'hex' | 'oct' | 'bin';

interface Base {
  readonly radix: number;
  readonly prefix: string;
}

const BASES: Readonly<Record<BaseId, Base>> = {
  dec: { radix: 10, prefix: '' },
  hex: { radix: 16, prefix: '0x' },
  oct: { radix: 8, prefix: '0o' },
  bin: { radix: 2, prefix: '0b' },
};

export function isBaseId(value: unknown): value is BaseId {
  return typeof value === 'string' && Object.hasOwn(BASES, value);
}

/** The pairs Convert Number… offers, in the order it lists them. */
export const NUMBER_PAIRS: readonly (readonly [BaseId, BaseId])[] = [
  ['dec', 'hex'],
  ['hex', 'dec'],
  ['dec', 'bin'],
  ['bin', 'dec'],
  ['dec', 'oct'],
  ['oct', 'dec'],
  ['hex', 'bin'],
  ['bin', 'hex'],
  ['hex', 'oct'],
  ['oct', 'hex'],
  ['oct', 'bin'],
  ['bin', 'oct'],
];

export interface NumberOptions {
  readonly from: BaseId;
  readonly to: BaseId;
  /** The source base's name as messages show it ("hexadecimal"), in the plugin's language. */
  readonly fromName: string;
  /** Upper-case hexadecimal digits unless exactly false. */
  readonly uppercase?: unknown;
  /** The target's prefix (0x, 0o, 0b) only when exactly true. */
  readonly prefix?: unknown;
}

const TOKEN_SHOWN = 40;

/**
 * Converts every number of the text from one base to another, keeping the separators between the numbers
 * (white space, ";", and a "," that stands next to white space, an edge or another separator).
 */
export function convertNumbers(text: string, options: NumberOptions): Outcome {
  const from = BASES[options.from];
  const to = BASES[options.to];
  const upper = options.uppercase !== false;
  const prefix = options.prefix === true ? to.prefix : '';
  const n = text.length;
  const parts: string[] = [];
  let copied = 0;
  let i = 0;
  while (i < n) {
    if (isNumberSeparator(text, i)) {
      i++;
      continue;
    }
    const start = i;
    while (i < n && !isNumberSeparator(text, i)) i++;
    const token = text.slice(start, i);
    const value = readNumber(token, from);
    if (value === null) {
      const code = token.includes(',') ? 'commaInNumber' : 'badNumber';
      return failure(code, start, { token: shortened(token), base: options.fromName });
    }
    const negative = value < 0n;
    let digits = (negative ? -value : value).toString(to.radix);
    if (upper) digits = digits.toUpperCase();
    parts.push(text.slice(copied, start), negative ? '-' : '', prefix, digits);
    copied = i;
  }
  if (parts.length === 0) return failure('noNumber', 0);
  parts.push(text.slice(copied));
  return success(parts.join(''));
}

function isSpaceOrSeparator(code: number): boolean {
  return code === 32 || code === 9 || code === 10 || code === 13 || code === 44 || code === 59;
}

function isNumberSeparator(text: string, i: number): boolean {
  const c = text.charCodeAt(i);
  if (c === 32 || c === 9 || c === 10 || c === 13 || c === 59) return true;
  if (c !== 44) return false;
  // A comma between two other characters (1,000 or 3,14) belongs to the number.
  return (
    i === 0 ||
    i === text.length - 1 ||
    isSpaceOrSeparator(text.charCodeAt(i - 1)) ||
    isSpaceOrSeparator(text.charCodeAt(i + 1))
  );
}

/** The token's value, or null when it is not a number of the base. */
function readNumber(token: string, base: Base): bigint | null {
  let start = 0;
  let end = token.length;
  const sign = token[0];
  if (sign === '+' || sign === '-') start = 1;
  if (base.prefix && token.slice(start, start + 2).toLowerCase() === base.prefix) start += 2;
  else if (base.radix === 16 && end - start > 1 && (token[end - 1] === 'h' || token[end - 1] === 'H')) end--;
  let afterDigit = false;
  for (let k = start; k < end; k++) {
    const code = token.charCodeAt(k);
    if (code === 95) {
      // "_" only between two digits.
      if (!afterDigit) return null;
      afterDigit = false;
    } else {
      const digit = hexValue(code);
      if (digit < 0 || digit >= base.radix) return null;
      afterDigit = true;
    }
  }
  if (!afterDigit) return null;
  const digits = token.slice(start, end).replaceAll('_', '');
  const magnitude = BigInt(base.prefix + digits);
  return sign === '-' ? -magnitude : magnitude;
}

function shortened(token: string): string {
  const chars = Array.from(token);
  return chars.length > TOKEN_SHOWN ? chars.slice(0, TOKEN_SHOWN).join('') + '…' : token;
}
