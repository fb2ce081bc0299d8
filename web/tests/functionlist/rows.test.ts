import { describe, expect, it } from 'vitest';
import { buildRows } from '../../src/features/functionlist/rows';
import { finishTree, makeNode, type SymbolKind, type SymbolNode } from '../../src/features/functionlist/symbols';

function tree(entries: Array<[string, SymbolKind, SymbolNode[]?]>): SymbolNode[] {
  let pos = 0;
  const list = entries.map(([name, kind, children]) => {
    const node = makeNode(name, kind, pos, pos + 1, pos, pos + 1);
    pos += 2;
    node.children = children ?? [];
    return node;
  });
  return list;
}

const collator = new Intl.Collator('en', { sensitivity: 'base', numeric: true });
const rowsOf = (symbols: SymbolNode[], extra: Partial<Parameters<typeof buildRows>[1]> = {}) =>
  buildRows(symbols, { collapsed: new Set(), sort: 'document', filter: '', collator, ...extra }).map(
    (r) => `${'  '.repeat(r.depth)}${r.node.name}${r.context ? ' (context)' : ''}`,
  );

describe('function list rows', () => {
  const symbols = tree([
    [
      'Cart',
      'class',
      tree([
        ['addItem', 'method'],
        ['total', 'method'],
      ]),
    ],
    ['helper', 'function'],
  ]);
  finishTree(symbols, { anonymous: '', defaultExport: '' });

  it('shows a matching method under its class as context', () => {
    expect(rowsOf(symbols, { filter: ' total ' })).toEqual(['Cart (context)', '  total']);
    expect(rowsOf(symbols, { filter: 'xyz' })).toEqual([]);
  });

  it('marks the substring match, else the fuzzy positions', () => {
    const [, row] = buildRows(symbols, { collapsed: new Set(), sort: 'document', filter: 'ITE', collator });
    expect(row.matches).toEqual([3, 4, 5]);
    const [, fuzzy] = buildRows(symbols, { collapsed: new Set(), sort: 'document', filter: 'adi', collator });
    expect(fuzzy.node.name).toBe('addItem');
    expect(fuzzy.matches.length).toBe(3);
  });

  it('hides the children of collapsed nodes but not while filtering', () => {
    const collapsed = new Set([symbols[0].id]);
    expect(rowsOf(symbols, { collapsed })).toEqual(['Cart', 'helper']);
    expect(rowsOf(symbols, { collapsed, filter: 'total' })).toEqual(['Cart (context)', '  total']);
  });

  it('sorts siblings by name with numbers by value and case and accents together', () => {
    const names = tree([
      ['item10', 'function'],
      ['Item2', 'function'],
      ['éclair', 'function'],
      ['eclair', 'function'],
      ['item1', 'function'],
    ]);
    expect(rowsOf(names, { sort: 'name' })).toEqual(['éclair', 'eclair', 'item1', 'Item2', 'item10']);
  });
});
