import { describe, expect, it } from 'vitest';
import { LanguageRegistry } from '../../src/services/languages/languages';
import { builtinLanguages } from '../../src/services/languages/builtin';
import { OWN_MODES } from '../../src/features/languagemodes/own-modes';
import { batchParser } from '../../src/features/languagemodes/modes/batch';
import { iniParser } from '../../src/features/languagemodes/modes/ini';
import { logParser } from '../../src/features/languagemodes/modes/log';
import { makefileParser } from '../../src/features/languagemodes/modes/makefile';
import { streamTokens } from '../support/stream-tokens';

const tokens = streamTokens;

const styleOf = (pairs: [string, string][], text: string) => pairs.find(([t]) => t === text)?.[1];

describe('detection of our own modes', () => {
  const registry = new LanguageRegistry();
  for (const definition of builtinLanguages()) registry.register(definition);
  for (const mode of OWN_MODES) registry.register(mode);
  it.each([
    ['GNUmakefile.in', '', 'makefile'],
    ['Makefile', '', 'makefile'],
    ['makefile.am', '', 'makefile'],
    ['rules.mk', '', 'makefile'],
    ['server.log.3', '', 'log'],
    ['server.log', '', 'log'],
    ['.npmrc', '', 'ini'],
    ['.EditorConfig', '', 'ini'],
    ['setup.ini', '', 'ini'],
    ['build.cmd', '', 'batch'],
    [null, '  @ECHO   Off', 'batch'],
    [null, 'echo off', 'batch'],
  ])('%s / %j is %s', (path, firstLine, id) => {
    expect(registry.detect(path, firstLine).id).toBe(id);
  });
});

describe('Batch highlighting', () => {
  it('marks @ as meta, echo as keyword and the rest of the line as free text', () => {
    const [line] = tokens(batchParser, '@echo off');
    expect(line).toEqual([
      ['@', 'meta'],
      ['echo', 'keyword'],
    ]);
  });
  it.each([
    ['echo "%1 here"', '%1', 'vlVariable'],
    ['rem a comment', 'rem a comment', 'lineComment'],
    [':: a comment', ':: a comment', 'lineComment'],
    [':loop', ':loop', 'labelName'],
    ['goto :eof', ':eof', 'labelName'],
    ['call :sub 1', ':sub', 'labelName'],
    ['if %ERRORLEVEL% neq 0 exit /b 1', '%ERRORLEVEL%', 'vlVariable'],
    ['if %ERRORLEVEL% neq 0 exit /b 1', 'neq', 'operatorKeyword'],
    ['if %ERRORLEVEL% neq 0 exit /b 1', '/b', 'atom'],
    ['for %%~nxi in (*) do echo %%~nxi', '%%~nxi', 'vlVariable'],
    ['dir > out.txt 2>&1', '2>&1', 'operator'],
    ['set /a count+=1', 'count', 'variableName.definition'],
    ['echo !delayed! ^& done', '^&', 'escape'],
    ['copy a b && del a', 'del', 'keyword'],
  ])('%s: %s is %s', (line, text, style) => {
    expect(styleOf(tokens(batchParser, line)[0]!, text)).toBe(style);
  });
  it('does not take a keyword glued to other letters', () => {
    expect(styleOf(tokens(batchParser, 'echoes')[0]!, 'echoes')).toBeUndefined();
    expect(styleOf(tokens(batchParser, 'remark')[0]!, 'remark')).toBeUndefined();
  });
});

describe('INI highlighting', () => {
  it.each([
    ['path: C:\\x', 'path', 'attributeName'],
    ['a:b=c', 'a:b', 'attributeName'],
    ['[section]', '[section]', 'heading'],
    ['; note', '; note', 'lineComment'],
    ['# note', '# note', 'lineComment'],
    ['REGEDIT4', 'REGEDIT4', 'meta'],
    ['"Value"=dword:0000001f', 'dword', 'typeName'],
    ['"Value"=dword:0000001f', '0000001f', 'number'],
    ['home = ${HOME}/x', '${HOME}', 'vlVariable'],
    ['enabled = Yes ; comment', 'Yes', 'bool'],
    ['enabled = Yes ; comment', '; comment', 'lineComment'],
    ['size = -1.5e3', '-1.5e3', 'number'],
    ['name = "quoted \\" value"', '"quoted \\" value"', 'string'],
  ])('%s: %s is %s', (line, text, style) => {
    expect(styleOf(tokens(iniParser, line)[0]!, text)).toBe(style);
  });
  it('continues a value on the next line after a backslash', () => {
    const lines = tokens(iniParser, 'key = one \\\n  two=2');
    expect(styleOf(lines[1]!, 'two')).toBeUndefined();
  });
});

describe('Log highlighting', () => {
  it('reads a date, a time with its fraction and a level as stamp and level', () => {
    const [line] = tokens(logParser, '2024-05-01 12:00:00,123 ERROR something failed');
    expect(line!.slice(0, 2)).toEqual([
      ['2024-05-01 12:00:00,123', 'logTime'],
      ['ERROR', 'logError'],
    ]);
  });
  it.each([
    ['x error y', 'error', undefined],
    ['x [error] y', 'error', 'logError'],
    ['x error: y', 'error', 'logError'],
    ['level=warn y', 'warn', 'logWarn'],
    ['x INFO y', 'INFO', 'logInfo'],
    ['x DBG y', 'DBG', 'logDebug'],
    ['x (trace) y', 'trace', 'logTrace'],
    ['10/Oct/2000:13:55:36 -0700 GET', '10/Oct/2000:13:55:36 -0700', 'logTime'],
    ['Dec  4 10:00:01 host', 'Dec  4 10:00:01', 'logTime'],
    ['at 12:30 ok', '12:30', 'logTime'],
    ['see https://example.org/a?b for', 'https://example.org/a?b', 'url'],
    ['java.lang.NullPointerException thrown', 'java.lang.NullPointerException', 'typeName'],
    ['took 0x1F and 3.5 s', '0x1F', 'number'],
    ['took 0x1F and 3.5 s', '3.5', 'number'],
    ['say "hi there" now', '"hi there"', 'string'],
  ])('%s: %s is %s', (line, text, style) => {
    expect(styleOf(tokens(logParser, line)[0]!, text)).toBe(style);
  });
});

describe('Makefile highlighting', () => {
  const text =
    'CC ?= gcc\nall: main.o\n\t@$(CC) -o $@ $^ # build\nifeq ($(OS),Windows)\nX := $(patsubst %.c,%.o,$(SRC))\ndefine BODY\n  echo "hi"\nendef\n# comment';
  const lines = tokens(makefileParser, text);
  it.each([
    [0, 'CC', 'variableName.definition'],
    [0, '?=', 'operator'],
    [1, 'all', 'labelName'],
    [1, ':', 'punctuation'],
    [2, '@', 'meta'],
    [2, '$(CC', 'vlVariable'],
    [2, '$@', 'vlVariable'],
    [2, '# build', 'lineComment'],
    [3, 'ifeq', 'keyword'],
    [4, '$(patsubst', 'variableName.function'],
    [5, 'define', 'keyword'],
    [5, 'BODY', 'variableName.definition'],
    [6, '"hi"', 'string'],
    [7, 'endef', 'keyword'],
    [8, '# comment', 'lineComment'],
  ])('line %i: %s is %s', (n, tokenText, style) => {
    expect(styleOf(lines[n]!, tokenText)).toBe(style);
  });
});
