import { describe, expect, it } from 'vitest';
import { computeDiagnostics } from '../../src/features/diagnostics/check';
import type { Diagnostic } from '../../src/features/diagnostics/types';

type Expected = Partial<Diagnostic> & { text?: string };

interface Case {
  name: string;
  text: string;
  language?: string;
  file?: string;
  expected: Expected[];
}

/** Each finding's message, severity, source and place, plus the text it spans when given. */
function run({ text, language = 'plaintext', file = 'untitled' }: Case) {
  return computeDiagnostics(text, language, file).map((d) => ({ ...d, text: text.slice(d.from, d.to) }));
}

function check(cases: Case[]) {
  it.each(cases.map((c) => [c.name, c] as const))('%s', (_name, c) => {
    const found = run(c);
    expect(found).toHaveLength(c.expected.length);
    c.expected.forEach((expected, i) => expect(found[i]).toMatchObject(expected));
  });
}

describe('JSON', () => {
  check([
    {
      name: 'a repeated key warns on the second occurrence with the first line',
      file: 'data.json',
      text: '{\n  "a": 1,\n  "b": {"a": 2},\n  "a": 3\n}',
      expected: [
        {
          severity: 'warning',
          source: 'json',
          message: 'Duplicate key "a" (first defined on line 2).',
          line: 4,
          col: 3,
          text: '"a"',
        },
      ],
    },
    {
      name: 'a key with escapes spans its quotes',
      language: 'json',
      text: '{"a\\"b": 1, "a\\"b": 2}',
      expected: [{ message: 'Duplicate key "a"b" (first defined on line 1).', text: '"a\\"b"' }],
    },
    {
      name: 'tsconfig.json accepts comments and trailing commas',
      language: 'json',
      file: 'tsconfig.json',
      text: '{\n  // options\n  "strict": true, /* on */\n}\n',
      expected: [],
    },
    {
      name: 'a comment in plain JSON is an error at the comment',
      language: 'json',
      file: 'data.json',
      text: '{\n  // options\n  "strict": true\n}\n',
      expected: [{ severity: 'error', source: 'json', message: 'Expected string', line: 2, col: 3, text: '/' }],
    },
    {
      name: 'a parse error spans the word after it, at most 32 characters',
      language: 'jsonc',
      text: '{"a": tru_' + 'e'.repeat(40) + '}',
      expected: [{ source: 'jsonc', message: "Unexpected token 't'", col: 7, text: 'tru_' + 'e'.repeat(28) }],
    },
    {
      name: 'an unterminated string is reported at its opening quote',
      file: 'x.json',
      text: '[1,\n "abc',
      expected: [{ message: 'Unterminated string', line: 2, col: 2, text: '"' }],
    },
    {
      name: 'an error at the end of the text still spans one character',
      file: 'x.json',
      text: '{"a": [1, 2',
      expected: [{ message: "Expected ',' or ']' in array", text: '2' }],
    },
    {
      name: 'repeated keys are found deep inside large documents',
      file: 'big.json',
      text: '[' + Array.from({ length: 30_000 }, (_, i) => i).join(',') + ',{"k":1,"k":2}]',
      expected: [{ message: 'Duplicate key "k" (first defined on line 1).' }],
    },
  ]);
});

describe('YAML', () => {
  check([
    {
      name: 'a tab in the indentation is an error and the structural parse does not run',
      file: 'conf.yaml',
      text: 'plain words\n\tmore: 1\n',
      expected: [{ severity: 'error', message: 'YAML indentation must use spaces, not tabs.', line: 2, col: 1 }],
    },
    {
      name: 'valid YAML without keys or items has no marks: a scalar root, a comment, flow roots, a directive',
      file: 'conf.yaml',
      text: "plain words\n---\n# nothing\n--- {a: 1}\n--- [1, '']\n--- 42\n",
      expected: [],
    },
    {
      name: 'a directive before the document',
      language: 'yaml',
      text: '%YAML 1.2\n---\na: "x"\n',
      expected: [],
    },
    {
      name: 'a quoted string continued over lines, as YAML writers emit it, is closed where it ends',
      file: 'dump.yaml',
      text: "a: 'multi\n\n  line'\nb: \"one\n  b: 1\n  b: 2\"\nc: 'tab\n\tindented'\n",
      expected: [],
    },
    {
      name: 'a quote inside plain text is text',
      file: 'a.yml',
      text: "title: He said \"hi\nnote: b'c\nitems:\n  - a\n    'b\n",
      expected: [],
    },
    {
      name: 'a quote never closed is reported where it opened, up to the end of its line',
      file: 'a.yml',
      text: "a: 1\nb: 'multi\n  line never closed\n",
      expected: [
        { severity: 'error', message: 'Unclosed quoted string in YAML line.', line: 2, col: 4, text: "'multi" },
      ],
    },
    {
      name: 'a quote that only a later quote closes is reported where it opened',
      file: 'a.yml',
      text: 'a: "unclosed\nb: "x"\n',
      expected: [{ message: 'Unclosed quoted string in YAML line.', line: 1, col: 4, text: '"unclosed' }],
    },
    {
      name: 'a quoted string does not run past a document marker',
      file: 'a.yml',
      text: "a: 'x\n---\nb: 'y'\n",
      expected: [{ message: 'Unclosed quoted string in YAML line.', line: 1, col: 4, text: "'x" }],
    },
    {
      name: 'a document marker ends a root block scalar',
      file: 'a.yml',
      text: '--- |\n  "text\n--- "open\n',
      expected: [{ message: 'Unclosed quoted string in YAML line.', line: 3, col: 5, text: '"open' }],
    },
    {
      name: 'text after a scalar inside a flow collection ends the scan of the line',
      file: 'a.yml',
      text: 'a: [x [y]]\nb: {c d {e}}\n',
      expected: [],
    },
    {
      name: 'a tab indents the continuation of plain text or a flow list: an error',
      file: 'a.yml',
      text: 'a: plain\n\tmore\nb: [1,\n\t2]\n',
      expected: [
        { message: 'YAML indentation must use spaces, not tabs.', line: 2, col: 1 },
        { message: 'YAML indentation must use spaces, not tabs.', line: 4, col: 1 },
      ],
    },
    {
      name: 'an unclosed quote is an error from the quote to the line end; quotes inside words are text',
      file: 'a.yml',
      text: "a: it's fine\nb: \"open\nc: 'x' # don't\n",
      expected: [{ message: 'Unclosed quoted string in YAML line.', line: 2, col: 4, text: '"open' }],
    },
    {
      name: 'repeated keys are tracked per mapping; list items, nesting and documents start fresh',
      file: 'a.yml',
      text: [
        'name: a',
        'items:',
        '  - name: x',
        '    id: 1',
        '  - name: y',
        '    id: 2',
        '    id: 3',
        'nested:',
        '  name: z',
        '"name": b',
        '---',
        'name: c',
      ].join('\n'),
      expected: [
        { severity: 'warning', message: 'Duplicate YAML key "id" (first defined on line 6).', line: 7, col: 5 },
        { message: 'Duplicate YAML key "name" (first defined on line 1).', line: 10, text: '"name"' },
      ],
    },
    {
      name: 'block scalars are skipped',
      file: 'ci.yaml',
      text: 'steps:\n  - run: |\n      echo "unclosed\n      name: 1\n      name: 2\n    name: ok\nkey: >-\n\t text\n',
      expected: [],
    },
  ]);
});

describe('XML', () => {
  check([
    {
      name: 'an inner element left open before its parent closes',
      language: 'xml',
      text: '<a><b></a>',
      expected: [{ severity: 'error', message: 'Unclosed tag <b> before </a> on line 1.', text: '<b' }],
    },
    {
      name: 'a closing tag with nothing open',
      file: 'x.xml',
      text: '</a>',
      expected: [{ message: 'Unexpected closing tag </a> with no matching opening tag.', text: '</a>' }],
    },
    {
      name: 'a closing tag that matches nothing open names the innermost element',
      file: 'x.svg',
      text: '<svg>\n  <g>\n  </h>\n  </g>\n</svg>',
      expected: [{ message: 'Mismatched closing tag </h>; expected </g> (opened on line 2).', line: 3 }],
    },
    {
      name: 'comments, CDATA, processing instructions and declarations are skipped; self-closing tags open nothing',
      file: 'x.xml',
      text: '<?xml version="1.0"?>\n<!DOCTYPE r [<!ENTITY e "<x>">]>\n<r a="<b>" b=\'1\'><!-- <c> --><![CDATA[<d>]]><e/></r>',
      expected: [],
    },
    {
      name: 'a repeated attribute warns; elements still open are reported innermost first',
      file: 'x.xml',
      text: '<r>\n<a x="1" y="2" x="3">',
      expected: [
        { severity: 'warning', message: 'Duplicate attribute "x" on <a>.', text: 'x', line: 2 },
        { severity: 'error', message: 'Unclosed XML tag <a>.', line: 2, text: '<a' },
        { message: 'Unclosed XML tag <r>.', line: 1 },
      ],
    },
    {
      name: 'a tag without its ">" stops the scan',
      file: 'x.xml',
      text: '<r>\n<a href="x"\n<b></b></r>',
      expected: [{ message: 'Unclosed tag <a.', line: 2 }],
    },
    {
      name: 'an end tag without its ">"',
      file: 'x.xml',
      text: '<r></r',
      expected: [{ message: 'Unclosed tag </r.' }],
    },
    ...[
      { text: '<r><!-- open', message: 'Unclosed XML comment "<!--".' },
      { text: '<r><![CDATA[ open', message: 'Unclosed CDATA section.' },
      { text: '<r><?pi open', message: 'Unclosed XML processing instruction "<?".' },
    ].map(({ text, message }) => ({
      name: message,
      file: 'x.plist',
      text,
      expected: [{ message, col: 4 }],
    })),
  ]);
});

describe('environment files', () => {
  check([
    {
      name: 'assignments, names, repeats and quotes',
      file: '.env.local',
      text: [
        '# settings',
        'export A=1',
        'JUST TEXT',
        '9X=2',
        'A=3',
        'B="ok \\" still"',
        "C='open",
        'D="open \\"',
        'E.F-G=x',
      ].join('\n'),
      expected: [
        { severity: 'error', message: 'Expected KEY=VALUE assignment.', line: 3, text: 'JUST TEXT' },
        { severity: 'error', message: 'Invalid environment variable name "9X".', line: 4, text: '9X' },
        { severity: 'warning', message: 'Duplicate key "A" (first defined on line 2).', line: 5 },
        { severity: 'error', message: 'Unclosed single quote in value for "C".', line: 7, text: "'open" },
        { severity: 'error', message: 'Unclosed double quote in value for "D".', line: 8 },
      ],
    },
    ...['.env', 'prod.env', '.env.test'].map((file) => ({
      name: `${file} is an environment file`,
      file,
      text: 'oops',
      expected: [{ message: 'Expected KEY=VALUE assignment.' }],
    })),
    { name: 'other names are not', file: 'env.txt', text: 'oops', expected: [] },
  ]);
});

describe('CSV and TSV', () => {
  check([
    {
      name: 'rows against the header, quoted delimiters not counted, blank rows skipped',
      file: 'data.csv',
      text: '\na,b,c\n1,"2,3",4\n\n1,2\n' + 'x,'.repeat(30) + 'y\n',
      expected: [
        { severity: 'warning', source: 'csv', message: 'Row has 2 columns; header defines 3.', line: 5, text: '1,2' },
        { message: 'Row has 31 columns; header defines 3.', line: 6, text: 'x,'.repeat(20) },
      ],
    },
    { name: 'a one-column header is not checked', file: 'data.csv', text: 'a\n1,2\n3,4,5\n', expected: [] },
    {
      name: 'TSV counts tabs',
      language: 'tsv',
      text: 'a\tb\n1,2\n',
      expected: [{ source: 'tsv', message: 'Row has 1 columns; header defines 2.' }],
    },
    {
      name: 'at most 50 findings',
      file: 'data.csv',
      text: 'a,b\n' + '1\n'.repeat(80),
      expected: Array.from({ length: 50 }, () => ({ message: 'Row has 1 columns; header defines 2.' })),
    },
  ]);
});

describe('brackets', () => {
  check([
    {
      name: 'python ignores brackets in comments and strings and reports an unclosed "(" where it opened',
      language: 'python',
      text: 'x = [1, 2]  # ) ]\ns = "([{"\nt = \'}\'\nu = """\n)\n"""\nprint(len(x)\n',
      expected: [{ severity: 'error', source: 'brackets', message: 'Unclosed "(" (expected ")").', line: 7, col: 6 }],
    },
    {
      name: 'a mismatch unwinds the stack to the nearest matching opener',
      language: 'typescript',
      text: 'f({\n  a: [1, 2\n});\n',
      expected: [{ message: 'Mismatched "}" — expected "]" (opened on line 2).', line: 3, col: 1 }],
    },
    {
      name: 'an unexpected closer',
      language: 'c',
      text: 'int x;\n}\n',
      expected: [{ message: 'Unexpected closing "}".', line: 2 }],
    },
    {
      name: 'an unclosed block comment',
      language: 'css',
      text: 'a { color: red; }\n/* open {',
      expected: [{ source: 'syntax', message: 'Unclosed block comment "/*".', line: 2, col: 1, text: '/*' }],
    },
    {
      name: 'backtick strings span lines in javascript',
      language: 'javascript',
      text: 'const s = `a\n${x} )\n`;\n',
      expected: [],
    },
    {
      name: 'sql comments start with "--"',
      language: 'sql',
      text: 'select (1) -- )\n;',
      expected: [],
    },
    {
      name: 'rust character literals and lifetimes',
      language: 'rust',
      text: "fn f<'a>(c: char) -> bool { c == '(' || c == '\\'' || c == '{' }\n",
      expected: [],
    },
    {
      name: 'a single quote is not a string in rust',
      language: 'rust',
      text: "fn f<'a>(x: &'a str) { (x) }",
      expected: [],
    },
    { name: 'languages without bracket rules are not checked', language: 'markdown', text: '(((', expected: [] },
  ]);
});

describe('what is not checked', () => {
  check([
    { name: 'an empty text', file: 'a.json', text: '', expected: [] },
    { name: 'a text of 524,289 characters', language: 'python', text: '('.repeat(524_289), expected: [] },
  ]);
  it('a text of 524,288 characters is checked', () => {
    expect(computeDiagnostics('('.repeat(524_288), 'python', 'x.py')).toHaveLength(120);
  });
});
