import { describe, expect, it } from 'vitest';
import { formatSql } from '../../src/services/text/sql-format';

const I = '    ';

describe('SQL formatter', () => {
  it.each([
    [
      'two columns and two conditions',
      'select a, b from t where x = 1 and y = 2',
      ['SELECT a,', `${I}b`, 'FROM t', 'WHERE x = 1', `${I}AND y = 2`].join('\n'),
    ],
    [
      'a subquery starts on the line after its parenthesis',
      'select * from (select a from t) s',
      ['SELECT *', 'FROM (', `${I}SELECT a`, `${I}FROM t) s`].join('\n'),
    ],
    [
      'compound clauses and a join condition',
      'select a from t left outer join u on t.id = u.id group by a order by a desc',
      ['SELECT a', 'FROM t', 'LEFT OUTER JOIN u', `${I}ON t.id = u.id`, 'GROUP BY a', 'ORDER BY a DESC'].join('\n'),
    ],
    [
      'statements are separated by an empty line',
      "delete from t; insert into t values (1, 'it''s')",
      ['DELETE FROM t;', '', 'INSERT INTO t', "VALUES (1, 'it''s')"].join('\n'),
    ],
    [
      'function calls keep their parenthesis, keywords do not',
      'select lower(name), count(*) from t',
      ['SELECT lower(name),', `${I}COUNT (*)`, 'FROM t'].join('\n'),
    ],
    [
      'comments stay and a line comment ends its line',
      'select a -- first\nfrom t /* end */',
      ['SELECT a -- first', 'FROM t /* end */'].join('\n'),
    ],
    [
      'casts, dotted names and operators',
      'select x::int, t.a||t.b from t where a<>b',
      ['SELECT x::int,', `${I}t.a || t.b`, 'FROM t', 'WHERE a <> b'].join('\n'),
    ],
    [
      'strings keep their content',
      'select \'a  b\', "Col" from t',
      ["SELECT 'a  b',", `${I}"Col"`, 'FROM t'].join('\n'),
    ],
  ])('%s', (_name, input, expected) => {
    expect(formatSql(input, I)).toBe(expected);
  });

  it('indents with tabs when asked', () => {
    expect(formatSql('select a, b from t', '\t')).toBe('SELECT a,\n\tb\nFROM t');
  });
});
