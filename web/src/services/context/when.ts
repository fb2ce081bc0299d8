// When-clauses: small boolean expressions over context keys that decide whether
// commands, menu items and bindings are available.

export type WhenNode =
  | { kind: 'id'; name: string }
  | { kind: 'str'; value: string }
  | { kind: 'const'; value: boolean }
  | { kind: 'not'; expr: WhenNode }
  | { kind: 'and' | 'or'; left: WhenNode; right: WhenNode }
  | { kind: 'eq' | 'ne'; left: WhenNode; value: string };

export type ContextLookup = (key: string) => unknown;

type Token =
  { type: 'op'; text: string } | { type: 'str'; text: string; value: string } | { type: 'word'; text: string };

const WORD_CHAR = /[A-Za-z0-9_.:/-]/;

function tokenize(clause: string): Token[] {
  const tokens: Token[] = [];
  let i = 0;
  while (i < clause.length) {
    const c = clause[i];
    if (/\s/.test(c)) {
      i++;
      continue;
    }
    const two = clause.slice(i, i + 2);
    if (two === '&&' || two === '||' || two === '==' || two === '!=') {
      tokens.push({ type: 'op', text: two });
      i += 2;
    } else if (c === '!' || c === '(' || c === ')') {
      tokens.push({ type: 'op', text: c });
      i++;
    } else if (c === '"' || c === "'") {
      const end = clause.indexOf(c, i + 1);
      if (end < 0) throw new Error(`Invalid when clause: ${clause}`);
      tokens.push({ type: 'str', text: clause.slice(i, end + 1), value: clause.slice(i + 1, end) });
      i = end + 1;
    } else if (WORD_CHAR.test(c)) {
      let j = i + 1;
      while (j < clause.length && WORD_CHAR.test(clause[j])) j++;
      tokens.push({ type: 'word', text: clause.slice(i, j) });
      i = j;
    } else {
      throw new Error(`Invalid when clause: ${clause}`);
    }
  }
  return tokens;
}

class Parser {
  private pos = 0;
  constructor(
    private readonly tokens: Token[],
    private readonly clause: string,
  ) {}

  parse(): WhenNode {
    const node = this.or();
    const rest = this.tokens[this.pos];
    if (rest) throw this.unexpected(rest);
    return node;
  }

  private peek(): Token | undefined {
    return this.tokens[this.pos];
  }

  private isOp(text: string): boolean {
    const token = this.peek();
    return token?.type === 'op' && token.text === text;
  }

  private unexpected(token: Token): Error {
    return new Error(`Unexpected token "${token.text}" in when clause: ${this.clause}`);
  }

  private or(): WhenNode {
    let left = this.and();
    while (this.isOp('||')) {
      this.pos++;
      left = { kind: 'or', left, right: this.and() };
    }
    return left;
  }

  private and(): WhenNode {
    let left = this.comparison();
    while (this.isOp('&&')) {
      this.pos++;
      left = { kind: 'and', left, right: this.comparison() };
    }
    return left;
  }

  private comparison(): WhenNode {
    const left = this.unary();
    if (this.isOp('==') || this.isOp('!=')) {
      const op = this.tokens[this.pos++].text;
      const valueToken = this.tokens[this.pos++];
      if (!valueToken) throw new Error(`Missing value after ${op}: ${this.clause}`);
      const value = valueToken.type === 'str' ? valueToken.value : valueToken.text;
      return { kind: op === '==' ? 'eq' : 'ne', left, value };
    }
    return left;
  }

  private unary(): WhenNode {
    const token = this.tokens[this.pos];
    if (!token) throw new Error(`Unexpected end of when clause: ${this.clause}`);
    this.pos++;
    if (token.type === 'str') return { kind: 'str', value: token.value };
    if (token.type === 'word') {
      if (token.text === 'true') return { kind: 'const', value: true };
      if (token.text === 'false') return { kind: 'const', value: false };
      return { kind: 'id', name: token.text };
    }
    if (token.text === '!') return { kind: 'not', expr: this.unary() };
    if (token.text === '(') {
      const inner = this.or();
      if (!this.isOp(')')) throw new Error(`Missing ) in when clause: ${this.clause}`);
      this.pos++;
      return inner;
    }
    throw this.unexpected(token);
  }
}

const cache = new Map<string, WhenNode>();

/** Parses a clause; trees are kept for the life of the page. Throws on a malformed clause. */
export function parseWhen(clause: string): WhenNode {
  let tree = cache.get(clause);
  if (!tree) {
    tree = new Parser(tokenize(clause), clause).parse();
    cache.set(clause, tree);
  }
  return tree;
}

function rawText(value: unknown): string {
  return value === undefined || value === null ? '' : String(value);
}

function asText(node: WhenNode, lookup: ContextLookup): string {
  if (node.kind === 'id') return rawText(lookup(node.name));
  if (node.kind === 'str') return node.value;
  return evaluateNode(node, lookup) ? 'true' : 'false';
}

export function evaluateNode(node: WhenNode, lookup: ContextLookup): boolean {
  switch (node.kind) {
    case 'id':
      return Boolean(lookup(node.name));
    case 'str':
      return node.value !== '';
    case 'const':
      return node.value;
    case 'not':
      return !evaluateNode(node.expr, lookup);
    case 'and':
      return evaluateNode(node.left, lookup) && evaluateNode(node.right, lookup);
    case 'or':
      return evaluateNode(node.left, lookup) || evaluateNode(node.right, lookup);
    case 'eq':
      return asText(node.left, lookup) === node.value;
    case 'ne':
      return asText(node.left, lookup) !== node.value;
  }
}

/** A missing or blank clause holds; anything else is parsed (cached) and evaluated. */
export function evaluateWhen(clause: string | undefined | null, lookup: ContextLookup): boolean {
  if (clause === undefined || clause === null || clause.trim() === '') return true;
  return evaluateNode(parseWhen(clause), lookup);
}
