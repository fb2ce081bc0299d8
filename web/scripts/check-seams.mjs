// Keeps the back end's seam typed: in the domains' records, interfaces and command tables
// (src/backend/domains/*.ts) and in the contract they are declared with (src/backend/contract.ts)
// no type may be `unknown`, `any`, `object` or the loose `JsonObject`, and every command names its
// reply type. The desktop caller, the in-memory back end and the C++ test all take these
// declarations as the truth, so a loose one lets them drift apart.
//
// The contract's generic machinery keeps `unknown` where it is the top type a helper matches
// against and no value crossing the seam is typed by it; each such line is marked by a
// `// seam-lint-allow: <why>` comment on it or on the line before. The comment is honoured only in
// the contract, only for `unknown`, only with its reason, and only where it covers a finding.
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

const ALLOW = /\/\/\s*seam-lint-allow:(.*)$/;
/** A reason says what the type is matched for: a few words at least. */
const MIN_REASON = 20;

/**
 * The findings in one source text, as "file:line: what". `machinery`: the text is the contract,
 * whose marked lines may keep `unknown`.
 */
export function findings(file, text, { machinery = false } = {}) {
  const source = ts.createSourceFile(file, text, ts.ScriptTarget.Latest, true, ts.ScriptKind.TS);
  const out = [];
  const lineOf = (node) => source.getLineAndCharacterOfPosition(node.getStart(source)).line;
  const sayAt = (line, what) => out.push(`${file}:${line + 1}: ${what}`);
  const say = (node, what) => sayAt(lineOf(node), what);
  // The allow comments, by line, and the lines whose `unknown` they cover.
  const allows = new Map();
  text.split('\n').forEach((line, i) => {
    const m = ALLOW.exec(line);
    if (!m) return;
    const reason = m[1].trim();
    if (!machinery) sayAt(i, 'an allow comment outside the contract: declare the record');
    else if (reason.length < MIN_REASON) sayAt(i, 'an allow comment without its reason');
    else allows.set(i, false);
  });
  const allowedAt = (line) => [line, line - 1].find((l) => allows.has(l));
  const visit = (node) => {
    const keyword = LOOSE_KEYWORDS.get(node.kind);
    const allowed = node.kind === ts.SyntaxKind.UnknownKeyword ? allowedAt(lineOf(node)) : undefined;
    if (allowed !== undefined) allows.set(allowed, true);
    else if (keyword) say(node, `${keyword} at the back end's seam: declare the record`);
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
  for (const [line, used] of allows) if (!used) sayAt(line, 'an allow comment that covers no `unknown`');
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
  // The contract: a reply typed `unknown`, and allow comments that must not pass.
  ['contract reply', 'export interface CommandSpec { readonly types?: { reply: unknown } }', 'contract'],
  [
    'allow in a domain',
    '// seam-lint-allow: the top type every spec of this table fits in.\nexport type A = { reply: unknown };',
  ],
  ['allow without reason', '// seam-lint-allow: top\nexport type Specs = Record<string, Arg<unknown>>;', 'contract'],
  [
    'allow on any',
    '// seam-lint-allow: the top type every argument spec fits in.\nexport type Specs = Record<string, Arg<any>>;',
    'contract',
  ],
  [
    'allow two lines up',
    '// seam-lint-allow: the top type every argument spec fits in.\n\nexport type Specs = Record<string, Arg<unknown>>;',
    'contract',
  ],
  ['stale allow', '// seam-lint-allow: the top type every argument spec fits in.\nexport type A = string;', 'contract'],
];
const CLEAN =
  "export const r = shape.record('R', { a: shape.string });\n" +
  'export type R = TypeOf<typeof r>;\n' +
  'export interface A { f(x: R): Promise<R | null>; }\n' +
  'export const t = { a: replying(r)({ x: arg.string }), b: command<null>()({}) };\n';

const CLEAN_CONTRACT =
  '// seam-lint-allow: the top type every argument spec fits in; each spec types its own value.\n' +
  'type ArgSpecs = Record<string, Arg<unknown>>;\n' +
  'export type ReplyOf<C> = C extends CommandSpec<ArgSpecs, infer R, unknown> ? R : never; ' +
  '// seam-lint-allow: matches any spec to take out its reply type.\n';

function selfTest() {
  const missed = PLANTED.filter(
    ([name, text, where]) => findings(`${name}.ts`, text, { machinery: where === 'contract' }).length === 0,
  ).map(([name]) => name);
  const clean = [...findings('clean.ts', CLEAN), ...findings('contract.ts', CLEAN_CONTRACT, { machinery: true })];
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
  const contract = fileURLToPath(new URL('../src/backend/contract.ts', import.meta.url));
  out.push(...findings('src/backend/contract.ts', readFileSync(contract, 'utf8'), { machinery: true }));
  for (const line of out) console.error(line);
  return out.length > 0 ? 1 : 0;
}

process.exit(process.argv.includes('--self-test') ? selfTest() : check());
