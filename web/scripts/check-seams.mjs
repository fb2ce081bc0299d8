// Keeps the back end's seam typed: in the domains' records, interfaces and command tables
// (src/backend/domains/*.ts) no type may be `unknown`, `any`, `object` or the loose `JsonObject`,
// and every command names its reply type. The desktop caller, the in-memory back end and the
// C++ test all take these declarations as the truth, so a loose one lets them drift apart.
//
// Usage: node scripts/check-seams.mjs              checks the domains
//        node scripts/check-seams.mjs --self-test  checks that planted loose types are caught
// Prints each finding as file:line and exits 1 when there is one.
import { readdirSync, readFileSync } from 'node:fs';
import { fileURLToPath } from 'node:url';
import ts from 'typescript';

const LOOSE_KEYWORDS = new Map([
  [ts.SyntaxKind.UnknownKeyword, '`unknown`'],
  [ts.SyntaxKind.AnyKeyword, '`any`'],
  [ts.SyntaxKind.ObjectKeyword, '`object`'],
]);
const LOOSE_NAMES = new Set(['JsonObject', 'Object', 'Function']);

/** The findings in one source text, as "file:line: what". */
export function findings(file, text) {
  const source = ts.createSourceFile(file, text, ts.ScriptTarget.Latest, true, ts.ScriptKind.TS);
  const out = [];
  const say = (node, what) => {
    const { line } = source.getLineAndCharacterOfPosition(node.getStart(source));
    out.push(`${file}:${line + 1}: ${what}`);
  };
  const visit = (node) => {
    const keyword = LOOSE_KEYWORDS.get(node.kind);
    if (keyword) say(node, `${keyword} at the back end's seam: declare the record`);
    if (ts.isTypeReferenceNode(node) && ts.isIdentifier(node.typeName) && LOOSE_NAMES.has(node.typeName.text))
      say(node, `\`${node.typeName.text}\` at the back end's seam: declare the record`);
    if (ts.isImportSpecifier(node) && LOOSE_NAMES.has(node.name.text)) say(node, `imports \`${node.name.text}\``);
    // `command()(...)` without a reply type answers `unknown`.
    if (
      ts.isCallExpression(node) &&
      ts.isIdentifier(node.expression) &&
      node.expression.text === 'command' &&
      (node.typeArguments ?? []).length === 0
    )
      say(node, 'a command without its reply type');
    ts.forEachChild(node, visit);
  };
  visit(source);
  return out;
}

const PLANTED = [
  ['promise', 'export interface A { f(): Promise<unknown>; }'],
  ['reply', 'export const t = { a: command<unknown>()({}) };'],
  ['event', 'export const t = { a: command<null, unknown>()({}) };'],
  ['untyped', 'export const t = { a: command()({}) };'],
  ['any', 'export interface A { f(x: any): Promise<null>; }'],
  ['object', 'export type A = { options: object };'],
  ['json', "import type { JsonObject } from './common';\nexport interface A { f(x: JsonObject): void; }"],
  ['index', 'export interface A { size: number; [key: string]: unknown }'],
  ['record', 'export type A = Record<string, unknown>;'],
];
const CLEAN =
  "export const r = shape.record('R', { a: shape.string });\n" +
  'export type R = TypeOf<typeof r>;\n' +
  'export interface A { f(x: R): Promise<R | null>; }\n' +
  'export const t = { a: replying(r)({ x: arg.string }), b: command<null>()({}) };\n';

function selfTest() {
  const missed = PLANTED.filter(([name, text]) => findings(`${name}.ts`, text).length === 0).map(([name]) => name);
  const clean = findings('clean.ts', CLEAN);
  if (missed.length > 0 || clean.length > 0) {
    for (const name of missed) console.error(`check-seams self-test: the planted "${name}" case was not caught`);
    for (const line of clean) console.error(`check-seams self-test: a clean declaration was refused: ${line}`);
    return 1;
  }
  return 0;
}

function check() {
  const folder = fileURLToPath(new URL('../src/backend/domains/', import.meta.url));
  const out = [];
  for (const name of readdirSync(folder).sort()) {
    if (!name.endsWith('.ts')) continue;
    out.push(...findings(`src/backend/domains/${name}`, readFileSync(folder + name, 'utf8')));
  }
  for (const line of out) console.error(line);
  return out.length > 0 ? 1 : 0;
}

process.exit(process.argv.includes('--self-test') ? selfTest() : check());
