// The Log Analyzer's model and registration on a real App with the in-memory backend.
import { describe, expect, it, vi } from 'vitest';
import type { LogReport } from '../../src/base/loganalyze/aggregate';
import { BackendError, cancelled } from '../../src/backend/errors';
import type { LogFilterProgress, ProgressOptions } from '../../src/backend/types';
import type { MemoryBackend } from '../../src/backend/memory/memory-backend';
import type { App } from '../../src/services/app';
import { extensionRegistry } from '../../src/services/extensions/registry';
import { builtinLanguages } from '../../src/services/languages/builtin';
import { registerLanguageChoice } from '../../src/features/languagechoice/register';
import { OWN_MODES } from '../../src/features/languagemodes/own-modes';
import { registerLogAnalyzer } from '../../src/features/loganalyzer/register';
import { SuggestBars } from '../../src/features/loganalyzer/suggest-bar';
import { displayText, LogAnalyzerModel, queryWithTerm } from '../../src/features/loganalyzer/model';
import { isLogDocument, SETTING_DEFAULTS } from '../../src/features/loganalyzer/documents';
import { makeMemoryApp } from '../support/frame-app';

const line = (ip: string, status: number, path = '/api/x') =>
  `${ip} - - [15/Jan/2024:10:00:00 +0000] "GET ${path} HTTP/1.1" ${status} 10 "-" "curl/8.0"`;
const LOG = [line('10.0.0.1', 200), line('10.0.0.2', 500), line('10.0.0.3', 404, '/b'), line('10.0.0.1', 500)].join(
  '\n',
);

async function setup(files: Record<string, string> = {}) {
  const app = await makeMemoryApp({ files });
  app.context.set('hasDocument', () => app.docs.active() !== null);
  for (const d of [...builtinLanguages(), ...OWN_MODES]) app.languages.register(d);
  registerLanguageChoice(app);
  app.i18n.addBundle('loganalyzer', { en: (await import('../../src/features/loganalyzer/locales/en.json')).default });
  app.settings.registerDefaults(SETTING_DEFAULTS);
  const model = new LogAnalyzerModel(app);
  const backend = app.backend as MemoryBackend;
  const calls = (method: string) => backend.calls.filter((c) => c.method === method);
  const notices = () => app.notifications.items.get().map((n) => `${n.kind}: ${n.message}`);
  return { app, model, backend, calls, notices };
}

interface Pending {
  source: unknown;
  options: Record<string, unknown>;
  opts: ProgressOptions<LogFilterProgress>;
  resolve(report: unknown): void;
  reject(error: unknown): void;
}

/** Analyses that answer only when the test says so, whatever the abort signal does. */
function heldAnalyses(app: App): Pending[] {
  const pending: Pending[] = [];
  app.backend.logAnalyze = (source, options, opts = {}) =>
    new Promise((resolve, reject) => pending.push({ source, options, opts, resolve, reject }));
  return pending;
}

const report = (format: string, extra: Partial<LogReport> = {}) =>
  ({ format, requests: 1, ips: [], levels: [], ...extra }) as unknown as LogReport;

describe('LogAnalyzerModel analysis', () => {
  it.each([
    ['unset', undefined, 20],
    ['0', 0, 20],
    ['0.4', 0.4, 1],
    ['1.6', 1.6, 2],
    ['5000', 5000, 1000],
    ['-3', -3, 1],
  ])('sends topN for a setting of %s', async (_name, setting, sent) => {
    const { app, model, calls } = await setup();
    if (setting === undefined) app.settings.set('logAnalyzer.topN', null);
    else app.settings.set('logAnalyzer.topN', setting);
    const doc = app.docs.newDocument('main', LOG);
    expect(await model.analyze(doc)).toBe(true);
    const [source, options] = calls('logAnalyze').at(-1)!.args as [unknown, Record<string, unknown>];
    expect(source).toEqual({ text: LOG });
    expect(options).toEqual({
      format: 'auto',
      topN: sent,
      pathWithQuery: false,
      slowest: 20,
      defaultYear: new Date().getFullYear(),
    });
    expect(model.state.get()).toMatchObject({ status: 'done', docId: doc.id, source: 'text', error: null });
    expect(model.state.get().report?.requests).toBe(4);
  });

  it('reads a document of the paged viewer from its file', async () => {
    const { app, model, calls } = await setup({ '/logs/big.log': LOG });
    const doc = app.docs.createDocument({ path: '/logs/big.log', largeFile: { mode: 'paged', size: 1 } });
    app.docs.add(doc);
    expect(await model.analyze(doc)).toBe(true);
    expect(calls('logAnalyze').at(-1)!.args[0]).toEqual({ path: '/logs/big.log' });
    expect(model.state.get().source).toBe('path');
    const untitled = app.docs.createDocument({ largeFile: { mode: 'paged', size: 1 } });
    expect(await model.analyze(untitled)).toBe(false);
  });

  it('drops the results and progress of a superseded analysis', async () => {
    const { app, model } = await setup();
    const pending = heldAnalyses(app);
    const a = app.docs.newDocument('main', 'a');
    const b = app.docs.newDocument('main', 'b');
    const first = model.analyze(a);
    const second = model.analyze(b);
    expect(pending[0]!.opts.signal?.aborted).toBe(true);
    pending[1]!.resolve(report('json'));
    expect(await second).toBe(true);
    pending[0]!.opts.onProgress?.({ bytes: 5, total: 10, lines: 1 });
    pending[0]!.resolve(report('syslog'));
    expect(await first).toBe(false);
    expect(model.state.get()).toMatchObject({ docId: b.id, status: 'done', progress: null });
    expect(model.state.get().report?.format).toBe('json');
  });

  it('keeps the old report while the same document runs again and after a cancel', async () => {
    const { app, model } = await setup();
    const pending = heldAnalyses(app);
    const doc = app.docs.newDocument('main', 'x');
    const done = model.analyze(doc, { kind: 'builtin', format: 'json' });
    pending[0]!.resolve(report('json'));
    await done;
    const again = model.analyze(doc);
    expect(pending[1]!.options.format).toBe('json');
    pending[1]!.opts.onProgress?.({ bytes: 30, total: 40, lines: 2 });
    expect(model.state.get()).toMatchObject({ status: 'running', progress: { bytes: 30, total: 40 } });
    expect(model.state.get().report?.format).toBe('json');
    expect(model.running).toBe(true);
    model.cancel();
    expect(pending[1]!.opts.signal?.aborted).toBe(true);
    pending[1]!.reject(cancelled('log analysis cancelled'));
    expect(await again).toBe(false);
    expect(model.state.get()).toMatchObject({ status: 'cancelled', error: null, progress: null });
    expect(model.state.get().report?.format).toBe('json');
    // Another document starts without the report.
    void model.analyze(app.docs.newDocument('main', 'y'));
    expect(model.state.get().report).toBeNull();
    expect(model.state.get().choice).toEqual({ kind: 'auto' });
  });

  it('shows a failure as text and drops the report; a back-end cancel is no error', async () => {
    const { app, model } = await setup();
    const pending = heldAnalyses(app);
    const doc = app.docs.newDocument('main', 'x');
    const failed = model.analyze(doc);
    pending[0]!.reject(new BackendError('notFound', 'No such file', '/gone.log'));
    await failed;
    expect(model.state.get()).toMatchObject({
      status: 'error',
      error: 'The file cannot be found: /gone.log',
      report: null,
    });
    const stopped = model.analyze(doc);
    pending[1]!.reject(cancelled('log analysis cancelled'));
    await stopped;
    expect(model.state.get()).toMatchObject({ status: 'cancelled', error: null });
  });

  it('returns to idle when the analyzed document closes', async () => {
    const { app, model } = await setup();
    const doc = app.docs.newDocument('main', LOG);
    await model.analyze(doc);
    await model.runFilter('status=500');
    model.selectedLine.set(2);
    app.docs.removeDoc(doc);
    expect(model.state.get()).toMatchObject({ docId: null, docTitle: '', source: null, status: 'idle', report: null });
    expect(model.filter.get()).toMatchObject({ query: '', status: 'idle', rows: [] });
    expect(model.selectedLine.get()).toBeNull();
  });

  it('jumps to a line of the analyzed document', async () => {
    const { app, model } = await setup();
    const doc = app.docs.newDocument('main', LOG);
    await model.analyze(doc);
    app.docs.newDocument('main', 'other');
    model.jumpTo(2);
    expect(app.docs.active()).toBe(doc);
    const second = doc.state.doc.line(2);
    expect(doc.state.selection.main).toMatchObject({ from: second.from, to: second.to });
    model.jumpTo(99);
    expect(model.selectedLine.get()).toBe(99);
    expect(doc.state.selection.main).toMatchObject({ from: second.from, to: second.to });
  });

  it('needs a document to analyze', async () => {
    const { model, notices } = await setup();
    expect(await model.analyze(null)).toBe(false);
    expect(notices()).toEqual(['info: Open a log file to analyze it.']);
  });
});

describe('LogAnalyzerModel filter', () => {
  it('filters the text as it was analyzed, with the detected format', async () => {
    const { app, model, calls } = await setup();
    const doc = app.docs.newDocument('main', LOG);
    await model.analyze(doc);
    doc.dispatch({ changes: { from: 0, to: doc.state.doc.length, insert: line('9.9.9.9', 500) } });
    await model.runFilter('  status=500  ');
    const [source, options] = calls('logFilter').at(-1)!.args as [unknown, Record<string, unknown>];
    expect(source).toEqual({ text: LOG });
    expect(options).toEqual({
      format: 'combined',
      query: 'status=500',
      defaultYear: new Date().getFullYear(),
      limit: 100000,
    });
    const filter = model.filter.get();
    expect(filter).toMatchObject({ query: 'status=500', status: 'done', error: null });
    expect(filter.rows.map((r) => [r.line, r.ip])).toEqual([
      [2, '10.0.0.2'],
      [4, '10.0.0.1'],
    ]);
    expect(filter.summary).toMatchObject({ matched: 2, lines: 4 });
    await model.runFilter('   ');
    expect(model.filter.get()).toMatchObject({ query: '', status: 'idle', rows: [], summary: null });
  });

  it('sends no query that the page refuses', async () => {
    const { app, model, calls } = await setup();
    await model.analyze(app.docs.newDocument('main', LOG));
    await model.runFilter('status=abc');
    expect(model.filter.get()).toMatchObject({ status: 'error', error: 'Not a number: status=abc' });
    expect(calls('logFilter')).toEqual([]);
  });

  it.each([
    [
      'replaces the term on the same field and operator',
      'status=500 path~/api',
      'status',
      '404',
      'path~/api status=404',
    ],
    ['quotes a value with a blank', 'status=500', 'path', '/a b', 'status=500 path="/a b"'],
    ['escapes quotes and backslashes inside the quotes', '', 'ua', 'say "hi" \\o', 'ua="say \\"hi\\" \\\\o"'],
    ['quotes an empty value', '', 'ip', '', 'ip=""'],
    ['keeps another operator on the field', 'status>=500', 'status', '404', 'status>=500 status=404'],
    ['matches the field by any of its names', 'code=500 -status=502', 'status', '404', 'status=404'],
    ['starts over on a query that does not tokenize', 'path="/a', 'status', '404', 'status=404'],
  ])('addTerm %s', (_name, query, field, value, expected) => {
    expect(queryWithTerm(query, field, value)).toBe(expected);
  });

  it('addTerm runs the filter with the new query', async () => {
    const { app, model } = await setup();
    await model.analyze(app.docs.newDocument('main', LOG));
    await model.runFilter('status=500 path~/api');
    await model.addTerm('status', '404', '=');
    expect(model.filter.get()).toMatchObject({ query: 'path~/api status=404', status: 'done' });
    expect(model.filter.get().summary?.matched).toBe(0);
  });

  it('copies matching lines to a new log tab, an empty one when nothing matches', async () => {
    const { app, model, calls } = await setup();
    await model.analyze(app.docs.newDocument('main', LOG));
    await model.runFilter('status=500');
    expect(await model.filterToNewTab()).toBe(true);
    let doc = app.docs.active()!;
    expect(doc.text).toBe(`${line('10.0.0.2', 500)}\n${line('10.0.0.1', 500)}\n`);
    expect(doc.meta.languageId).toBe('log');
    expect(calls('logFilter').at(-1)!.args[1]).toMatchObject({ limit: 1000000, withText: true, query: 'status=500' });
    await model.runFilter('status=302');
    expect(await model.filterToNewTab()).toBe(true);
    doc = app.docs.active()!;
    expect(doc.text).toBe('');
    expect(doc.meta.languageId).toBe('log');
  });

  it('warns when the new tab got only part of the matches', async () => {
    const { app, model, notices } = await setup();
    await model.analyze(app.docs.newDocument('main', LOG));
    app.backend.logFilter = async (_source, _options, onRows) => {
      onRows([{ line: 1, text: 'a' }, { line: 2 }]);
      return { matched: 5, returned: 2, truncated: true, lines: 9 };
    };
    expect(await model.filterToNewTab()).toBe(true);
    expect(app.docs.active()!.text).toBe('a\n\n');
    expect(notices()).toContain('warning: Only the first 2 of 5 matching lines were copied.');
  });

  it('keeps saved custom formats unique by name and checks patterns', async () => {
    const { app, model } = await setup();
    model.saveCustomFormat('a', '(?<ip>\\S+)');
    model.saveCustomFormat('b', '(?<msg>.*)');
    model.saveCustomFormat('a', '(?P<status>\\d+)');
    expect(app.settings.get('logAnalyzer.customFormats')).toEqual([
      { name: 'b', pattern: '(?<msg>.*)' },
      { name: 'a', pattern: '(?P<status>\\d+)' },
    ]);
    expect(model.patternProblem('(?P<status>\\d+) x')).toBeNull();
    expect(model.patternProblem('  ')).toBe('the custom format has no pattern');
    expect(model.patternProblem('(\\d+)')).toBe('the custom format has no named groups');
    expect(model.patternProblem('(?<a>[')).toMatch(/Invalid regular expression/);
  });
});

describe('display texts', () => {
  const t = (key: string, values?: Record<string, unknown>) => `${key} ${JSON.stringify(values ?? {})}`;
  it.each([
    [new BackendError('invalidInput', 'badNumber: status=abc'), 'loganalyzer:query.badNumber {"token":"status=abc"}'],
    [new BackendError('invalidInput', 'unclosedQuote: "a\nb'), 'loganalyzer:query.unclosedQuote {"token":"\\"a\\nb"}'],
    [new BackendError('invalidInput', 'emptyValue: ip='), 'loganalyzer:query.emptyValue {"token":"ip="}'],
    [
      new BackendError('invalidInput', 'the custom format has no pattern'),
      'loganalyzer:error.invalid {"message":"the custom format has no pattern"}',
    ],
    [new BackendError('invalidInput', 'badThing: x'), 'loganalyzer:error.invalid {"message":"badThing: x"}'],
    [new BackendError('notFound', 'No such file', '/a.log'), 'loganalyzer:error.notFound {"path":"/a.log"}'],
    [new BackendError('io', 'disk on fire', '/a.log'), 'disk on fire'],
    [{ code: 'internal', message: 'log worker panicked' }, 'log worker panicked'],
  ])('%s', (error, expected) => {
    expect(displayText(error, t)).toBe(expected);
  });

  it('gives the query check texts in English', async () => {
    const { model } = await setup();
    expect(
      ['"a', 'status=abc', 'status~2', 'time>=x', 'dur>abc', 'bot=maybe', 'ip=,,'].map((q) => model.queryProblem(q)),
    ).toEqual([
      'A quote is not closed: "a',
      'Not a number: status=abc',
      'This operator cannot be used with this field: status~2',
      'Not a date or time (use 2026-10-07 or 2026-10-07T18:30): time>=x',
      'Not a duration (use 500ms, 1.5s…): dur>abc',
      'Use true or false: bot=maybe',
      'A value is missing: ip=,,',
    ]);
    expect(model.queryProblem('status=5xx OR "disk full"')).toBeNull();
  });
});

describe('log documents', () => {
  it.each([
    ['text', 'notes.txt', false],
    ['log', null, true],
    ['log', 'x.txt', true],
    ['text', 'app.log', true],
    ['text', 'APP.LOG', true],
    ['text', 'app.log.1', true],
    ['text', 'app.log.12', true],
    ['text', 'app.log.gz', false],
    ['text', 'app.logs', false],
    ['text', 'access_log', true],
    ['text', 'error.log.txt', true],
    ['text', 'nginx-access-log.txt', true],
    ['text', 'site.access.log2', true],
    ['text', 'accesslog', true],
    ['text', 'preaccess.txt', false],
    ['text', 'xaccess_log', false],
    ['text', 'error-logger.txt', true],
    ['text', null, false],
  ])('language %s, name %s: %s', (language, name, expected) => {
    expect(isLogDocument(language, name)).toBe(expected);
  });
});

describe('Log Analyzer extension', () => {
  async function registered(files: Record<string, string> = {}) {
    const { app, notices } = await setup(files);
    registerLogAnalyzer(app);
    await extensionRegistry(app).sync();
    return { app, notices };
  }

  it('registers its commands while active and removes them when turned off', async () => {
    const { app } = await registered();
    const ids = [
      'logAnalyzer.analyze',
      'logAnalyzer.togglePanel',
      'logAnalyzer.cancel',
      'logAnalyzer.exportMarkdown',
      'logAnalyzer.exportCsv',
      'logAnalyzer.copyIps',
      'logAnalyzer.filterToNewTab',
    ];
    expect(ids.filter((id) => app.commands.has(id))).toEqual(ids);
    const doc = app.docs.newDocument('main', LOG);
    await app.commands.execute('logAnalyzer.analyze');
    expect(app.panels.isOpen('logAnalyzer.panel')).toBe(true);
    expect(doc.data.get('loganalyzer.suggestClosed')).toBe(true);
    expect(app.context.get('logAnalyzerHasReport')).toBe(true);
    expect(app.context.get('logAnalyzerRunning')).toBe(false);
    extensionRegistry(app).setEnabled('vl.loganalyzer', false);
    await extensionRegistry(app).sync();
    expect(ids.filter((id) => app.commands.has(id))).toEqual([]);
    expect(app.panels.get('logAnalyzer.panel')).toBeUndefined();
    for (const key of ['logAnalyzerLogDoc', 'logAnalyzerHasReport', 'logAnalyzerRunning']) {
      expect(app.context.get(key)).toBe(false);
    }
  });

  it('offers a paged log for 12 s, analyzes its file or stops suggesting', async () => {
    const { app, notices } = await registered({ '/logs/big.log': LOG });
    const paged = (path: string) => {
      const doc = app.docs.createDocument({ path, largeFile: { mode: 'paged', size: 1 } });
      app.docs.add(doc);
      return doc;
    };
    const doc = paged('/logs/big.log');
    paged('/logs/notes.txt');
    const offers = () => app.notifications.items.get().filter((n) => n.message.endsWith('looks like a log file.'));
    expect(offers()).toHaveLength(1);
    const [offer] = offers();
    expect(offer).toMatchObject({ kind: 'info', message: 'big.log looks like a log file.', timeout: 12000 });
    expect(offer!.actions!.map((a) => a.label)).toEqual(['Analyze log', "Don't suggest again"]);
    offer!.actions![0]!.run();
    // The analyzer's code arrives on this first use.
    await vi.waitFor(() => expect(app.panels.isOpen('logAnalyzer.panel')).toBe(true), { timeout: 10_000 });
    expect(doc.data.get('loganalyzer.suggestClosed')).toBe(true);
    expect((app.backend as MemoryBackend).calls.find((c) => c.method === 'logAnalyze')?.args[0]).toEqual({
      path: '/logs/big.log',
    });
    paged('/logs/second.log');
    offers().at(-1)!.actions![1]!.run();
    expect(app.settings.get('logAnalyzer.suggest')).toBe(false);
    paged('/logs/third.log');
    expect(offers()).toHaveLength(0);
    expect(notices().filter((n) => n.startsWith('error'))).toEqual([]);
  });

  it('shows the editor bar on log documents until it is closed or turned off', async () => {
    const { app } = await setup();
    const bars = new SuggestBars(app, () => undefined);
    const log = app.docs.createDocument({ path: '/a/access_log' });
    const text = app.docs.createDocument({ path: '/a/notes.txt' });
    const paged = app.docs.createDocument({ path: '/a/b.log', largeFile: { mode: 'paged', size: 1 } });
    expect([log, text, paged].map((d) => bars.shown(d))).toEqual([true, false, false]);
    app.docs.setLanguage(text, 'log');
    expect(bars.shown(text)).toBe(true);
    text.data.set('loganalyzer.suggestClosed', true);
    expect(bars.shown(text)).toBe(false);
    app.settings.set('logAnalyzer.suggest', false);
    expect(bars.shown(log)).toBe(false);
  });
});
