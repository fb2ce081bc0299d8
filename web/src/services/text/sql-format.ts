// The SQL formatter: clauses on lines of their own, keywords in capitals, conditions and select
// columns one level deeper, subqueries indented by their parentheses.

const KEYWORDS = new Set(
  (
    'SELECT DISTINCT ALL FROM WHERE AND OR NOT IN IS NULL TRUE FALSE AS ON USING JOIN INNER LEFT RIGHT FULL OUTER ' +
    'CROSS NATURAL GROUP BY HAVING ORDER ASC DESC NULLS FIRST LAST LIMIT OFFSET FETCH NEXT ROWS ONLY UNION ' +
    'INTERSECT EXCEPT INSERT INTO VALUES UPDATE SET DELETE MERGE RETURNING WITH RECURSIVE CREATE ALTER DROP ' +
    'TRUNCATE TABLE VIEW INDEX UNIQUE PRIMARY KEY FOREIGN REFERENCES CONSTRAINT DEFAULT CHECK IF EXISTS CASE ' +
    'WHEN THEN ELSE END BETWEEN LIKE ILIKE ESCAPE CAST COALESCE COUNT SUM AVG MIN MAX OVER PARTITION WINDOW ' +
    'BEGIN COMMIT ROLLBACK TRANSACTION EXPLAIN ANALYZE ADD COLUMN RENAME TO CONFLICT DO NOTHING'
  ).split(' '),
);
const COMPOUNDS = new Set([
  'INNER JOIN',
  'LEFT JOIN',
  'RIGHT JOIN',
  'FULL JOIN',
  'CROSS JOIN',
  'LEFT OUTER JOIN',
  'RIGHT OUTER JOIN',
  'FULL OUTER JOIN',
  'GROUP BY',
  'ORDER BY',
  'UNION ALL',
  'INSERT INTO',
  'DELETE FROM',
]);
const CLAUSES = new Set([
  'SELECT',
  'FROM',
  'WHERE',
  'JOIN',
  'HAVING',
  'LIMIT',
  'OFFSET',
  'UNION',
  'INTERSECT',
  'EXCEPT',
  'VALUES',
  'UPDATE',
  'SET',
  'RETURNING',
  'WITH',
]);
const SUB_CLAUSES = new Set(['AND', 'OR', 'ON', 'WHEN', 'ELSE']);

type Kind = 'space' | 'lineComment' | 'blockComment' | 'string' | 'word' | 'punct' | 'op' | 'number' | 'other';

export interface SqlToken {
  kind: Kind;
  text: string;
}

const OPERATORS = ['->>', '<=', '>=', '<>', '!=', '::', '||', '->'];

export function tokenizeSql(source: string): SqlToken[] {
  const tokens: SqlToken[] = [];
  const n = source.length;
  let i = 0;
  const push = (kind: Kind, end: number) => {
    tokens.push({ kind, text: source.slice(i, end) });
    i = end;
  };
  while (i < n) {
    const c = source[i]!;
    if (/\s/.test(c)) {
      let j = i + 1;
      while (j < n && /\s/.test(source[j]!)) j++;
      push('space', j);
    } else if (source.startsWith('--', i)) {
      const eol = source.indexOf('\n', i);
      push('lineComment', eol < 0 ? n : eol);
    } else if (source.startsWith('/*', i)) {
      const close = source.indexOf('*/', i + 2);
      push('blockComment', close < 0 ? n : close + 2);
    } else if (c === "'" || c === '"' || c === '`') {
      let j = i + 1;
      while (j < n) {
        const d = source[j]!;
        if (d === '\\' && c !== '"') j += 2;
        else if (d === c) {
          if (source[j + 1] === c) j += 2;
          else {
            j++;
            break;
          }
        } else j++;
      }
      push('string', Math.min(j, n));
    } else if (source.startsWith('$$', i)) {
      const close = source.indexOf('$$', i + 2);
      push('string', close < 0 ? n : close + 2);
    } else if (/[A-Za-z_]/.test(c)) {
      let j = i + 1;
      while (j < n && /[A-Za-z0-9_$]/.test(source[j]!)) j++;
      push('word', j);
    } else if ('(),;.'.includes(c)) {
      push('punct', i + 1);
    } else if (/[0-9]/.test(c)) {
      let j = i + 1;
      while (j < n) {
        const d = source[j]!;
        if (/[0-9.eE]/.test(d) || ((d === '+' || d === '-') && /[eE]/.test(source[j - 1]!))) j++;
        else break;
      }
      push('number', j);
    } else {
      const op = OPERATORS.find((o) => source.startsWith(o, i));
      push(op ? 'op' : 'other', i + (op?.length ?? 1));
    }
  }
  return tokens;
}

const upper = (t: SqlToken) => t.text.toUpperCase();
const isKeyword = (t: SqlToken) => t.kind === 'word' && KEYWORDS.has(upper(t));

function blankBetween(prev: SqlToken | null, next: SqlToken): boolean {
  if (prev === null) return false;
  if ([',', ';', ')', '.', '::'].includes(next.text)) return false;
  if (['(', '.', '::'].includes(prev.text)) return false;
  if (next.text === '(' && prev.kind === 'word' && !isKeyword(prev)) return false;
  return true;
}

export function formatSql(source: string, indent: string): string {
  const tokens = tokenizeSql(source).filter((t) => t.kind !== 'space');
  let out = '';
  let depth = 0;
  let inSelect = false;
  let prev: SqlToken | null = null;
  // Whether the output ends with a line break and its indentation.
  let atLineStart = true;
  // A line already begun only gets its indentation set.
  const lineBreak = (extra = 0) => {
    if (atLineStart && out !== '') out = out.replace(/[ \t]*$/, '');
    else out += '\n';
    out += indent.repeat(depth + extra);
    atLineStart = true;
  };
  const write = (text: string, token: SqlToken) => {
    if (!atLineStart && blankBetween(prev, token)) out += ' ';
    out += text;
    atLineStart = false;
    prev = token;
  };

  for (let k = 0; k < tokens.length; k++) {
    const token = tokens[k]!;
    const first = k === 0;
    if (token.kind === 'lineComment' || token.kind === 'blockComment') {
      if (out !== '' && !atLineStart) out += ' ';
      out += token.text;
      atLineStart = false;
      prev = token;
      if (token.kind === 'lineComment') lineBreak();
      continue;
    }
    if (token.text === ';') {
      write(';', token);
      inSelect = false;
      if (k + 1 < tokens.length) {
        out += '\n';
        lineBreak();
      }
      continue;
    }
    if (token.kind === 'word') {
      const compound = compoundAt(tokens, k);
      if (compound) {
        if (!first) lineBreak();
        write(compound.text, token);
        inSelect = false;
        k = compound.last;
        continue;
      }
      const word = upper(token);
      if (CLAUSES.has(word)) {
        if (!first && prev?.text !== '(') lineBreak();
        write(word, token);
        inSelect = word === 'SELECT';
        continue;
      }
      if (SUB_CLAUSES.has(word)) {
        lineBreak(1);
        write(word, token);
        continue;
      }
      write(isKeyword(token) ? word : token.text, token);
      continue;
    }
    if (token.text === '(') {
      write('(', token);
      depth++;
      const next = tokens[k + 1];
      if (next?.kind === 'word' && upper(next) === 'SELECT') lineBreak();
      continue;
    }
    if (token.text === ')') {
      depth = Math.max(0, depth - 1);
      if (atLineStart) {
        out = out.replace(/[ \t]*$/, indent.repeat(depth));
        out += ')';
        atLineStart = false;
        prev = token;
      } else write(')', token);
      continue;
    }
    if (token.text === ',') {
      write(',', token);
      if (inSelect && depth === 0) lineBreak(1);
      continue;
    }
    write(token.text, token);
  }
  return out.replace(/[ \t]+\n/g, '\n').trim();
}

/** A compound clause (three words tried before two) starting at token k. */
function compoundAt(tokens: SqlToken[], k: number): { text: string; last: number } | null {
  for (const size of [3, 2]) {
    const words = tokens.slice(k, k + size);
    if (words.length < size || words.some((t) => t.kind !== 'word')) continue;
    const text = words.map(upper).join(' ');
    if (COMPOUNDS.has(text)) return { text, last: k + size - 1 };
  }
  return null;
}

/** Keywords in capitals; everything else, spacing and comments included, stays as it was. */
export function uppercaseSqlKeywords(source: string): string {
  return tokenizeSql(source)
    .map((t) => (isKeyword(t) ? upper(t) : t.text))
    .join('');
}

/** One line: comments dropped, white space only where two tokens would otherwise run together. */
export function minifySql(source: string): string {
  let out = '';
  let pendingBlank = false;
  let last: SqlToken | null = null;
  for (const token of tokenizeSql(source)) {
    if (token.kind === 'space' || token.kind === 'lineComment' || token.kind === 'blockComment') {
      pendingBlank = true;
      continue;
    }
    if (pendingBlank && last && needsBlank(last, token)) out += ' ';
    out += token.text;
    last = token;
    pendingBlank = false;
  }
  return out;
}

const WORDLIKE = new Set(['word', 'number', 'string', 'other']);

function needsBlank(prev: SqlToken, next: SqlToken): boolean {
  if (prev.kind === 'punct' || next.kind === 'punct') return false;
  if (WORDLIKE.has(prev.kind) && WORDLIKE.has(next.kind)) return true;
  // Operators such as "-" "-" would read as a comment, "<" ">" as another operator.
  return prev.kind === next.kind || prev.kind === 'op' || next.kind === 'op';
}
