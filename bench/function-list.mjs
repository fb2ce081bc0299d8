#!/usr/bin/env node
// Function list on a 1 MB C++ file and a 1 MB Python file, in headless Chromium: the syntax-tree
// analysis (parser and walk in slices) and the rule-set analysis in the worker, against
// `ctags -x` (universal-ctags) on the same files, interleaved run by run.
// Run from the repository root after `npm ci` in web/.
import { spawnSync } from 'node:child_process';
import { mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { cpus, loadavg, tmpdir } from 'node:os';
import { join } from 'node:path';
import { openEntryPage, web } from './lib/browser.mjs';
import { stats } from './lib/timing.mjs';

const RUNS = Number(process.env.RUNS ?? 5);
const SIZE = 1_000_000;
const out = mkdtempSync(join(tmpdir(), 'vl-bench-funclist-'));

function build(size, piece) {
  const parts = [];
  let length = 0;
  for (let i = 0; length < size; i++) {
    const p = piece(i);
    parts.push(p);
    length += p.length;
  }
  return parts.join('');
}

const cppText = build(SIZE, (i) =>
  i % 4 === 0
    ? `namespace n${i} {\nclass Widget${i} : public Base {\npublic:\n  Widget${i}(int a) : a_(a) {}\n  int value() const { return a_; }\n  void draw(Canvas& c) override {\n    if (a_ > 0) { c.line(0, 0, a_, a_); }\n  }\nprivate:\n  int a_;\n};\n}\n`
    : `// helper ${i}\nstatic int helper${i}(int x, const char* s) {\n  for (int k = 0; k < x; ++k) { if (s[k] == '{') return k; }\n  return -1;\n}\nvoid Widget::step${i}() { /* { */ run("}"); }\n`,
);
const pyText = build(SIZE, (i) =>
  i % 3 === 0
    ? `class Model${i}(Base):\n    """A model.\n    def not_this(): pass\n    """\n\n    def __init__(self, a):\n        self.a = a\n\n    async def load(self, path):\n        return open(path).read()\n\n`
    : `def helper_${i}(x, y=2):\n    # def commented(): pass\n    return [v * y for v in range(x)]\n\n\n`,
);

writeFileSync(join(out, 'entry.ts'), `import { syntaxAnalysis, ruleSetAnalysis } from '${join(web, 'src/features/functionlist/bench-entry.ts')}';
Object.assign(globalThis, { syntaxAnalysis, ruleSetAnalysis });
document.body.dataset.ready = 'true';
`);
const inputs = { 'big.cpp': cppText, 'big.py': pyText };
const { page, close, dist } = await openEntryPage(out, inputs);

function ctags(file, language) {
  const start = process.hrtime.bigint();
  const result = spawnSync('ctags', ['-x', `--language-force=${language}`, file], { stdio: ['ignore', 'pipe', 'pipe'], maxBuffer: 1 << 28 });
  const ms = Number(process.hrtime.bigint() - start) / 1e6;
  if (result.error) throw result.error;
  if (result.status !== 0) throw new Error(`ctags exited with ${result.status}: ${result.stderr}`);
  return { ms, symbols: result.stdout.toString().split('\n').filter(Boolean).length };
}

const analyse = (fn, name, language) =>
  page.evaluate(([fn, name, language]) => globalThis[fn](globalThis.inputs[name], language), [fn, name, language]);

console.log(`function list: C++ ${(cppText.length / 1e6).toFixed(2)} M characters, Python ${(pyText.length / 1e6).toFixed(2)} M characters; nproc ${cpus().length}, load average ${loadavg().map((x) => x.toFixed(1)).join(' ')}`);
console.log('| file | engine | ours min / median | ctags -x min / median | ratio min / median | longest main-thread slice | symbols ours / ctags |');
console.log('|---|---|---|---|---|---|---|');
for (const [name, language, ctagsLanguage] of [['big.cpp', 'cpp', 'C++'], ['big.py', 'python', 'Python']]) {
  for (const [engine, fn] of [['syntax tree', 'syntaxAnalysis'], ['rule set in worker', 'ruleSetAnalysis']]) {
    const ours = [];
    const theirs = [];
    let longest = 0;
    let counts = [0, 0];
    let last = null;
    await analyse(fn, name, language); // warm-up: compiled patterns and the worker
    for (let run = 0; run < RUNS; run++) {
      const o = await analyse(fn, name, language);
      const r = ctags(join(dist, name), ctagsLanguage);
      ours.push(o.ms);
      theirs.push(r.ms);
      longest = Math.max(longest, o.longest);
      counts = [o.symbols, r.symbols];
      last = o;
    }
    const o = stats(ours);
    const r = stats(theirs);
    const slice = engine === 'syntax tree' ? `${longest.toFixed(1)} ms (parse ${last.parseLongest.toFixed(1)}, walk ${last.walkLongest.toFixed(1)}; parse ${last.parsed.toFixed(0)} ms)` : 'none (worker)';
    console.log(`| ${name} | ${engine} | ${o.min.toFixed(1)} / ${o.median.toFixed(1)} ms | ${r.min.toFixed(1)} / ${r.median.toFixed(1)} ms | ${(o.min / r.min).toFixed(2)} / ${(o.median / r.median).toFixed(2)} | ${slice} | ${counts[0]} / ${counts[1]} |`);
  }
}
await close();
rmSync(out, { recursive: true, force: true });
