// @vitest-environment jsdom
// Reading Notepad++ style files: elements at any depth by local name, attributes ignoring case,
// colour and font forms, and the two failures.
import { describe, expect, it } from 'vitest';
import { parseNppStyles, readNppColour } from '../../../src/features/styler/npp/parse';

const parse = (text: string) => {
  const result = parseNppStyles(text);
  if (!result.ok) throw new Error(`${result.code}: ${result.message}`);
  return result.value;
};

describe('reading a Notepad++ style file', () => {
  it('finds styles at any depth by local name, with attribute names in any case and a byte-order mark', () => {
    const file = parse(
      '\ufeff<?xml version="1.0"?><x:NotepadPlus xmlns:x="urn:n"><Outer><x:GLOBALSTYLES>' +
        '<widgetstyle NAME=" Default Style " STYLEID="32" FgColor="F8F8F2" bgcolour="nope" BGCOLOR="#272822"/>' +
        '</x:GLOBALSTYLES></Outer><LexerStyles><lexertype Name="CPP" Desc="C++">' +
        '<WordsStyle name="KEYWORD" fgColor="0xABC" fontStyle="5"/><Nested><WordsStyle name="NOT A CHILD"/></Nested>' +
        '</lexertype></LexerStyles></x:NotepadPlus>',
    );
    expect(file.globals).toEqual([{ name: 'Default Style', styleId: 32, fg: '#f8f8f2', bg: '#272822' }]);
    expect(file.lexers).toEqual([
      {
        name: 'CPP',
        desc: 'C++',
        styles: [{ name: 'KEYWORD', fg: '#aabbcc', bold: true, italic: false, underline: true }],
      },
    ]);
  });

  it.each([
    ['FF8000', '#ff8000'],
    ['#ff8000', '#ff8000'],
    ['0xFF8000', '#ff8000'],
    [' #F80 ', '#ff8800'],
    ['0x0f0', '#00ff00'],
    ['FF80', undefined],
    ['#FF80001', undefined],
    ['GG0000', undefined],
    ['0x', undefined],
    ['', undefined],
    ['rgb(1, 2, 3)', undefined],
  ])('reads the colour %j as %j', (value, colour) => {
    expect(readNppColour(value)).toBe(colour);
  });

  it.each([
    ['fontStyle="3"', { bold: true, italic: true, underline: false }],
    ['fontStyle="0"', { bold: false, italic: false, underline: false }],
    ['fontStyle="-1"', {}],
    ['fontStyle="bold"', {}],
    ['fontStyle=""', {}],
    ['fontName="  Consolas " fontSize="10.5"', { fontName: 'Consolas', fontSize: 10.5 }],
    ['fontName="   " fontSize="0"', {}],
    ['fontSize="-3" styleID="x"', {}],
    ['styleID=" -4 "', { styleId: -4 }],
  ])('reads the font attributes %s', (attributes, expected) => {
    const file = parse(`<GlobalStyles><WidgetStyle name="S" ${attributes}/></GlobalStyles>`);
    expect(file.globals).toEqual([{ name: 'S', ...expected }]);
  });

  it('takes a file with an empty container as a style file', () => {
    expect(parse('<NotepadPlus><LexerStyles/></NotepadPlus>')).toEqual({ globals: [], lexers: [] });
  });

  it.each([
    ['<NotepadPlus><GlobalStyles></NotepadPlus>', 'invalidXml'],
    ['just some text', 'invalidXml'],
    ['', 'invalidXml'],
    ['<NotepadPlus><Other name="x"/></NotepadPlus>', 'notATheme'],
  ])('refuses %j with %s', (text, code) => {
    const result = parseNppStyles(text);
    expect(result.ok).toBe(false);
    if (result.ok) return;
    expect(result.code).toBe(code);
    if (code === 'notATheme') expect(result.message).toBe('no <GlobalStyles> or <LexerStyles>');
    else expect(result.message.trim()).not.toBe('');
  });
});
