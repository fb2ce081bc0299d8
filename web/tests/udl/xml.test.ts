// @vitest-environment jsdom
import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import { describe, expect, it } from 'vitest';
import { newDefinition, type UdlDefinition } from '../../src/features/udl/model';
import { parserErrorLine, readUdlXml } from '../../src/features/udl/xml-read';
import { writeUdlXml } from '../../src/features/udl/xml-write';

const fixture = (name: string) => readFileSync(join(__dirname, 'fixtures', name), 'utf8');

function readOk(text: string, defaultName?: string) {
  const result = readUdlXml(text, defaultName);
  if (result.error !== undefined) throw new Error(result.error);
  return result;
}

describe('reading and writing user-defined languages', () => {
  it('reads the marker lists of a file and writes it back byte for byte', () => {
    const text = fixture('markers.xml');
    const { definitions, envelope } = readOk(text);
    expect(definitions).toHaveLength(1);
    const d = definitions[0]!;
    expect(d).toMatchObject({ name: 'Mini Script', ext: 'ms mini', udlVersion: '2.1', caseIgnored: true });
    expect(d.darkModeTheme).toBeUndefined();
    expect(d.comments).toEqual({
      lineOpen: ['//'],
      lineContinue: ['\\'],
      lineClose: [],
      blockOpen: ['/*'],
      blockClose: ['*/'],
    });
    expect(d.delimiters.slice(0, 3)).toEqual([
      { open: ['"'], escape: ['\\'], close: ['"'] },
      { open: ["'"], escape: [], close: ["'"] },
      { open: [], escape: [], close: [] },
    ]);
    expect(d.keywords[0]).toBe('if then while "end if"');
    expect(d.prefix.slice(0, 3)).toEqual([false, true, false]);
    expect(d.operators1).toBe('+ - = < >');
    expect(d.folds.code2).toEqual({ open: 'begin', middle: 'else', close: 'end' });
    expect(d.numbers).toMatchObject({ prefix1: '0x', extras1: 'A B C D E F', range: '..' });
    expect(d.styles['DELIMITERS1']).toEqual({
      fgColor: '808080',
      bgColor: 'FFFFE0',
      colorStyle: 3,
      fontName: '',
      fontStyle: 0,
      nesting: 0,
      extra: [],
    });
    expect(writeUdlXml(definitions, envelope)).toBe(text);
  });

  it('keeps unknown elements, attributes and comments in place when another definition changes', () => {
    const text = fixture('kept.xml');
    const { definitions, envelope } = readOk(text);
    expect(definitions.map((d) => d.name)).toEqual(['First', 'Second']);
    expect(writeUdlXml(definitions, envelope)).toBe(text);
    const second = definitions[1]!;
    second.keywords[0] = 'loop';
    second.styles['KEYWORDS1'].fgColor = '123456';
    const expected = text
      .replace(/(name="Second"[\s\S]*?)<Keywords name="Keywords1">[^<]*</, '$1<Keywords name="Keywords1">loop<')
      .replace(/(name="Second"[\s\S]*?<WordsStyle name="KEYWORDS1" fgColor=")0000FF/, '$1123456');
    expect(expected).not.toBe(text);
    expect(writeUdlXml(definitions, envelope)).toBe(expected);
    // A removed definition does not take the nodes that followed it.
    const alone = writeUdlXml([second], envelope);
    for (const kept of ['<!-- my languages -->', '<?editor keep?>', '<!-- first -->', '<Separator />', '<!-- end -->'])
      expect(alone).toContain(kept);
  });

  it('reads the oldest format: six-character delimiters and the older names', () => {
    const { definitions } = readOk(fixture('oldest.xml'));
    const d = definitions[0]!;
    expect(d.udlVersion).toBe('2.1');
    expect(d.delimiters.slice(0, 4)).toEqual([
      { open: ['"'], escape: [], close: ['"'] },
      { open: ['('], escape: [], close: [')'] },
      { open: [], escape: [], close: [] },
      { open: [], escape: [], close: [] },
    ]);
    expect(d.folds.code2).toEqual({ open: 'sub', middle: '', close: 'end' });
    expect(d.operators1).toBe('+ -');
    expect(d.comments).toMatchObject({ lineOpen: ["'"], blockOpen: ['REM'], blockClose: ['MER'] });
    // The current name read after an older one wins.
    expect(d.keywords.slice(0, 2)).toEqual(['input output', '%']);
    expect(d.prefix.slice(0, 2)).toEqual([false, true]);
    expect(d.styles['KEYWORDS1']).toMatchObject({ fgColor: '0000FF', fontStyle: 1 });
    expect(d.styles['LINE COMMENTS'].fgColor).toBe('008000');
    expect(d.styles['DELIMITERS2']).toMatchObject({
      fgColor: '000000',
      bgColor: 'ABCDEF',
      colorStyle: 3,
      fontStyle: 4,
      nesting: 0,
    });
    // The first of the two older folder styles counts.
    expect(d.styles['FOLDER IN CODE2'].fgColor).toBe('FF0000');
    expect(d.extras.settings).toEqual([{ after: 'Global', xml: '<TreatAsSymbol comment="no" commentLine="no" />' }]);
    // Written back in the current form.
    const again = readOk(writeUdlXml(definitions)).definitions[0]!;
    expect(again.delimiters[1]).toEqual({ open: ['('], escape: [], close: [')'] });
    expect(again.keywords.slice(0, 2)).toEqual(['input output', '%']);
  });

  it('reads attribute values by the format rules', () => {
    const cases: { xml: string; check: (d: UdlDefinition) => unknown; want: unknown }[] = [
      { xml: '<UserLang name=" A " udlVersion="2.0"/>', check: (d) => [d.name, d.udlVersion], want: ['A', '2.1'] },
      { xml: '<UserLang name="A" udlVersion="2.10"/>', check: (d) => d.udlVersion, want: '2.1' },
      { xml: '<UserLang name="A" udlVersion="2.2"/>', check: (d) => d.udlVersion, want: '2.2' },
      { xml: '<UserLang name="A" darkModeTheme=" On "/>', check: (d) => d.darkModeTheme, want: true },
      { xml: '<UserLang name="A" darkModeTheme="maybe"/>', check: (d) => d.darkModeTheme, want: false },
      {
        xml: '<userlang NAME="A"><settings><global CASEIGNORED="TRUE" forcePureLC="3" decimalSeparator="2"/></settings></userlang>',
        check: (d) => [d.name, d.caseIgnored, d.forcePureLC, d.decimalSeparator],
        want: ['A', true, 0, 2],
      },
      {
        xml: '<UserLang name="A"><Styles><WordsStyle name="numbers" fgColor="#a1b" bgColor="12345" colorStyle="6" fontStyle="9" nesting="67108864" x="1"/></Styles></UserLang>',
        check: (d) => d.styles['NUMBERS'],
        want: {
          fgColor: 'AA11BB',
          bgColor: 'FFFFFF',
          colorStyle: 2,
          fontStyle: 1,
          nesting: 67108864,
          extra: [['x', '1']],
        },
      },
      {
        xml: '<UserLang name="A"><KeywordLists><Keywords name="  NUMBERS ,   Suffix2 ">l u</Keywords></KeywordLists></UserLang>',
        check: (d) => d.numbers.suffix2,
        want: 'l u',
      },
      {
        xml: '<UserLang name="A"><KeywordLists><Keywords name="Comments">x 03{ 99y 04} 01</Keywords></KeywordLists></UserLang>',
        check: (d) => [d.comments.lineOpen, d.comments.blockOpen, d.comments.blockClose, d.comments.lineContinue],
        want: [['x'], ['{'], ['}'], []],
      },
    ];
    for (const c of cases) expect(c.check(readOk(c.xml).definitions[0]!), c.xml).toEqual(c.want);
  });

  it('names unnamed definitions after the default name and numbers the later ones', () => {
    const xml = '\uFEFF<NotepadPlus><UserLang/><UserLang name=" "/><UserLang name="B"/></NotepadPlus>';
    expect(readOk(xml, 'mylang').definitions.map((d) => d.name)).toEqual(['mylang', 'mylang (2)', 'B']);
    expect(readOk('<UserLang/>').definitions[0]!.name).toBe('User Defined Language');
  });

  it('escapes stray ampersands on a second attempt and reports what still does not parse', () => {
    const amp = readOk(
      '<UserLang name="Tom & Jerry &amp; &#65; &#x42;"><KeywordLists><Keywords name="Operators1">&& &lt;</Keywords></KeywordLists></UserLang>',
    );
    expect(amp.definitions[0]!.name).toBe('Tom & Jerry & A B');
    expect(amp.definitions[0]!.operators1).toBe('&& <');
    const broken = readUdlXml('<NotepadPlus>\n<UserLang name="a">\n</NotepadPlus>');
    expect(broken.definitions).toEqual([]);
    expect(broken.error).toBe('3:14: unexpected close tag.');
    expect(readUdlXml('').error).toBe('1:0: document must contain a root element.');
    // The browser's form: the message in a div between two headings, over several lines.
    const chromium = document.createElement('parsererror');
    chromium.innerHTML =
      '<h3>This page contains the following errors:</h3><div>error on line 3 at column 14: Opening and ending tag mismatch\nsecond line\n</div><h3>Below is a rendering of the page up to the first error.</h3>';
    expect(parserErrorLine(chromium)).toBe('error on line 3 at column 14: Opening and ending tag mismatch');
    expect(parserErrorLine(document.createElement('parsererror'))).toBe('invalid XML');
  });

  it('writes a new definition in the file layout with escaped values and an empty root on two lines', () => {
    const d = newDefinition('Q"<&>\'');
    d.ext = 'a\tb';
    d.comments.lineOpen = ['#', '; x'];
    d.comments.blockClose = ['((EOL))'];
    d.keywords[2] = 'a\r\nb';
    d.darkModeTheme = true;
    const text = writeUdlXml([d]);
    expect(text).toContain(
      '    <UserLang name="Q&quot;&lt;&amp;&gt;&apos;" ext="a&#x09;b" udlVersion="2.1" darkModeTheme="yes">\n',
    );
    expect(text).toContain('<Keywords name="Comments">00# 00;x 01 02 03 04((EOL))</Keywords>\n');
    expect(text).toContain('<Keywords name="Keywords3">a&#x0D;\nb</Keywords>\n');
    expect(text).toContain(
      '            <WordsStyle name="DEFAULT" fgColor="000000" bgColor="FFFFFF" colorStyle="0" fontName="" fontStyle="0" nesting="0" />\n',
    );
    expect(text.startsWith('<?xml version="1.0" encoding="UTF-8" ?>\n<NotepadPlus>\n    <UserLang ')).toBe(true);
    const back = readOk(text).definitions[0]!;
    expect(back).toEqual({ ...d, comments: { ...d.comments, lineOpen: ['#', ';x'] } });
    expect(writeUdlXml([])).toBe('<?xml version="1.0" encoding="UTF-8" ?>\n<NotepadPlus>\n</NotepadPlus>\n');
  });
});
