import { describe, expect, it } from 'vitest';
import { parseJsonTree } from '../../src/services/datatree/json-parse';
import type { TreeNode } from '../../src/services/datatree/tree-node';
import { copiedValue, filterTree, initialExpanded, parseJsonPath, treeRows } from '../../src/features/jsontree/filter';

function tree(value: unknown): TreeNode {
  const parsed = parseJsonTree(JSON.stringify(value));
  if (!parsed.ok) throw new Error(parsed.message);
  return parsed.root;
}

const config = tree({
  server: { host: 'a', port: 80, tls: { port: 443 } },
  users: [{ name: 'Ann', email: 'ann@x.org' }, { name: 'Bo', email: 'bo@x.org', port: 22 }, { name: 'Cy' }],
  'a b': { "it's": 1 },
  port: 8080,
});

describe('the filter', () => {
  it.each([
    ['$..port', ['$.server.port', '$.server.tls.port', '$.users[1].port', '$.port']],
    ['$.users[*].email', ['$.users[0].email', '$.users[1].email']],
    ['$.users[1].name', ['$.users[1].name']],
    ['$.users[7]', []],
    ['$.server.*', ['$.server.host', '$.server.port', '$.server.tls']],
    ['$["a b"]', ['$["a b"]']],
    ["$['a b'][\"it's\"]", ['$["a b"]["it\'s"]']],
    ['$.missing.port', []],
    ['$', ['$']],
    ['$.server..*', ['$.server.host', '$.server.port', '$.server.tls', '$.server.tls.port']],
  ])('%s selects %j', (query, paths) => {
    const result = filterTree(config, query)!;
    expect(result.mode).toBe('jsonpath');
    expect(result.matches.map((n) => n.path)).toEqual(paths);
  });

  it.each([
    ['$.users[', 9],
    ['$ port', 0],
  ])('falls back to text search for %j, which does not parse as a path', (query, count) => {
    expect(parseJsonPath(query)).toBeNull();
    const result = filterTree(config, query)!;
    expect(result.mode).toBe('text');
    expect(result.matches).toHaveLength(count);
  });

  it('searches keys, values and paths ignoring case, and shows the matches with their ancestors', () => {
    const result = filterTree(config, '  X.ORG ')!;
    expect(result.mode).toBe('text');
    expect(result.matches.map((n) => n.path)).toEqual(['$.users[0].email', '$.users[1].email']);
    const rows = treeRows(config, new Set(), result).map((row) => `${'  '.repeat(row.depth)}${row.node.key}`);
    expect(rows).toEqual(['$', '  users', '    [0]', '      email', '    [1]', '      email']);
    expect(filterTree(config, 'USERS[2]')!.matches.map((n) => n.path)).toEqual(['$.users[2]', '$.users[2].name']);
    expect(filterTree(config, '8080')!.matches.map((n) => n.path)).toEqual(['$.port']);
    expect(filterTree(config, 'null')!.matches).toEqual([]);
    expect(filterTree(config, '   ')).toBeNull();
  });

  it('lists rows depth first under expanded nodes, the first 24 children with children expanded', () => {
    const wide = tree(Array.from({ length: 30 }, (_, i) => (i % 2 ? [i] : i)));
    const expanded = initialExpanded(wide);
    expect(expanded.size).toBe(1 + 12);
    expect(expanded.has('$[23]')).toBe(true);
    expect(expanded.has('$[25]')).toBe(false);
    const rows = treeRows(wide, expanded, null);
    expect(rows.slice(0, 5).map((r) => [r.node.path, r.depth])).toEqual([
      ['$', 0],
      ['$[0]', 1],
      ['$[1]', 1],
      ['$[1][0]', 2],
      ['$[2]', 1],
    ]);
    expect(rows).toHaveLength(1 + 30 + 12);
  });

  it('copies strings as text and everything else as JSON indented by 2', () => {
    expect(copiedValue(config.children[1]!.children[0]!.children[0]!)).toBe('Ann');
    expect(copiedValue(config.children[2]!)).toBe('{\n  "it\'s": 1\n}');
    expect(copiedValue(tree({ a: [null, true] }).children[0]!)).toBe('[\n  null,\n  true\n]');
    expect(JSON.parse(copiedValue(tree(JSON.parse('{"__proto__": {"x": 1}}'))))).toEqual(
      JSON.parse('{"__proto__": {"x": 1}}'),
    );
  });
});
