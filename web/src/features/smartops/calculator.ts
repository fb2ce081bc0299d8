// The in-place calculator: its own tokenizer and recursive-descent grammar, so text from the
// document is only ever read as arithmetic.

export type CalcErrorCode = 'empty' | 'tooLong' | 'syntax' | 'divByZero' | 'overflow' | 'unknownFn' | 'arity' | 'depth';
export type Calculation =
  { ok: true; value: number; formatted: string } | { ok: false; code: CalcErrorCode; detail?: string };

const MAX_LENGTH = 4096;
const MAX_DEPTH = 64;
const INTEGER_LIMIT = 1e16;

class CalcError extends Error {
  constructor(
    readonly code: CalcErrorCode,
    readonly detail?: string,
  ) {
    super(code);
  }
}

type Token = { kind: 'num'; value: number } | { kind: 'name'; name: string } | { kind: 'op'; op: string };

const OPERATOR_ALIASES: Record<string, string> = { '×': '*', '÷': '/', '−': '-', '^': '**' };

function digitsOf(text: string, at: number, digit: RegExp): { digits: string; end: number } {
  let end = at;
  let digits = '';
  while (end < text.length) {
    const ch = text[end]!;
    if (digit.test(ch)) digits += ch;
    else if (!(ch === '_' && digits !== '' && end + 1 < text.length && digit.test(text[end + 1]!))) break;
    end++;
  }
  return { digits, end };
}

function tokenize(text: string): Token[] {
  const tokens: Token[] = [];
  let i = 0;
  while (i < text.length) {
    const ch = text[i]!;
    if (/\s/u.test(ch)) {
      i++;
      continue;
    }
    if (ch === '*' && text[i + 1] === '*') {
      tokens.push({ kind: 'op', op: '**' });
      i += 2;
      continue;
    }
    if ('()+-*/%,'.includes(ch) || ch in OPERATOR_ALIASES) {
      tokens.push({ kind: 'op', op: OPERATOR_ALIASES[ch] ?? ch });
      i++;
      continue;
    }
    const prefixed = ch === '0' ? /^0([xXbBoO])/.exec(text.slice(i, i + 2)) : null;
    if (prefixed) {
      const base = { x: 16, b: 2, o: 8 }[prefixed[1]!.toLowerCase() as 'x' | 'b' | 'o'];
      const digit = base === 16 ? /[0-9a-fA-F]/ : base === 2 ? /[01]/ : /[0-7]/;
      const { digits, end } = digitsOf(text, i + 2, digit);
      if (digits === '' || (end < text.length && /[\p{L}\p{N}_]/u.test(text[end]!))) throw new CalcError('syntax');
      const value =
        digits.length > 13 ? Number(BigInt(`0${prefixed[1]!.toLowerCase()}${digits}`)) : parseInt(digits, base);
      tokens.push({ kind: 'num', value });
      i = end;
      continue;
    }
    if (/[0-9.]/.test(ch)) {
      const whole = digitsOf(text, i, /[0-9]/);
      let end = whole.end;
      let literal = whole.digits;
      if (text[end] === '.') {
        const fraction = digitsOf(text, end + 1, /[0-9]/);
        literal += `.${fraction.digits}`;
        end = fraction.end;
      }
      if (literal === '.' || literal === '') throw new CalcError('syntax');
      if ((text[end] === 'e' || text[end] === 'E') && /^[eE][+-]?[0-9]/.test(text.slice(end, end + 3))) {
        const sign = text[end + 1] === '+' || text[end + 1] === '-' ? text[end + 1]! : '';
        const exponent = digitsOf(text, end + 1 + sign.length, /[0-9]/);
        literal += `e${sign}${exponent.digits}`;
        end = exponent.end;
      }
      const value = Number(literal);
      if (!Number.isFinite(value)) throw new CalcError('overflow');
      tokens.push({ kind: 'num', value });
      i = end;
      continue;
    }
    if (/[\p{L}_π]/u.test(ch)) {
      let end = i + 1;
      while (end < text.length && /[\p{L}\p{N}_]/u.test(text[end]!)) end++;
      tokens.push({ kind: 'name', name: text.slice(i, end).toLowerCase() });
      i = end;
      continue;
    }
    throw new CalcError('syntax');
  }
  return tokens;
}

const CONSTANTS: Record<string, number> = {
  pi: Math.PI,
  π: Math.PI,
  e: Math.E,
  tau: 2 * Math.PI,
  ln2: Math.LN2,
  ln10: Math.LN10,
  sqrt2: Math.SQRT2,
};

const roundTo = (value: number, places: number): number => {
  const digits = Math.trunc(places);
  if (digits === 0) return Math.round(value);
  const factor = 10 ** digits;
  return Math.round(value * factor) / factor;
};

const FUNCTIONS: Record<string, { min: number; max: number; apply: (args: number[]) => number }> = {
  abs: one(Math.abs),
  sqrt: one(Math.sqrt),
  cbrt: one(Math.cbrt),
  floor: one(Math.floor),
  ceil: one(Math.ceil),
  trunc: one(Math.trunc),
  sin: one(Math.sin),
  cos: one(Math.cos),
  tan: one(Math.tan),
  asin: one(Math.asin),
  acos: one(Math.acos),
  atan: one(Math.atan),
  ln: one(Math.log),
  log: one(Math.log10),
  log2: one(Math.log2),
  exp: one(Math.exp),
  round: { min: 1, max: 2, apply: ([x, places]) => (places === undefined ? Math.round(x!) : roundTo(x!, places)) },
  pow: { min: 2, max: 2, apply: ([x, y]) => x! ** y! },
  min: { min: 1, max: 64, apply: (args) => Math.min(...args) },
  max: { min: 1, max: 64, apply: (args) => Math.max(...args) },
  hypot: { min: 1, max: 64, apply: (args) => Math.hypot(...args) },
  clamp: { min: 3, max: 3, apply: ([x, low, high]) => Math.min(Math.max(x!, low!), high!) },
};

function one(f: (x: number) => number) {
  return { min: 1, max: 1, apply: ([x]: number[]) => f(x!) };
}

class Parser {
  private at = 0;
  private depth = 0;

  constructor(private readonly tokens: Token[]) {}

  parse(): number {
    const value = this.sum();
    if (this.at < this.tokens.length) throw new CalcError('syntax');
    return value;
  }

  private peekOp(...ops: string[]): string | null {
    const token = this.tokens[this.at];
    return token?.kind === 'op' && ops.includes(token.op) ? token.op : null;
  }

  private expect(op: string): void {
    if (!this.peekOp(op)) throw new CalcError('syntax');
    this.at++;
  }

  private nested<T>(run: () => T): T {
    if (++this.depth > MAX_DEPTH) throw new CalcError('depth');
    try {
      return run();
    } finally {
      this.depth--;
    }
  }

  private sum(): number {
    return this.nested(() => {
      let value = this.product();
      for (let op = this.peekOp('+', '-'); op; op = this.peekOp('+', '-')) {
        this.at++;
        const right = this.product();
        value = op === '+' ? value + right : value - right;
      }
      return value;
    });
  }

  private product(): number {
    let value = this.unary();
    for (let op = this.peekOp('*', '/', '%'); op; op = this.peekOp('*', '/', '%')) {
      this.at++;
      const right = this.unary();
      if (op !== '*' && right === 0) throw new CalcError('divByZero');
      value = op === '*' ? value * right : op === '/' ? value / right : value % right;
    }
    return value;
  }

  private unary(): number {
    const op = this.peekOp('+', '-');
    if (!op) return this.power();
    this.at++;
    return this.nested(() => {
      const value = this.unary();
      return op === '-' ? -value : value;
    });
  }

  private power(): number {
    const base = this.primary();
    if (!this.peekOp('**')) return base;
    this.at++;
    return this.nested(() => base ** this.unary());
  }

  private primary(): number {
    const token = this.tokens[this.at];
    if (!token) throw new CalcError('syntax');
    this.at++;
    if (token.kind === 'num') return token.value;
    if (token.kind === 'op') {
      if (token.op !== '(') throw new CalcError('syntax');
      const value = this.nested(() => this.sum());
      this.expect(')');
      return value;
    }
    if (this.peekOp('(')) {
      this.at++;
      const args: number[] = [];
      if (!this.peekOp(')')) {
        for (;;) {
          args.push(this.nested(() => this.sum()));
          if (!this.peekOp(',')) break;
          this.at++;
        }
      }
      this.expect(')');
      const fn = FUNCTIONS[token.name];
      if (!fn) throw new CalcError('unknownFn', token.name);
      if (args.length < fn.min || args.length > fn.max) throw new CalcError('arity', token.name);
      return fn.apply(args);
    }
    const constant = CONSTANTS[token.name];
    if (constant === undefined) throw new CalcError('unknownFn', token.name);
    return constant;
  }
}

/** The result as text: an integer when it is one below 1e16, else 12 significant digits. */
export function formatNumber(value: number): string {
  if (Object.is(value, -0) || value === 0) return '0';
  if (Number.isInteger(value) && Math.abs(value) < INTEGER_LIMIT) return value.toFixed(0);
  const rounded = Number(value.toPrecision(12));
  if (Number.isInteger(rounded) && Math.abs(rounded) < INTEGER_LIMIT) return rounded.toFixed(0);
  return String(rounded);
}

export function calculate(expression: string): Calculation {
  const text = expression.trim().replace(/\s*=\s*$/, '');
  if (text === '') return { ok: false, code: 'empty' };
  if (text.length > MAX_LENGTH) return { ok: false, code: 'tooLong' };
  try {
    const tokens = tokenize(text);
    if (tokens.length === 0) return { ok: false, code: 'empty' };
    const value = new Parser(tokens).parse();
    if (!Number.isFinite(value)) return { ok: false, code: 'overflow' };
    return { ok: true, value, formatted: formatNumber(value) };
  } catch (error) {
    if (error instanceof CalcError)
      return error.detail === undefined
        ? { ok: false, code: error.code }
        : { ok: false, code: error.code, detail: error.detail };
    if (error instanceof RangeError) return { ok: false, code: 'depth' };
    throw error;
  }
}
