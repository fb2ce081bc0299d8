// The document summary: file facts and text statistics, and its plain-text copy.
import type { EditorState } from '@codemirror/state';
import { readingMinutes, selectionCounts, textCounts, type SelectionCounts, type TextCounts } from './counts';

export interface SummaryFacts {
  title: string;
  path: string | null;
  dirty: boolean;
  readOnly: boolean;
  language: string;
  encoding: string;
  bom: boolean;
  eol: string;
  fileSizeBytes: number | null;
  modifiedMs: number | null;
}

export interface Summary extends SummaryFacts, TextCounts {
  untitled: boolean;
  readingTimeMinutes: number;
  selection: SelectionCounts | null;
}

export function summarize(state: EditorState, facts: SummaryFacts): Summary {
  const counts = textCounts(state.doc.toString());
  const selected = state.selection.ranges.map((range) => state.sliceDoc(range.from, range.to));
  return {
    ...facts,
    untitled: facts.path === null,
    ...counts,
    readingTimeMinutes: readingMinutes(counts.words),
    selection: selectionCounts(selected),
  };
}

export interface SummaryFormat {
  t(key: string, vars?: Record<string, unknown>): string;
  number(value: number): string;
  size(bytes: number): string;
  time(ms: number): string;
}

/** The label and value rows of each section, in dialog order. */
export function summaryRows(summary: Summary, f: SummaryFormat) {
  const row = (key: string, value: string): [string, string] => [f.t(`summary:${key}`), value];
  const document: Array<[string, string]> = [
    row('language', summary.language),
    row('encoding', summary.bom ? `${summary.encoding} (BOM)` : summary.encoding),
    row('lineEndings', summary.eol.toUpperCase()),
  ];
  if (summary.fileSizeBytes !== null) document.push(row('size', f.size(summary.fileSizeBytes)));
  if (summary.modifiedMs !== null) document.push(row('modified', f.time(summary.modifiedMs)));
  const stats: Array<[string, string]> = [
    row('lines', f.number(summary.lines)),
    row('nonEmptyLines', f.number(summary.nonEmptyLines)),
    row('paragraphs', f.number(summary.paragraphs)),
    row('words', f.number(summary.words)),
    row('charsWithSpaces', f.number(summary.charsWithSpaces)),
    row('charsWithoutSpaces', f.number(summary.charsWithoutSpaces)),
    row('utf8Bytes', f.number(summary.utf8Bytes)),
    row(
      'readingTime',
      summary.readingTimeMinutes === 0 ? '—' : f.t('summary:minutes', { count: f.number(summary.readingTimeMinutes) }),
    ),
  ];
  const s = summary.selection;
  const selection: Array<[string, string]> | null = s
    ? [
        row('ranges', f.number(s.ranges)),
        row('lines', f.number(s.lines)),
        row('words', f.number(s.words)),
        row('charsWithSpaces', f.number(s.chars)),
        row('charsWithoutSpaces', f.number(s.charsWithoutSpaces)),
        row('utf8Bytes', f.number(s.utf8Bytes)),
      ]
    : null;
  return { document, stats, selection };
}

export function badges(summary: Summary, t: SummaryFormat['t']): string[] {
  const list = [t(summary.dirty ? 'summary:unsaved' : 'summary:saved')];
  if (summary.readOnly) list.push(t('summary:readOnly'));
  return list;
}

export function fileLabel(summary: Summary, t: SummaryFormat['t']): string {
  return summary.path ?? `${summary.title} (${t('summary:untitled')})`;
}

export function summaryText(summary: Summary, f: SummaryFormat): string {
  const rows = summaryRows(summary, f);
  const line = ([label, value]: [string, string]) => `${label}: ${value}`;
  const out = [
    f.t('summary:title'),
    '',
    line([f.t('summary:file'), fileLabel(summary, f.t)]),
    line([f.t('summary:status'), badges(summary, f.t).join(' · ')]),
    ...rows.document.map(line),
    ...rows.stats.map(line),
  ];
  if (rows.selection) out.push('', f.t('summary:selection'), ...rows.selection.map(line));
  return out.join('\n');
}
