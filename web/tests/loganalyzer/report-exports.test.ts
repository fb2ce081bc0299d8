import { describe, expect, it } from 'vitest';
import { csvReport, markdownReport } from '../../src/features/loganalyzer/report/exports';
import { accessLog, analyze, englishTexts } from './report-texts';

const t = englishTexts();

// Two paths whose keys need escaping: a "|" for Markdown, a comma for CSV.
const access = analyze(
  accessLog([
    { path: '/a|b', status: 200 },
    { path: '/a|b', status: 404 },
    { path: '/x,y', status: 500, agent: 'Googlebot/2.1' },
  ]),
);
const levels = analyze(
  [
    '2026-10-07 18:00:00 ERROR disk | full',
    '2026-10-07 18:00:01 WARN slow',
    '2026-10-07 18:00:02 INFO ok',
    'not a log line',
  ].join('\n'),
  'app',
);

describe('Markdown export', () => {
  it('writes the metric table, the lists and escapes "|" in cells', () => {
    const text = markdownReport(access, { name: 'access.log', t });
    const lines = text.split('\n');
    expect(lines.slice(0, 4)).toEqual(['# Log report: access.log', '', '| Metric | Value |', '|---|---|']);
    expect(lines.slice(4, 14)).toEqual([
      '| Format | Combined (Nginx/Apache) |',
      '| Lines | 3 |',
      '| Recognized / not recognized lines | 3 / 0 |',
      '| Time range | 2026-10-07 18:00:00 – 2026-10-07 18:02:00 UTC |',
      '| Requests | 3 |',
      '| 4xx error rate | 33.3% |',
      '| 5xx error rate | 33.3% |',
      '| Unique IPs | 3 |',
      '| Bytes sent | 600 B |',
      '| Bot requests | 1 |',
    ]);
    const paths = lines.indexOf('## Top paths');
    expect(lines.slice(paths - 1, paths + 6)).toEqual([
      '',
      '## Top paths',
      '',
      '| Value | Count |',
      '|---|---:|',
      '| /a\\|b | 2 |',
      '| /x,y | 1 |',
    ]);
    // Referrers come before routers in the exports; empty lists are left out.
    const titles = lines.filter((l) => l.startsWith('## '));
    expect(titles).toEqual([
      '## Status codes',
      '## Top IPs',
      '## Top paths',
      '## Methods',
      '## User agents',
      '## Bots and scripts',
    ]);
    expect(text.endsWith('|\n')).toBe(true);
    expect(text).not.toContain('Latency');
    expect(text).not.toContain('approximate');
  });

  it('writes errors and warnings without requests, the latency line, slowest requests and the note', () => {
    const withLatency = analyze(
      [
        '{"time":"2026-10-07T18:00:00Z","level":"error","msg":"boom\\nagain","duration":0.25}',
        '{"time":"2026-10-07T18:00:01Z","level":"warn","msg":"slow","duration":1500}',
      ].join('\n'),
      'json',
    );
    const text = markdownReport({ ...withLatency, approximate: true }, { name: 'app.log', t });
    expect(text).toContain('| Format | JSON lines |\n');
    expect(text).toContain('| Errors | 1 |\n| Warnings | 1 |\n');
    expect(text).toMatch(/\| Latency \| min \S+ (µs|ms|s) · avg .+ · p50 .+ · p95 .+ · p99 .+ · max .+ \|\n/);
    expect(text).toContain('## Error messages\n\n| Value | Count |\n|---|---:|\n| boom again | 1 |\n');
    expect(text).toContain(
      '## Slowest requests\n\n| Line | Duration | Status | Request / message |\n|---:|---:|---:|---|\n',
    );
    expect(text.endsWith('\n\n_Some counts are approximate (too many distinct values)._\n')).toBe(true);
    expect(markdownReport(levels, { name: 'x', t })).toContain('| Errors | 1 |\n| Warnings | 1 |\n');
    expect(markdownReport({ ...levels, format: 'custom' }, { name: 'x', t })).toContain('| Format | Custom pattern |');
    expect(markdownReport({ ...levels, format: 'unknown' }, { name: 'x', t })).toContain('| Format | Unknown |');
  });
});

describe('CSV export', () => {
  it('writes the summary, every list entry and the timeline, quoting where needed', () => {
    const rows = csvReport(access, { name: 'access.log', t }).split('\n');
    expect(rows.slice(0, 10)).toEqual([
      'Section,Key,Count',
      'Summary,lines,3',
      'Summary,parsed,3',
      'Summary,unparsed,0',
      'Summary,requests,3',
      'Summary,4xx,1',
      'Summary,5xx,1',
      'Summary,uniqueIps,3',
      'Summary,bytes,600',
      'Summary,bots,1',
    ]);
    expect(rows).toContain('Top paths,/a|b,2');
    expect(rows).toContain('Top paths,"/x,y",1');
    expect(rows).toContain('Bots and scripts,Googlebot/2.1,1');
    expect(rows.slice(-4)).toEqual([
      'Over time,2026-10-07 18:00:00,1',
      'Over time,2026-10-07 18:01:00,1',
      'Over time,2026-10-07 18:02:00,1',
      '',
    ]);
  });

  it('quotes quotes and line breaks and writes latency figures as they are', () => {
    const json = analyze('{"time":"2026-10-07T18:00:00Z","level":"error","msg":"say \\"hi\\"","duration":1.5}', 'json');
    // No log line holds a line break, so the key is put in by hand.
    const text = csvReport({ ...json, routers: [{ key: 'a\r\nb', count: 2, firstLine: 1 }] }, { name: 'x', t });
    expect(text).toContain('Summary,minMs,');
    expect(text).toContain(`Summary,p95Ms,${json.latency!.p95Ms}\n`);
    expect(text).toContain('Error messages,"say ""hi""",1\n');
    expect(text).toContain('Routers,"a\r\nb",2\n');
    expect(text).not.toContain('Summary,requests');
  });

  // Keys come from the log: those a spreadsheet would run as a formula are kept as text.
  it.each([
    ['=HYPERLINK("http://x","y")', `"'=HYPERLINK(""http://x"",""y"")"`],
    ['+cmd|" /C calc"!A0', `"'+cmd|"" /C calc""!A0"`],
    ['-2+3', "'-2+3"],
    ['-', '-'],
    ['@SUM(A1:A2)', "'@SUM(A1:A2)"],
    ['\t=1+1', "'\t=1+1"],
    ['\r=1+1', `"'\r=1+1"`],
    ['/a=b+c@d', '/a=b+c@d'],
    ['200', '200'],
    [' =1', ' =1'],
  ])('writes the key %j as %j', (key, written) => {
    const text = csvReport({ ...access, routers: [{ key, count: 2, firstLine: 1 }] }, { name: 'x', t });
    expect(text).toContain(`\nRouters,${written},2\n`);
  });

  it('keeps a formula read from a log line as text', () => {
    const report = analyze(accessLog([{ path: '/', status: 200, agent: '=1+2;@SUM(A1)' }]));
    expect(csvReport(report, { name: 'x', t })).toContain("\nUser agents,'=1+2;@SUM(A1),1\n");
  });

  it('writes numbers the report computed as numbers, negative ones included', () => {
    const json = analyze('{"time":"2026-10-07T18:00:00Z","level":"error","msg":"x","duration":1.5}', 'json');
    const text = csvReport({ ...json, latency: { ...json.latency!, minMs: -0.5, maxMs: 0 } }, { name: 'x', t });
    expect(text).toContain('Summary,minMs,-0.5\n');
    expect(text).toContain('Summary,maxMs,0\n');
  });
});
