// The record readers, the table scan and what the tooltip says, on files made by binutils.
import { execFileSync } from 'node:child_process';
import { mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { Text } from '@codemirror/state';
import i18next from 'i18next';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import english from '../../src/features/languagemodes/locales/view/en.json';
import { explainCsvLine, explainHexLine } from '../../src/features/languagemodes/explain';
import {
  columnAt,
  csvHeaderLine,
  csvMode,
  csvStartState,
  csvStateAtLine,
  detectDelimiter,
  splitFields,
  type CsvState,
} from '../../src/features/languagemodes/modes/csv';
import { hexMode } from '../../src/features/languagemodes/modes/hex';
import {
  HEX_READERS,
  parseIntelHex,
  parseTekHex,
  type HexFormat,
  type HexRecord,
} from '../../src/features/languagemodes/modes/hex-records';
import { streamTokens } from '../support/stream-tokens';

const i18n = i18next.createInstance();
await i18n.init({ lng: 'en', resources: { en: { langs: english } }, interpolation: { escapeValue: false } });
const t = (key: string, options?: Record<string, unknown>) => String(i18n.t(key, options));

const BLOB = Buffer.concat([
  Buffer.from('The quick brown fox jumps over the lazy dog, 0123456789 ABCDEFGHIJKLMNOPQRSTUVWXYZ'),
  Buffer.from([0, 1, 2, 0xfe, 0xff]),
]);

let folder = '';
const made: Record<HexFormat, string[]> = { intel: [], srec: [], tek: [] };

beforeAll(() => {
  folder = mkdtempSync(join(tmpdir(), 'vl-hexrec-'));
  const input = join(folder, 'blob.bin');
  writeFileSync(input, BLOB);
  const outputs: [HexFormat, string][] = [
    ['intel', 'ihex'],
    ['srec', 'srec'],
    ['tek', 'tekhex'],
  ];
  for (const [format, target] of outputs) {
    const output = join(folder, `blob.${target}`);
    execFileSync('objcopy', ['-I', 'binary', '-O', target, input, output]);
    made[format] = readFileSync(output, 'latin1')
      .split(/\r?\n/)
      .filter((line) => line !== '');
  }
});

afterAll(() => rmSync(folder, { recursive: true, force: true }));

const fieldsOf = (record: HexRecord) => record.fields.filter((f) => f.bad).map((f) => f.kind);
const fieldText = (text: string, record: HexRecord, kind: string) => {
  const field = record.fields.find((f) => f.kind === kind)!;
  return text.slice(field.from, field.to);
};

/** Replaces one data digit by another hexadecimal digit. */
function changeDataDigit(text: string, record: HexRecord): string {
  const data = record.fields.find((f) => f.kind === 'data')!;
  const digit = text[data.from]!;
  return text.slice(0, data.from) + (digit === '0' ? '1' : '0') + text.slice(data.from + 1);
}

describe('records written by objcopy', () => {
  it.each(['intel', 'srec', 'tek'] as HexFormat[])(
    '%s: every record parses with its count and checksum right',
    (format) => {
      const lines = made[format];
      expect(lines.length).toBeGreaterThan(3);
      const data: number[] = [];
      for (const line of lines) {
        const record = HEX_READERS[format](line);
        expect(fieldsOf(record), line).toEqual([]);
        expect(record.typeValid, line).toBe(true);
        expect(record.checksum, line).toBe(record.expectedChecksum);
        expect(record.checksum, line).not.toBeNull();
        // The fields tile the record without gaps.
        record.fields.forEach((f, i) => expect(f.from, line).toBe(i === 0 ? 0 : record.fields[i - 1]!.to));
        expect(record.fields.at(-1)!.to, line).toBe(line.trimEnd().length);
        // The header record of an S-record file carries the file name, a Tektronix symbol record its text.
        if ((record.type === 0 && format === 'srec') || (record.type === 3 && format === 'tek')) continue;
        for (const f of record.fields)
          if (f.kind === 'data' || f.kind === 'dataOdd') data.push(parseInt(line.slice(f.from, f.to), 16));
      }
      // Tektronix records are padded with zero bytes.
      expect(Buffer.from(data.slice(0, BLOB.length))).toEqual(BLOB);
      expect(data.slice(BLOB.length).every((b) => b === 0)).toBe(true);
    },
  );

  it.each(['intel', 'srec', 'tek'] as HexFormat[])('%s: a changed data digit marks the checksum bad', (format) => {
    const line = made[format].find((l) => HEX_READERS[format](l).dataLength >= 16)!;
    const changed = changeDataDigit(line, HEX_READERS[format](line));
    const record = HEX_READERS[format](changed);
    expect(fieldsOf(record)).toEqual(['checksum']);
    const checksum = record.fields.find((f) => f.kind === 'checksum')!;
    const tip = explainHexLine(changed, format, checksum.from + 1, 1, t)!;
    const width = checksum.to - checksum.from;
    const hex = (n: number) => `0x${n.toString(16).toUpperCase().padStart(width, '0')}`;
    expect(tip.detail).toBe(`Wrong checksum ${hex(record.checksum!)}: expected ${hex(record.expectedChecksum!)}`);
    expect(tip.ok).toBe(false);
    expect(record.checksum).toBe(HEX_READERS[format](line).checksum);
    expect(record.expectedChecksum).not.toBe(record.checksum);
  });

  it('a 16-byte Intel data record explains each of its fields', () => {
    const line = made.intel[1]!;
    const record = parseIntelHex(line);
    expect(record.fields.map((f) => f.kind)).toEqual([
      'start',
      'count',
      'address',
      'type',
      ...Array.from({ length: 16 }, (_, i) => (i % 2 === 0 ? 'data' : 'dataOdd')),
      'checksum',
    ]);
    const at = (kind: string, index = 0) => record.fields.filter((f) => f.kind === kind)[index]!;
    const explain = (from: number) => explainHexLine(line, 'intel', from, 1, t)!;
    expect(explain(0).title).toBe('Data · 16 data bytes at 0x0010');
    expect(explain(0).detail).toBe('Start code :');
    expect(explain(at('count').from).detail).toBe('Byte count 0x10 (16)');
    expect(explain(at('address').from).detail).toBe('Address 0x0010');
    expect(explain(at('type').from).detail).toBe('Record type 0x00');
    expect(explain(at('dataOdd', 1).from).detail).toBe(
      `Data byte 4: 0x${fieldText(line, record, 'dataOdd') && line.slice(at('dataOdd', 1).from, at('dataOdd', 1).to)}`,
    );
    expect(explain(at('checksum').from)).toMatchObject({ detail: `Checksum 0x${line.slice(-2)} (correct)`, ok: true });
    // A pointer on the left half of the checksum's first digit belongs to the last data byte.
    expect(explainHexLine(line, 'intel', at('checksum').from, -1, t)!.detail).toMatch(/^Data byte 16:/);
    expect(explainHexLine(line, 'intel', at('checksum').from + 1, -1, t)!.detail).toMatch(/^Checksum/);
    expect(explainHexLine(`${line}xyz`, 'intel', line.length + 1, 1, t)).toMatchObject({
      detail: 'Not part of a record',
      ok: false,
    });
    expect(explain(made.intel.at(-1)!.length > 0 ? 0 : 0).title).not.toBe('');
    expect(explainHexLine(made.intel.at(-1)!, 'intel', 0, 1, t)!.title).toBe('End of file');
  });
});

describe('record checks', () => {
  // [format, line, bad field kinds, title]
  const CASES: [HexFormat, string, string[], string][] = [
    ['intel', ':0300300002337A1E', [], 'Data · 3 data bytes at 0x0030'],
    ['intel', ':0400300002337A1E', ['count', 'checksum'], 'Data · 3 data bytes at 0x0030'],
    ['intel', ':0300300902337A15', ['type'], 'Unknown record type 09'],
    ['intel', ':0300301A02337A04', ['type'], 'Unknown record type 1A'],
    ['intel', ':02000004080CE6', [], 'Extended linear address'],
    ['intel', ':0300', ['count'], 'Incomplete record'],
    ['srec', 'S4030000FC', ['type'], 'Unknown record type 4'],
    ['srec', 'S1020000', ['count'], 'Incomplete record'],
    ['srec', 'S5030003F9', [], 'Record count (16-bit)'],
    ['srec', 'S9030000FC', [], 'Start address (16-bit)'],
    ['srec', 'S1130000', ['count'], 'Incomplete record'],
    ['tek', '%0781010', [], 'Termination'],
    ['tek', '%0881010', ['count', 'checksum'], 'Termination'],
    ['tek', '%0781110', ['checksum'], 'Termination'],
    ['tek', '%0781010   ', [], 'Termination'],
    ['tek', '%0A62B510AB', ['address'], 'Data'],
  ];
  it.each(CASES)('%s %s', (format, line, bad, title) => {
    const record = HEX_READERS[format](line);
    expect(fieldsOf(record)).toEqual(bad);
    expect(explainHexLine(line, format, 0, 1, t)!.title).toBe(title);
  });

  it('explains the count, the address length and the type of bad records', () => {
    expect(explainHexLine('S1020000', 'srec', 2, 1, t)).toMatchObject({
      detail: 'Wrong byte count 0x02: expected 0x03',
      ok: false,
    });
    expect(explainHexLine('S4030000FC', 'srec', 1, 1, t)).toMatchObject({ detail: 'Unknown record type 4', ok: false });
    expect(explainHexLine('%0881010', 'tek', 1, 1, t)!.detail).toBe('Wrong byte count 0x08: expected 0x07');
    expect(explainHexLine('%0781010', 'tek', 6, 1, t)!.detail).toBe('Address length: 1 digit');
    const wide = '%16810' + '0' + '0000000000000010';
    expect(fieldsOf(parseTekHex(wide))).toEqual([]);
    expect(explainHexLine(wide, 'tek', 6, 1, t)!.detail).toBe('Address length: 16 digits');
    expect(explainHexLine(wide, 'tek', 7, 1, t)!.detail).toBe('Address 0x0000000000000010');
  });

  it('Tektronix checksums give each character its table value', () => {
    // Length 0F (0 + 15), type 3, then "5A.b$_%zQ~": 5 + 10 + 38 + 41 + 36 + 39 + 37 + 65 + 26 + 0.
    const line = '%0F33B5A.b$_%zQ~';
    const record = parseTekHex(line);
    expect(record).toMatchObject({ type: 3, count: 15, expectedCount: 15, checksum: 0x3b, expectedChecksum: 0x3b });
    expect(fieldsOf(record)).toEqual([]);
    expect(record.fields.at(-1)).toMatchObject({ kind: 'data', from: 6, to: line.length });
    // An upper-case letter counts 30 less than its lower-case twin.
    expect(parseTekHex(line.replace('b', 'B')).expectedChecksum).toBe(0x3b - 30);
  });
});

const modeTokens = (delimiter: string, text: string) => streamTokens(csvMode(delimiter), text);

describe('table scan', () => {
  it('detects the delimiter on the first non-blank line, outside quotes, earlier candidates winning ties', () => {
    const cases: [string, string][] = [
      ['a;b;c', ';'],
      ['"a;b;c",d,e', ','],
      ['a\tb|c', '\t'],
      ['a|b|c;d', '|'],
      ['plain', ','],
    ];
    for (const [line, delimiter] of cases) expect(detectDelimiter(line), line).toBe(delimiter);
    expect(modeTokens('', '\n  \na;b;c\nx,y;z')).toEqual([
      [],
      [['  ', 'csv0']],
      [
        ['a', 'csv0'],
        [';', 'separator'],
        ['b', 'csv1'],
        [';', 'separator'],
        ['c', 'csv2'],
      ],
      [
        ['x,y', 'csv0'],
        [';', 'separator'],
        ['z', 'csv1'],
      ],
    ]);
  });

  it('a quoted field with a line break keeps its column colour on the next line', () => {
    const text = 'id,note,when\n1,"first line\nsecond ""line"", still",today\n2,x,y';
    expect(modeTokens('', text).slice(1)).toEqual([
      [
        ['1', 'csv0'],
        [',', 'separator'],
        ['"first line', 'csv1'],
      ],
      [
        ['second ""line"", still"', 'csv1'],
        [',', 'separator'],
        ['today', 'csv2'],
      ],
      [
        ['2', 'csv0'],
        [',', 'separator'],
        ['x', 'csv1'],
        [',', 'separator'],
        ['y', 'csv2'],
      ],
    ]);
    const doc = Text.of(text.split('\n'));
    expect(csvStateAtLine(doc, 3)).toEqual({ delimiter: ',', column: 1, quoted: true });
    expect(columnAt(doc.line(3).text, 24, csvStateAtLine(doc, 3))).toBe(2);
  });

  it('colours columns modulo ten and keeps the tab of TSV', () => {
    const line = Array.from({ length: 12 }, (_, i) => `f${i}`).join('\t');
    const styles = modeTokens('\t', `a,b\n${line}`)[1]!
      .filter(([, s]) => s !== 'separator')
      .map(([, s]) => s);
    expect(styles).toEqual([
      'csv0',
      'csv1',
      'csv2',
      'csv3',
      'csv4',
      'csv5',
      'csv6',
      'csv7',
      'csv8',
      'csv9',
      'csv0',
      'csv1',
    ]);
    expect(csvMode('\t').languageData).toEqual({ vlCsvDelimiter: '\t' });
  });

  it('the state of line 100,000 of a generated file equals a full scan', () => {
    const lines: string[] = [];
    for (let i = 0; lines.length < 120_000; i++) {
      if (i % 7 === 3) lines.push(`${i};"a note that runs`, `over ${i} lines";${i * 2};end`);
      else if (i % 11 === 5) lines.push(`${i};"quoted ""${i}""";x;"y`, `z"`);
      else lines.push(`${i};name ${i};${i * 3};tail`);
    }
    const doc = Text.of(lines);
    for (const n of [100_000, 100_001, 100_002, 119_999]) {
      const full: CsvState = csvStartState();
      for (let line = 1; line < n; line++) splitFields(lines[line - 1]!, full);
      expect(csvStateAtLine(doc, n), `line ${n}`).toEqual(full);
    }
    expect(doc.line(100_000).from).toBeGreaterThan(262_144);
  });

  it('the tooltip names the column and the header field below the header', () => {
    const doc = Text.of(['', ' "Name" ; Age ;City', 'Ann;31;Oslo', '"Bo;b";"4', '2";Rome']);
    expect(csvHeaderLine(doc)).toBe(2);
    expect(explainCsvLine(doc, 3, 5, 1, '', t)).toMatchObject({ title: 'Column 2', detail: 'Age' });
    expect(explainCsvLine(doc, 4, 2, 1, '', t)).toMatchObject({ title: 'Column 1', detail: 'Name' });
    expect(explainCsvLine(doc, 5, 4, 1, '', t)).toMatchObject({ title: 'Column 3', detail: 'City' });
    expect(explainCsvLine(doc, 2, 1, 1, '', t)).toEqual({ from: 1, to: 2, title: 'Column 1' });
    expect(explainCsvLine(doc, 1, 0, 1, '', t)).toBeNull();
  });
});

describe('record modes', () => {
  it('hands out the fields of a line as tokens', () => {
    expect(streamTokens(hexMode('intel'), ':0300300002337A1F junk')).toEqual([
      [
        [':', 'hexStart'],
        ['03', 'hexCount'],
        ['0030', 'hexAddress'],
        ['00', 'hexType'],
        ['02', 'hexData'],
        ['33', 'hexDataOdd'],
        ['7A', 'hexData'],
        ['1F', 'hexBad'],
        ['junk', 'hexBad'],
      ],
    ]);
    expect(streamTokens(hexMode('tek'), '%0781010')).toEqual([
      [
        ['%', 'hexStart'],
        ['07', 'hexCount'],
        ['8', 'hexType'],
        ['10', 'hexChecksum'],
        ['1', 'hexCount'],
        ['0', 'hexAddress'],
      ],
    ]);
  });
});
