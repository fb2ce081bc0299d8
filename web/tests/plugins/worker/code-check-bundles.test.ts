// The code check on real scripts: every script of the front end's own packages, read against the
// TypeScript parser's view of where `import` is an expression, and the same scripts broken.
import { readdirSync, readFileSync, realpathSync } from 'node:fs';
import { join } from 'node:path';
import ts from 'typescript';
import { describe, expect, it } from 'vitest';
import { scanPluginCode, UnsafeCodeError } from '../../../src/features/plugins/worker/code-check';

const NODE_MODULES = realpathSync(join(__dirname, '..', '..', '..', 'node_modules'));
const REWRITE = /__vlImport|\["import"\]/g;
const HAS_REWRITE = /__vlImport|\["import"\]/;

/**
 * Every script under `dir`; links are not followed (a package folder may link back up), and Vite's
 * own cache is left out: a Vite run beside the tests writes and removes folders there.
 */
function* scripts(dir: string): Generator<string> {
  for (const entry of readdirSync(dir, { withFileTypes: true })) {
    if (entry.name === '.vite') continue;
    const path = join(dir, entry.name);
    if (entry.isDirectory()) yield* scripts(path);
    else if (entry.isFile() && /\.[cm]?js$/.test(entry.name)) yield path;
  }
}

/** Where the parser sees `import` as an expression, with the rewrite it needs. */
function importExpressions(path: string, text: string): Map<number, string> | null {
  const file = ts.createSourceFile(path, text, ts.ScriptTarget.Latest, false, ts.ScriptKind.JS);
  const diagnostics = (file as unknown as { parseDiagnostics: unknown[] }).parseDiagnostics;
  if (diagnostics.length > 0) return null;
  const found = new Map<number, string>();
  const visit = (node: ts.Node): void => {
    if (ts.isCallExpression(node) && node.expression.kind === ts.SyntaxKind.ImportKeyword) {
      found.set(node.expression.getStart(file), '__vlImport');
    } else if (ts.isMetaProperty(node) && node.keywordToken === ts.SyntaxKind.ImportKeyword) {
      found.set(node.getStart(file), '__vlImport');
    } else if (
      (ts.isMethodDeclaration(node) || ts.isGetAccessor(node) || ts.isSetAccessor(node)) &&
      node.name.getText(file) === 'import'
    ) {
      found.set(node.name.getStart(file), '["import"]');
    }
    ts.forEachChild(node, visit);
  };
  visit(file);
  return found;
}

/** The rewrites in `code`, by their place in the original text. */
function rewritesIn(code: string): Map<number, string> {
  const found = new Map<number, string>();
  let shift = 0;
  for (const match of code.matchAll(REWRITE)) {
    found.set(match.index - shift, match[0]);
    shift += match[0].length - 'import'.length;
  }
  return found;
}

describe('the scripts of the front end’s packages', () => {
  it('come out byte for byte apart from the rewrites the parser agrees with', () => {
    let accepted = 0;
    let checkedByParser = 0;
    for (const path of scripts(NODE_MODULES)) {
      const text = readFileSync(path, 'utf8');
      let result;
      try {
        result = scanPluginCode(text);
      } catch (error) {
        expect(error, path).toBeInstanceOf(UnsafeCodeError);
        continue;
      }
      accepted++;
      if (HAS_REWRITE.test(text)) continue; // text that already holds a rewrite cannot be told apart
      const rewrites = rewritesIn(result.code);
      expect(rewrites.size, path).toBe(result.rewritten);
      expect(result.code.replace(REWRITE, 'import'), path).toBe(text);
      // Static imports ("import x", "import {", "import *", "import '") are the only other uses.
      if (!/\bimport\s*[^\s\w$\\{*'"]/.test(text)) {
        expect(rewrites.size, path).toBe(0);
        continue;
      }
      const expected = importExpressions(path, text);
      if (expected === null) continue;
      checkedByParser++;
      expect(rewrites, path).toEqual(expected);
    }
    // The check is meant for bundles like these: nearly all of them must pass.
    expect(accepted).toBeGreaterThan(1000);
    expect(checkedByParser).toBeGreaterThan(100);
  }, 300_000);
});

describe('broken scripts', () => {
  // Cuts and damaged copies of a real script: each is either rewritten or refused with a
  // position inside the text, never failing in another way.
  const source = readFileSync(join(NODE_MODULES, '@codemirror', 'state', 'dist', 'index.js'), 'utf8').slice(0, 60_000);
  const lineCount = source.split(/\r\n|[\n\r\u2028\u2029]/).length;
  let seed = 7;
  const random = (n: number): number => {
    seed = (Math.imul(seed, 1103515245) + 12345) >>> 0;
    return (seed >>> 8) % n;
  };
  const damage = [
    '/',
    '`',
    '"',
    "'",
    '{',
    '}',
    '(',
    ')',
    '\\',
    '${',
    '*/',
    '/*',
    '\n',
    '\u2028',
    '\ud800',
    '#',
    '<!--',
    '-->',
  ];

  it('end in the rewritten text or an UnsafeCodeError', () => {
    const outcomes = { accepted: 0, refused: 0 };
    for (let round = 0; round < 600; round++) {
      const at = random(source.length);
      const broken =
        round % 3 === 0
          ? source.slice(0, at)
          : source.slice(0, at) + damage[random(damage.length)]! + source.slice(at + (round % 3 === 1 ? 0 : 1));
      try {
        scanPluginCode(broken);
        outcomes.accepted++;
      } catch (error) {
        expect(error).toBeInstanceOf(UnsafeCodeError);
        const { line, column } = error as UnsafeCodeError;
        expect(line).toBeGreaterThanOrEqual(1);
        expect(line).toBeLessThanOrEqual(lineCount + 1);
        expect(column).toBeGreaterThanOrEqual(1);
        outcomes.refused++;
      }
    }
    expect(outcomes.accepted).toBeGreaterThan(0);
    expect(outcomes.refused).toBeGreaterThan(0);
  });

  it('take deep nesting without recursion', () => {
    const text = `x = ${'('.repeat(200_000)}import('a')${')'.repeat(200_000)}`;
    expect(scanPluginCode(text).rewritten).toBe(1);
  });

  it.each([
    ['a long run of one bracket', '{'.repeat(300_000), 'unclosed "{" (line 1, column 300000)'],
    ['one huge comment', `x/*${'*'.repeat(1_000_000)}`, 'unterminated comment (line 1, column 2)'],
    [
      'many lines',
      'a\n'.repeat(300_000) + '/x/',
      'cannot tell whether "/" after "a" and a line break divides (line 300001, column 1)',
    ],
  ])('refuse %s at the right place', (_name, text, message) => {
    expect(() => scanPluginCode(text)).toThrow(message);
  });
});
