// The glob patterns of folder walks and ignore files, matched as the back end matches them:
// "*" and "?" stop at "/", "**" as a whole path component crosses it, "[...]" classes with POSIX
// names, "{a,b}" alternatives, and a compile error for a pattern the back end refuses.

export interface PathGlobOptions {
  /** ASCII letters only. */
  caseInsensitive?: boolean;
  /** "{a,b}" alternatives (default true). */
  braces?: boolean;
  /** "\x" is a literal x. */
  backslashEscape?: boolean;
  /** "**" that is not a whole component is an error (default true), else "*". */
  strictRecursive?: boolean;
}

/** A pattern the compiler refuses; the message describes the fault, without the pattern. */
export class PathGlobError extends Error {}

const MAX_EXPANSIONS = 1024;

type PosixClass = (c: number) => boolean;

const ascii =
  (test: (c: string) => boolean): PosixClass =>
  (c) =>
    c <= 0x7f && test(String.fromCharCode(c));
const POSIX: Record<string, PosixClass> = {
  alnum: ascii((c) => /[A-Za-z0-9]/.test(c)),
  alpha: ascii((c) => /[A-Za-z]/.test(c)),
  blank: (c) => c === 0x20 || c === 0x09,
  cntrl: (c) => c < 0x20 || c === 0x7f,
  digit: ascii((c) => /[0-9]/.test(c)),
  graph: (c) => c > 0x20 && c < 0x7f,
  lower: ascii((c) => /[a-z]/.test(c)),
  print: (c) => c >= 0x20 && c < 0x7f,
  punct: ascii((c) => /[!-/:-@[-`{-~]/.test(c)),
  space: (c) => c === 0x20 || (c >= 0x09 && c <= 0x0d),
  upper: ascii((c) => /[A-Z]/.test(c)),
  xdigit: ascii((c) => /[0-9A-Fa-f]/.test(c)),
};

type Node =
  | { kind: 'literal'; text: string }
  | { kind: 'one' | 'star' | 'any' | 'deepPrefix' | 'deepSuffix' | 'deepMiddle' }
  | { kind: 'cls'; negated: boolean; ranges: Array<[number, number]>; posix: PosixClass[] };

const lowerAscii = (s: string) => s.replace(/[A-Z]/g, (c) => c.toLowerCase());
const lowerCode = (c: number) => (c >= 0x41 && c <= 0x5a ? c + 32 : c);
const upperCode = (c: number) => (c >= 0x61 && c <= 0x7a ? c - 32 : c);

/** The code point at `i` and the index after it. */
function nextChar(s: string, i: number): [number, number] {
  const c = s.codePointAt(i)!;
  return [c, i + (c > 0xffff ? 2 : 1)];
}

/** The end of a "[...]" class starting at `i`, as the brace splitter skips it. */
function classEnd(p: string, i: number, posixNames: boolean): number {
  let j = i + 1;
  if (p[j] === '!' || p[j] === '^') j++;
  if (p[j] === ']') j++;
  while (j < p.length && p[j] !== ']') {
    if (posixNames && p[j] === '[' && p[j + 1] === ':') {
      const e = p.indexOf(':]', j + 2);
      if (e >= 0) {
        j = e + 2;
        continue;
      }
    }
    j++;
  }
  return j < p.length ? j + 1 : p.length;
}

/** Splits top-level "{a,b}" groups into whole patterns; classes and escapes are kept intact. */
function expandBraces(p: string, o: Required<PathGlobOptions>): string[] {
  let out = [''];
  const appendAll = (piece: string) => (out = out.map((s) => s + piece));
  let i = 0;
  while (i < p.length) {
    const c = p[i]!;
    if (c === '\\' && o.backslashEscape) {
      if (i + 1 >= p.length) throw new PathGlobError("dangling '\\'");
      appendAll(p.slice(i, i + 2));
      i += 2;
    } else if (c === '[') {
      const end = classEnd(p, i, true);
      appendAll(p.slice(i, end));
      i = end;
    } else if (c === '{' && o.braces) {
      const alts = [''];
      let j = i + 1;
      let closed = false;
      while (j < p.length) {
        const d = p[j]!;
        if (d === '\\' && o.backslashEscape && j + 1 < p.length) {
          alts[alts.length - 1] += p.slice(j, j + 2);
          j += 2;
        } else if (d === '[') {
          const end = classEnd(p, j, false);
          alts[alts.length - 1] += p.slice(j, end);
          j = end;
        } else if (d === '{') {
          throw new PathGlobError('nested alternate groups are not allowed');
        } else if (d === ',') {
          alts.push('');
          j++;
        } else if (d === '}') {
          closed = true;
          j++;
          break;
        } else {
          alts[alts.length - 1] += d;
          j++;
        }
      }
      if (!closed) throw new PathGlobError("unclosed alternate group; missing '}' (maybe escape '{' with '[{]'?)");
      if (out.length * alts.length > MAX_EXPANSIONS) throw new PathGlobError('too many alternatives');
      out = out.flatMap((s) => alts.map((a) => s + a));
      i = j;
    } else if (c === '}' && o.braces) {
      throw new PathGlobError("unopened alternate group; missing '{' (maybe escape '}' with '[}]'?)");
    } else {
      appendAll(c);
      i++;
    }
  }
  return out;
}

function describeChar(c: number): string {
  return c < 0x80 ? String.fromCharCode(c) : `U+${c.toString(16).toUpperCase().padStart(4, '0')}`;
}

function parseClass(p: string, start: number, o: Required<PathGlobOptions>): [Node, number] {
  const node: Node & { kind: 'cls' } = { kind: 'cls', negated: false, ranges: [], posix: [] };
  let j = start + 1;
  if (p[j] === '!' || p[j] === '^') {
    node.negated = true;
    j++;
  }
  let first = true;
  for (;;) {
    if (j >= p.length) throw new PathGlobError("unclosed character class; missing ']'");
    if (p[j] === ']' && !first) break;
    first = false;
    if (p[j] === '[' && p[j + 1] === ':') {
      const e = p.indexOf(':]', j + 2);
      if (e >= 0) {
        const test = POSIX[p.slice(j + 2, e)];
        if (!test) throw new PathGlobError('invalid character class name');
        node.posix.push(test);
        j = e + 2;
        continue;
      }
    }
    if (p[j] === '\\' && o.backslashEscape && j + 1 < p.length) j++;
    let lo: number;
    [lo, j] = nextChar(p, j);
    let hi = lo;
    if (j + 1 < p.length && p[j] === '-' && p[j + 1] !== ']') {
      j++;
      if (p[j] === '\\' && o.backslashEscape && j + 1 < p.length) j++;
      [hi, j] = nextChar(p, j);
      if (hi < lo) throw new PathGlobError(`invalid range; '${describeChar(lo)}' > '${describeChar(hi)}'`);
    }
    node.ranges.push([lo, hi]);
  }
  return [node, j + 1];
}

function classMatches(n: Node & { kind: 'cls' }, c: number, icase: boolean): boolean {
  if (c === 0x2f) return false;
  const within = (x: number) => n.ranges.some(([lo, hi]) => x >= lo && x <= hi) || n.posix.some((t) => t(x));
  const hit = within(c) || (icase && (within(lowerCode(c)) || within(upperCode(c))));
  return hit !== n.negated;
}

function pushLiteral(nodes: Node[], c: string): void {
  const last = nodes[nodes.length - 1];
  if (last?.kind === 'literal') last.text += c;
  else nodes.push({ kind: 'literal', text: c });
}

function dropTrailingSlash(nodes: Node[]): void {
  const last = nodes[nodes.length - 1];
  if (last?.kind !== 'literal') return;
  last.text = last.text.slice(0, -1);
  if (last.text === '') nodes.pop();
}

function parse(p: string, o: Required<PathGlobOptions>): Node[] {
  const nodes: Node[] = [];
  if (p === '**') return [{ kind: 'any' }];
  let i = 0;
  while (i < p.length) {
    const c = p[i]!;
    if (c === '\\' && o.backslashEscape) {
      if (i + 1 >= p.length) throw new PathGlobError("dangling '\\'");
      pushLiteral(nodes, p[i + 1]!);
      i += 2;
    } else if (c === '*') {
      if (p[i + 1] === '*') {
        let end = i + 2;
        while (p[end] === '*') end++;
        const starts = i === 0 || p[i - 1] === '/';
        const ends = end === p.length || p[end] === '/';
        if (starts && ends) {
          const last = nodes[nodes.length - 1];
          // A "**" right after another one adds nothing.
          if (last && (last.kind === 'deepPrefix' || last.kind === 'deepMiddle')) {
            if (end === p.length) {
              nodes[nodes.length - 1] = { kind: last.kind === 'deepPrefix' ? 'any' : 'deepSuffix' };
              i = end;
            } else {
              i = end + 1;
            }
            continue;
          }
          if (i === 0) {
            nodes.push({ kind: 'deepPrefix' });
            i = end + 1;
          } else if (end === p.length) {
            dropTrailingSlash(nodes);
            nodes.push({ kind: 'deepSuffix' });
            i = end;
          } else {
            dropTrailingSlash(nodes);
            nodes.push({ kind: 'deepMiddle' });
            i = end + 1;
          }
          continue;
        }
        if (o.strictRecursive) throw new PathGlobError('invalid use of **; must be one path component');
        if (nodes[nodes.length - 1]?.kind !== 'star') nodes.push({ kind: 'star' });
        i = end;
      } else {
        if (nodes[nodes.length - 1]?.kind !== 'star') nodes.push({ kind: 'star' });
        i++;
      }
    } else if (c === '?') {
      nodes.push({ kind: 'one' });
      i++;
    } else if (c === '[') {
      const [node, next] = parseClass(p, i, o);
      nodes.push(node);
      i = next;
    } else {
      pushLiteral(nodes, c);
      i++;
    }
  }
  if (o.caseInsensitive) for (const n of nodes) if (n.kind === 'literal') n.text = lowerAscii(n.text);
  return nodes;
}

function literalAt(lit: string, t: string, ti: number, icase: boolean): boolean {
  if (t.length - ti < lit.length) return false;
  const piece = t.slice(ti, ti + lit.length);
  return (icase ? lowerAscii(piece) : piece) === lit;
}

/**
 * One backtrack point for the latest "*" and one for the latest "**": a later star can always
 * absorb what an earlier one would have taken, so the work stays proportional to pattern times text.
 */
function matchSeq(nodes: Node[], t: string, icase: boolean): boolean {
  let ni = 0;
  let ti = 0;
  let starNi = -1;
  let starTi = 0;
  let deepNi = -1;
  let deepTi = 0;
  for (;;) {
    let ok = false;
    if (ni < nodes.length) {
      const n = nodes[ni]!;
      switch (n.kind) {
        case 'literal':
          ok = literalAt(n.text, t, ti, icase);
          if (ok) ti += n.text.length;
          break;
        case 'one':
          ok = ti < t.length && t[ti] !== '/';
          if (ok) ti = nextChar(t, ti)[1];
          break;
        case 'cls':
          if (ti < t.length) {
            const [c, k] = nextChar(t, ti);
            ok = classMatches(n, c, icase);
            if (ok) ti = k;
          }
          break;
        case 'star':
          starNi = ni;
          starTi = ti;
          ok = true;
          break;
        case 'any':
          return true;
        case 'deepSuffix':
          if (ti + 1 < t.length && t[ti] === '/') return true;
          break;
        case 'deepPrefix':
          deepNi = ni;
          deepTi = ti;
          starNi = -1;
          ok = true;
          break;
        case 'deepMiddle':
          ok = ti < t.length && t[ti] === '/';
          if (ok) {
            ti++;
            deepNi = ni;
            deepTi = ti;
            starNi = -1;
          }
          break;
      }
      if (ok) {
        ni++;
        continue;
      }
    } else if (ti === t.length) {
      return true;
    }
    if (starNi >= 0 && starTi < t.length && t[starTi] !== '/') {
      starTi = nextChar(t, starTi)[1];
      ni = starNi + 1;
      ti = starTi;
      continue;
    }
    if (deepNi >= 0) {
      const slash = t.indexOf('/', deepTi);
      if (slash < 0) return false;
      deepTi = slash + 1;
      ni = deepNi + 1;
      ti = deepTi;
      starNi = -1;
      continue;
    }
    return false;
  }
}

export class PathGlob {
  private constructor(
    readonly pattern: string,
    private readonly seqs: Node[][],
    private readonly icase: boolean,
  ) {}

  /** Throws GlobError for a pattern the compiler refuses. */
  static compile(pattern: string, options: PathGlobOptions = {}): PathGlob {
    const o: Required<PathGlobOptions> = {
      caseInsensitive: options.caseInsensitive ?? false,
      braces: options.braces ?? true,
      backslashEscape: options.backslashEscape ?? false,
      strictRecursive: options.strictRecursive ?? true,
    };
    const seqs = expandBraces(pattern, o).map((p) => parse(p, o));
    return new PathGlob(pattern, seqs, o.caseInsensitive);
  }

  matches(text: string): boolean {
    return this.seqs.some((seq) => matchSeq(seq, text, this.icase));
  }
}
