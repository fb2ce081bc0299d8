import { execFileSync } from 'node:child_process';
import { mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { describe, expect, it } from 'vitest';
import { CSV_MAX_CHARS, CSV_MAX_ROWS, detectDelimiter, parseCsv, writeCsv } from '../../src/services/text/csv';

describe('delimiter detection', () => {
  it.each([
    ['a;b;c\n1;2;3', ';'],
    ['a,b\n1,2\n', ','],
    ['a\tb\tc\n1\t2\t3\n', '\t'],
    ['a|b\n1|2', '|'],
    ['no delimiters here\nnor here', ','],
    ['', ','],
    ['\n  \n', ','],
    // Commas inside quotes do not count; the semicolons agree on every line.
    ['"x, y, z";b\n"1,2,3";c\n"p,q";d', ';'],
    // Agreement beats frequency: commas vary per line, tabs do not.
    ['a,b,c,d\tx\nk\ty\nm,n\tz', '\t'],
    // Equal scores keep the earlier candidate.
    ['a,b;c\n1,2;3', ','],
    // Blank lines are skipped and CRLF counts as LF.
    ['\r\n\r\na;b\r\n\r\n1;2\r\n', ';'],
    // A quoted field that spans lines is one record: its inner line break splits nothing.
    ['a\tb;"x\ny";c\nd\te;f;g\n', ';'],
  ])('%j → %j', (text, delimiter) => {
    expect(detectDelimiter(text)).toBe(delimiter);
  });

  it('looks only at the first 20 non-blank records', () => {
    const text = `${'a;b\n'.repeat(20)}${'a,b,c,d,e,f,g\n'.repeat(200)}`;
    expect(detectDelimiter(text)).toBe(';');
  });
});

describe('reading CSV', () => {
  it.each([
    ['"x""y",z', [['x"y', 'z']]],
    [
      'a,"line\nbreak",c\n1,2,3',
      [
        ['a', 'line\nbreak', 'c'],
        ['1', '2', '3'],
      ],
    ],
    [
      'a,b\n1,2\n',
      [
        ['a', 'b'],
        ['1', '2'],
      ],
    ],
    [
      'a,b\r\n1,2\r\n',
      [
        ['a', 'b'],
        ['1', '2'],
      ],
    ],
    [
      'a,b\r1,2\r',
      [
        ['a', 'b'],
        ['1', '2'],
      ],
    ],
    // A quote opens a quoted field only at the field's start; text after the closing quote stays.
    ['a"b,"c"d,"e" f', [['a"b', 'cd', 'e f']]],
    [
      'a,,\n,',
      [
        ['a', '', ''],
        ['', ''],
      ],
    ],
    ['a\n\nb', [['a'], [''], ['b']]],
    ['a\n\n', [['a'], ['']]],
    ['\n', [['']]],
    ['""', [['']]],
    // A quoted empty cell after the last line break is a row, unlike the end of the text.
    ['a\n""', [['a'], ['']]],
    ['a\n""\n', [['a'], ['']]],
    ['"unclosed,x\ny', [['unclosed,x\ny']]],
  ])('%j', (text, rows) => {
    const parsed = parseCsv(text, ',');
    expect(parsed.rows).toEqual(rows);
    expect(parsed.columnCount).toBe(Math.max(...rows.map((r) => r.length)));
    expect(parsed.truncated).toBe(false);
  });

  it('reads nothing from an empty text', () => {
    expect(parseCsv('', ',')).toEqual({ rows: [], endings: [], columnCount: 0, truncated: false });
  });

  it('stops after the row limit and says so only when text is left', () => {
    const exact = parseCsv('x\n'.repeat(CSV_MAX_ROWS), ',');
    expect([exact.rows.length, exact.truncated]).toEqual([CSV_MAX_ROWS, false]);
    const over = parseCsv(`${'x,1\n'.repeat(CSV_MAX_ROWS)}last,2`, ',');
    expect([over.rows.length, over.truncated, over.rows.at(-1)]).toEqual([CSV_MAX_ROWS, true, ['x', '1']]);
  });

  it('cuts the text at the character limit and drops the partial row', () => {
    const line = `${'v'.repeat(99)}\n`;
    const parsed = parseCsv(line.repeat(CSV_MAX_CHARS / line.length) + 'tail-row', ',');
    expect(parsed.truncated).toBe(true);
    expect(parsed.rows.length).toBe(CSV_MAX_CHARS / line.length);
    expect(parsed.rows.at(-1)).toEqual(['v'.repeat(99)]);
    // Cut inside a row: the unfinished row is not kept.
    const cut = parseCsv(`${'a,b\n'.repeat(10)}${'z'.repeat(CSV_MAX_CHARS)}`, ',');
    expect([cut.rows.length, cut.truncated]).toEqual([10, true]);
  });
});

describe('writing CSV', () => {
  it.each([
    [[['a,b', 'c']], ',', false, '"a,b",c'],
    [[['say "hi"', 'x']], ',', true, '"say ""hi""",x\n'],
    [
      [
        ['two\nlines', 'cr\r'],
        ['', 'z'],
      ],
      ',',
      false,
      '"two\nlines","cr\r"\n,z',
    ],
    // Only the chosen delimiter forces quotes.
    [[['a,b', 'c;d']], ';', false, 'a,b;"c;d"'],
    [[['a\tb', 'c']], '\t', true, '"a\tb"\tc\n'],
    // A row of one empty cell is written as "" so that it is not read as the end of the text.
    [[['a'], ['']], ',', true, 'a\n""\n'],
    [[['a'], ['']], ',', false, 'a\n""'],
    [[[''], ['b'], ['']], ',', false, '""\nb\n""'],
    [[['', '']], ',', false, ','],
  ] as const)('%j with %j', (rows, delimiter, finalNewline, text) => {
    expect(writeCsv(rows, delimiter, finalNewline)).toBe(text);
    expect(parseCsv(text, delimiter).rows).toEqual(rows);
  });

  it.each(['a,b\r\nc,d\ne,f\rg,h', 'a,b\r\nc,d\n', 'a\r\n"x\r\ny"\n"p\nq"\r', 'a\n""\r\n', '""\r'])(
    'keeps the line ending of every row of %j',
    (text) => {
      const parsed = parseCsv(text, ',');
      expect(writeCsv(parsed.rows, ',', /[\r\n]$/.test(text), parsed.endings)).toBe(text);
    },
  );

  it('ends a row that has no line ending of its own like the row before it', () => {
    const rows = [['a'], ['b'], ['c'], ['d']];
    expect(writeCsv(rows, ',', true, ['\r\n', '', '\r'])).toBe('a\r\nb\r\nc\rd\r');
    expect(writeCsv(rows, ',', false, ['\r\n', '', '\r', '\n'])).toBe('a\r\nb\r\nc\rd');
    expect(writeCsv(rows, ',', true)).toBe('a\nb\nc\nd\n');
  });
});

/** A small seeded generator, so a failure names a file that can be made again. */
function generator(seed: number) {
  let state = seed;
  const next = () => {
    state = (state * 1103515245 + 12345) & 0x7fffffff;
    return state / 0x7fffffff;
  };
  const pick = <T>(items: readonly T[]): T => items[Math.floor(next() * items.length)]!;
  const pieces = ['a', 'bc', ' ', 'é', '1.5', '', '"', ',', ';', '\n', '\r\n', '\r', 'x y', '日本'];
  const field = (delimiter: string) => {
    const raw = Array.from({ length: Math.floor(next() * 4) }, () => pick(pieces)).join('');
    const mustQuote = /["\r\n]/.test(raw) || raw.includes(delimiter);
    return mustQuote || next() < 0.2 ? `"${raw.replaceAll('"', '""')}"` : raw;
  };
  return { next, pick, field };
}

function generatedFile(seed: number): { text: string; delimiter: string } {
  const g = generator(seed);
  const delimiter = g.pick([',', ';', '\t', '|']);
  const ending = g.pick(['\n', '\r\n', '\r']);
  const rows = Array.from({ length: 1 + Math.floor(g.next() * 30) }, () =>
    Array.from({ length: 1 + Math.floor(g.next() * 6) }, () => g.field(delimiter)).join(delimiter),
  );
  return { text: rows.join(ending) + (g.next() < 0.5 ? ending : ''), delimiter };
}

describe("the reader beside Python's csv module", () => {
  it('reads generated files with quotes, doubled quotes, CRLF and embedded line breaks alike', () => {
    const folder = mkdtempSync(join(tmpdir(), 'vl-csv-'));
    try {
      // A quoted empty cell as the last row, with and without a line break after it.
      const fixed = ['a\n""', 'a\r\n""\r\n', '"x"\n\n""'].map((text) => ({ text, delimiter: ',' }));
      const files = [...Array.from({ length: 120 }, (_, seed) => generatedFile(seed + 1)), ...fixed].map((file, i) => ({
        ...file,
        path: join(folder, `${i + 1}.csv`),
      }));
      for (const file of files) writeFileSync(file.path, file.text, 'utf8');
      const script = [
        'import csv, json, sys',
        'out = []',
        'for line in sys.stdin.read().splitlines():',
        '    path, delim = json.loads(line)',
        '    with open(path, newline="", encoding="utf-8") as f:',
        '        out.append([row if row else [""] for row in csv.reader(f, delimiter=delim)])',
        'print(json.dumps(out))',
      ].join('\n');
      const input = files.map((file) => JSON.stringify([file.path, file.delimiter])).join('\n');
      const expected = JSON.parse(execFileSync('python3', ['-c', script], { input, encoding: 'utf8' })) as string[][][];
      files.forEach((file, i) => {
        expect(parseCsv(file.text, file.delimiter).rows, `${file.path}: ${JSON.stringify(file.text)}`).toEqual(
          expected[i],
        );
      });
    } finally {
      rmSync(folder, { recursive: true, force: true });
    }
  });
});
