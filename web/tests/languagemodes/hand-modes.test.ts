import { ensureSyntaxTree, type StreamParser } from '@codemirror/language';
import { EditorSelection, EditorState } from '@codemirror/state';
import { describe, expect, it } from 'vitest';
import { toggleComment } from '../../src/services/editor/editor-commands';
import { MODE_LANGUAGES } from '../../src/features/languagemodes/languages';
import { ERRORLIST_SCAN_LIMIT } from '../../src/features/languagemodes/modes/errorlist';
import { streamTokens } from '../support/stream-tokens';

const parsers = new Map<string, StreamParser<unknown>>();
async function parser(id: string): Promise<StreamParser<unknown>> {
  let found = parsers.get(id);
  if (!found) {
    found = ((await import(`../../src/features/languagemodes/modes/${id}.ts`)) as { default: StreamParser<unknown> })
      .default;
    parsers.set(id, found);
  }
  return found;
}

// Column 72 is the statement's last; column 73 on is ignored.
const PAST_72 = `      X = 1${' '.repeat(60)}ZIGNORED`;

// [mode, sample, token text, expected style]; the token is looked up on the sample's last line, and
// undefined means the text is no styled token of its own.
const CASES: [string, string, string, string | undefined][] = [
  ['errorlist', 'src/main.c:12:5: error: expected ‘;’', 'src/main.c', 'errorFile'],
  ['errorlist', 'src/main.c:12:5: error: expected ‘;’', '12', 'number'],
  ['errorlist', 'src/main.c:12:5: error: expected ‘;’', '5', 'number'],
  ['errorlist', 'src/main.c:12:5: error: expected ‘;’', 'error', 'logError'],
  ['errorlist', 'src/main.c:12:5: error: expected ‘;’', '‘;’', 'string'],
  ['errorlist', 'C:\\src\\a.cpp(40,7): warning C4996: deprecated', 'C:\\src\\a.cpp', 'errorFile'],
  ['errorlist', 'C:\\src\\a.cpp(40,7): warning C4996: deprecated', '40', 'number'],
  ['errorlist', 'C:\\src\\a.cpp(40,7): warning C4996: deprecated', '7', 'number'],
  ['errorlist', 'C:\\src\\a.cpp(40,7): warning C4996: deprecated', 'warning', 'logWarn'],
  ['errorlist', 'C:\\src\\a.cpp(40,7): warning C4996: deprecated', 'C4996', 'atom'],
  ['errorlist', '  File "/app/run.py", line 8, in main', '/app/run.py', 'errorFile'],
  ['errorlist', '  File "/app/run.py", line 8, in main', '8', 'number'],
  ['errorlist', '    at render (src/view.js:31:9)', 'src/view.js', 'errorFile'],
  ['errorlist', '    at render (src/view.js:31:9)', '31', 'number'],
  ['errorlist', 'Died at script.pl line 4.', 'script.pl', 'errorFile'],
  ['errorlist', 'x.c:3:1: warning: unused [-Wunused-variable]', '[-Wunused-variable]', 'atom'],
  ['errorlist', 'x.c:3:1: note: declared here', 'note', 'logInfo'],
  ['errorlist', 'x.c:3:1: fatal error: no such file', 'fatal error', 'logError'],
  ['errorlist', '    ^~~~~', '^~~~~', 'meta'],
  // A word before a colon and a number is no file reference.
  ['errorlist', 'retry:3 times', 'retry', undefined],
  ['fortran-fixed', 'C     THIS LINE IS A COMMENT', 'C     THIS LINE IS A COMMENT', 'lineComment'],
  ['fortran-fixed', '*     SO IS THIS', '*     SO IS THIS', 'lineComment'],
  ['fortran-fixed', PAST_72, 'IGNORED', 'lineComment'],
  ['fortran-fixed', PAST_72, 'Z', 'variableName'],
  ['fortran-fixed', '  100 CONTINUE', '100', 'labelName'],
  ['fortran-fixed', '  1A0 CONTINUE', '1', 'labelName'],
  ['fortran-fixed', '  1A0 CONTINUE', 'A', 'invalid'],
  ['fortran-fixed', '     &  Y + 1', '&', 'meta'],
  ['fortran-fixed', '     0  Y + 1', '0', undefined],
  ['fortran-fixed', "      PRINT *, 'IT''S'", "'IT''S'", 'string'],
  ['fortran-fixed', '      IF (A .EQ. B .AND. .TRUE.) X = SQRT(Y)', '.EQ.', 'operatorKeyword'],
  ['fortran-fixed', '      IF (A .EQ. B .AND. .TRUE.) X = SQRT(Y)', '.TRUE.', 'bool'],
  ['fortran-fixed', '      IF (A .EQ. B .AND. .TRUE.) X = SQRT(Y)', 'SQRT', 'variableName.standard'],
  ['fortran-fixed', '      IF (A .EQ. B .AND. .TRUE.) X = SQRT(Y)', 'IF', 'keyword'],
  ['fortran-fixed', '      X = 1.5D0 ! note', '! note', 'lineComment'],
  ['fortran-fixed', '      X = 1.5D0 ! note', '1.5D0', 'number'],
  // A tab ends the label field; a digit after it marks a continuation ending at column 67.
  ['fortran-fixed', '10\tGOTO 20', 'GOTO', 'keyword'],
  ['fortran-fixed', `\t1${'A'.repeat(65)}B`, 'B', 'lineComment'],
  ['fortran-fixed', `\t1${'A'.repeat(65)}B`, '1', 'meta'],
  ['mmixal', 'Main  LDA  $255,String   print it', 'Main', 'labelName'],
  ['mmixal', 'Main  LDA  $255,String   print it', 'LDA', 'keyword'],
  ['mmixal', 'Main  LDA  $255,String   print it', '$255', 'typeName'],
  ['mmixal', 'Main  LDA  $255,String   print it', 'print it', 'lineComment'],
  ['mmixal', '      FROB $1,$2', 'FROB', 'invalid'],
  ['mmixal', '      LOC  #100', 'LOC', 'meta'],
  ['mmixal', '      LOC  #100', '#100', 'number'],
  ['mmixal', '      PUT  rJ,$0', 'rJ', 'typeName'],
  ['mmixal', '      JMP  2B', '2B', 'labelName'],
  ['mmixal', '      BYTE "Hi there",10', '"Hi there"', 'string'],
  ['mmixal', '      LDA  $1,@+8', '@', 'atom'],
  ['mmixal', '% a comment line', '% a comment line', 'lineComment'],
  ['registry', 'Windows Registry Editor Version 5.00', 'Windows Registry Editor Version 5.00', 'meta'],
  ['registry', '[HKEY_CURRENT_USER\\Software\\Vendor]', 'HKEY_CURRENT_USER', 'keyword'],
  ['registry', '[HKEY_CURRENT_USER\\Software\\Vendor]', 'Software', 'heading'],
  ['registry', '[-HKCU\\Software\\Old]', '-', 'deleted'],
  ['registry', '[-HKCU\\Software\\Old]', 'HKCU', 'keyword'],
  [
    'registry',
    '[HKCR\\CLSID\\{12345678-ABCD-ABCD-ABCD-1234567890AB}]',
    '{12345678-ABCD-ABCD-ABCD-1234567890AB}',
    'atom',
  ],
  ['registry', '"Path"="C:\\\\Program Files\\\\x"', '"Path"', 'propertyName'],
  ['registry', '"Path"="C:\\\\Program Files\\\\x"', '"C:\\\\Program Files\\\\x"', 'string'],
  ['registry', '@=dword:00000001', '@', 'propertyName'],
  ['registry', '@=dword:00000001', 'dword', 'typeName'],
  ['registry', '@=dword:00000001', '00000001', 'number'],
  ['registry', '"Gone"=-', '-', 'deleted'],
  ['registry', '"Bin"=hex(2):25,00,\\', 'hex(2)', 'typeName'],
  ['registry', '"Bin"=hex(2):25,00,\\', '\\', 'escape'],
  ['registry', '"Bin"=hex(2):25,00,\\\n  41,00', '41', 'number'],
  ['registry', '; a note', '; a note', 'lineComment'],
  ['innosetup', '[Setup]', '[Setup]', 'heading'],
  ['innosetup', '[Setup]\nAppName=My App', 'AppName', 'propertyName'],
  ['innosetup', '[Setup]\nDisableDirPage=yes', 'yes', 'bool'],
  ['innosetup', '[Files]\nSource: "a.exe"; DestDir: "{app}"; Flags: ignoreversion', 'DestDir', 'propertyName'],
  ['innosetup', '[Files]\nSource: "a.exe"; DestDir: "{app}"; Flags: ignoreversion', '{app}', 'vlVariable'],
  ['innosetup', '[Files]\nSource: "a.exe"; DestDir: "{app}"; Flags: ignoreversion', '"a.exe"', 'string'],
  ['innosetup', '[Files]\nSource: "a.exe"; DestDir: "{app}\\bin"', '\\bin"', 'string'],
  ['innosetup', '[Files]\n; not installed', '; not installed', 'lineComment'],
  ['innosetup', '[Code]\nfunction InitializeSetup(): Boolean;', 'InitializeSetup', 'variableName.function'],
  ['innosetup', "[Code]\n  S := 'it''s' + #13#10; { note }", "'it''s'", 'string'],
  ['innosetup', "[Code]\n  S := 'it''s' + #13#10; { note }", '#13#10', 'string'],
  ['innosetup', "[Code]\n  S := 'it''s' + #13#10; { note }", '{ note }', 'blockComment'],
  ['innosetup', '[Code]\n  X := $FF; // why', '$FF', 'number'],
  ['innosetup', '[Code]\n(* open\nstill *) begin', 'still *)', 'blockComment'],
  ['innosetup', '[Code]\nbegin\n[Run]\nFilename: "{app}\\x.exe"', 'Filename', 'propertyName'],
  ['txt2tags', 'My Title\nAuthor\n2024-01-01', '2024-01-01', 'meta'],
  ['txt2tags', 'My Title', 'My Title', 'heading'],
  ['txt2tags', '\nNo header\nhere', 'here', undefined],
  ['txt2tags', 'T\n\n\n== Section ==[sec-1]', '== Section ==', 'heading'],
  ['txt2tags', 'T\n\n\n== Section ==[sec-1]', '[sec-1]', 'labelName'],
  ['txt2tags', 'T\n\n\n+ Numbered +', '+ Numbered +', 'heading'],
  ['txt2tags', 'T\n\n\n%!target: html', '%!target: html', 'processingInstruction'],
  ['txt2tags', 'T\n\n\n% a comment', '% a comment', 'lineComment'],
  ['txt2tags', 'T\n\n\n%%%\nhidden text', 'hidden text', 'blockComment'],
  ['txt2tags', 'T\n\n\n```\ncode **not bold**', 'code **not bold**', 'monospace'],
  ['txt2tags', 'T\n\n\n```\ncode\n```\nnow **bold**', '**bold**', 'strong'],
  ['txt2tags', 'T\n\n\n``` one line', '``` one line', 'monospace'],
  ['txt2tags', 'T\n\n\n--------------------', '--------------------', 'contentSeparator'],
  ['txt2tags', 'T\n\n\n- item with //italic//', '-', 'list'],
  ['txt2tags', 'T\n\n\n- item with //italic//', '//italic//', 'emphasis'],
  ['txt2tags', 'T\n\n\n| a | b |', '|', 'separator'],
  ['txt2tags', 'T\n\n\nSee [the site https://example.org] or me@example.org', '[the site https://example.org]', 'link'],
  ['txt2tags', 'T\n\n\nSee [the site https://example.org] or me@example.org', 'me@example.org', 'url'],
  ['txt2tags', 'T\n\n\nUpdated %%mtime(%Y)', '%%mtime(%Y)', 'macroName'],
  ['txt2tags', 'T\n\n\n\tquoted text', '\tquoted text', 'quote'],
];

describe('hand-written modes', () => {
  it.each(CASES)('%s: in %j, %j is %s', async (id, sample, text, style) => {
    const lines = streamTokens(await parser(id), sample);
    expect(lines.at(-1)!.find(([t]) => t === text)?.[1]).toBe(style);
  });

  it('scans error lines only to their first 4,000 characters', async () => {
    const far = `${'x'.repeat(ERRORLIST_SCAN_LIMIT)} error`;
    expect(streamTokens(await parser('errorlist'), far)[0]).toEqual([]);
    const near = `${'x'.repeat(ERRORLIST_SCAN_LIMIT - 6)} error`;
    expect(streamTokens(await parser('errorlist'), near)[0]).toEqual([['error', 'logError']]);
  });
});

describe('odd input', () => {
  // Fragments of every mode's syntax in random order, from a fixed seed; a token that consumes
  // nothing would hang the editor, and the tokenizer throws on one.
  let seed = 11;
  const random = () => (seed = (seed * 1103515245 + 12345) & 0x7fffffff) / 0x7fffffff;
  const PIECES = [
    '"',
    "'",
    '\\',
    '\t',
    ' ',
    '[',
    ']',
    '{',
    '}',
    '=',
    ':',
    ';',
    '//',
    '%',
    '%%',
    '**',
    '$1',
    '#',
    'C',
    'x.c:1:2',
    '(1,2)',
    '```',
    '-',
    'a',
  ];
  const line = () => Array.from({ length: 30 }, () => PIECES[Math.floor(random() * PIECES.length)]).join('');

  it.each(['errorlist', 'fortran-fixed', 'mmixal', 'registry', 'innosetup', 'txt2tags'])(
    '%s always moves on',
    async (id) => {
      const mode = await parser(id);
      for (let i = 0; i < 200; i++) {
        const text = Array.from({ length: 4 }, line).join('\n');
        expect(() => streamTokens(mode, i % 2 ? `[Code]\n${text}` : text)).not.toThrow();
      }
    },
  );
});

describe('comment toggling of the hand-written modes', () => {
  const load = (id: string) => MODE_LANGUAGES.find((l) => l.id === id)!.load!();

  /** Toggles the lines from the first "|" to the second and gives the text before toggling back. */
  async function toggle(id: string, marked: string): Promise<{ once: string; twice: string }> {
    const from = marked.indexOf('|');
    const to = marked.indexOf('|', from + 1) - 1;
    const doc = marked.replace(/\|/g, '');
    let state = EditorState.create({
      doc,
      selection: EditorSelection.range(from, to),
      extensions: (await load(id))!,
    });
    ensureSyntaxTree(state, state.doc.length, 5000);
    toggleComment({ state, dispatch: (tr) => void (state = tr.state) });
    const once = state.doc.toString();
    ensureSyntaxTree(state, state.doc.length, 5000);
    toggleComment({ state, dispatch: (tr) => void (state = tr.state) });
    return { once, twice: state.doc.toString() };
  }

  it.each([
    ['fortran-fixed', '|      X = 1\n      Y = 2|', 'C      X = 1\nC      Y = 2'],
    ['mmixal', '|Main LDA $1,x\n     TRAP 0|', '% Main LDA $1,x\n%      TRAP 0'],
    ['txt2tags', 'T\n\n\n|Some text|', 'T\n\n\n% Some text'],
    ['innosetup', '[Setup]\n|AppName=x\n  AppVersion=1|', '[Setup]\n; AppName=x\n;   AppVersion=1'],
    [
      'innosetup',
      '[Setup]\nAppName=x\n[Code]\nbegin\n|  X := 1;\n  Y := 2;|\nend;',
      '[Setup]\nAppName=x\n[Code]\nbegin\n  // X := 1;\n  // Y := 2;\nend;',
    ],
  ])('%s: %j', async (id, marked, expected) => {
    const { once, twice } = await toggle(id, marked);
    expect(once).toBe(expected);
    expect(twice).toBe(marked.replace(/\|/g, ''));
  });

  it('uncomments a Fortran line whatever comment character it starts with', async () => {
    expect((await toggle('fortran-fixed', '|*     X\ncC    Y|')).once).toBe('     X\nC    Y');
  });
});
