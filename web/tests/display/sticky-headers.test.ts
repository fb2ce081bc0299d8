// The enclosing scope headers for a top line, per language.
import { Text } from '@codemirror/state';
import { describe, expect, it } from 'vitest';
import { cutHeader, isScopeHeader, stickyEntries } from '../../src/features/stickyscroll/headers';

const lines = (...rows: string[]) => Text.of(rows);
const entries = (text: Text, top: number, language: string) =>
  stickyEntries(text, top, language, 4).map((e) => [e.line, e.text, e.indent]);

describe('sticky headers', () => {
  it.each([
    {
      name: 'a TypeScript class and method',
      language: 'typescript',
      text: lines(
        'export class Shape {',
        '  private size = 1;',
        '  area(width: number): number {',
        '    const a = 1;',
        '    return a;',
        '  }',
        '}',
      ),
      top: 5,
      want: [
        [1, 'export class Shape {', 0],
        [3, 'area(width: number): number {', 2],
      ],
    },
    {
      name: 'Python, where an if lowers the indentation without being an entry',
      language: 'python',
      text: lines('class A:', '    def f(self):', '        if x:', '            y = 1', '        z = 2'),
      top: 4,
      want: [
        [1, 'class A:', 0],
        [2, 'def f(self):', 4],
      ],
    },
    {
      name: 'JSON keys',
      language: 'json',
      text: lines('{', '  "outer": {', '    "list": [', '      1', '    ]', '  }', '}'),
      top: 4,
      want: [
        [2, '"outer": {', 2],
        [3, '"list": [', 4],
      ],
    },
    {
      name: 'YAML keys',
      language: 'yaml',
      text: lines('server:', '  ports:', '    - 80', '  name: x'),
      top: 3,
      want: [
        [1, 'server:', 0],
        [2, 'ports:', 2],
      ],
    },
    {
      name: 'Markdown A, A2, B',
      language: 'markdown',
      text: lines('# A', 'text', '## A2', 'more', '## B', 'body', 'body'),
      top: 7,
      want: [
        [1, '# A', 0],
        [5, '## B', 2],
      ],
    },
    {
      name: 'a blank top line, taking the indentation below it',
      language: 'typescript',
      text: lines('function f() {', '  a();', '', '  b();', '}'),
      top: 3,
      want: [[1, 'function f() {', 0]],
    },
    {
      name: 'the first line',
      language: 'typescript',
      text: lines('function f() {', '  a();', '}'),
      top: 1,
      want: [],
    },
  ])('finds $name', ({ text, top, language, want }) => {
    expect(entries(text, top, language)).toEqual(want);
  });

  it('looks no more than 400 lines up and keeps at most three entries', () => {
    const far = Text.of(['class A {', ...Array.from({ length: 500 }, () => '  x();')]);
    expect(entries(far, 450, 'typescript')).toEqual([]);
    const deep = Text.of(['a {', ' b {', '  c {', '   d {', '    x', '   }', '  }', ' }', '}']);
    expect(entries(deep, 5, 'c').map((e) => e[0])).toEqual([2, 3, 4]);
  });

  it.each([
    { text: 'if (x) {', language: 'typescript', want: false },
    { text: '// function f() {', language: 'typescript', want: false },
    { text: '} else {', language: 'typescript', want: false },
    { text: 'pub(crate) async fn run() {', language: 'rust', want: true },
    { text: 'public static void main(String[] args) {', language: 'java', want: true },
    { text: 'const f = async (a) => {', language: 'javascript', want: true },
    { text: 'render: function() {', language: 'javascript', want: true },
    { text: 'describe("x", () => {', language: 'javascript', want: true },
    { text: 'for x in y:', language: 'python', want: false },
    { text: '"name": "x"', language: 'json', want: false },
  ])('treats $text in $language as a header: $want', ({ text, language, want }) => {
    expect(isScopeHeader(text, language)).toBe(want);
  });

  it('cuts long headers to 93 characters and an ellipsis', () => {
    expect(cutHeader('x'.repeat(96))).toBe('x'.repeat(96));
    expect(cutHeader('x'.repeat(97))).toBe(`${'x'.repeat(93)}…`);
  });
});
