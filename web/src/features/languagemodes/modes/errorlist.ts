// Compiler and tool output: file references, levels, codes and quoted names. Each line is scanned
// once at its start; the scans run in order and a later one never takes text an earlier one took.
import type { StreamParser } from '@codemirror/language';
import { ownTokenTable } from '../../../services/languages/own-tokens';

/** Longer lines are only scanned this far; tool output can hold megabyte-long lines. */
export const ERRORLIST_SCAN_LIMIT = 4000;

export interface Span {
  from: number;
  to: number;
  style: string;
}

interface ErrorListState {
  spans: Span[];
}

/** A group of a scan's match and the style it gets. */
type Groups = Record<number, string>;

interface Scan {
  re: RegExp;
  groups: Groups;
  /** Extra test of the match, e.g. that a path looks like one. */
  accept?: (m: RegExpExecArray) => boolean;
}

// A path holds a letter and a dot or slash, so "note:12" or "(1)" is no file reference.
const looksLikePath = (path: string | undefined) => path !== undefined && /[A-Za-z]/.test(path) && /[./\\]/.test(path);

const FILE = 'errorFile';
const NUM = 'number';

const SCANS: Scan[] = [
  // Carets and tildes under the source line a compiler quotes.
  { re: /^\s*([\^~]+)\s*$/dg, groups: { 1: 'meta' } },
  // Python tracebacks.
  { re: /\bFile "([^"\n]+)", line (\d+)/dg, groups: { 1: FILE, 2: NUM } },
  // path(line) or path(line,column) and a colon.
  {
    re: /((?:[A-Za-z]:[\\/])?[^\s()"'<>|:]+)\((\d+)(?:,\s*(\d+))?\)\s*:/dg,
    groups: { 1: FILE, 2: NUM, 3: NUM },
    accept: (m) => looksLikePath(m[1]),
  },
  // Stack frames: "at name (file:line[:column])" and "at name line number".
  {
    re: /\bat\s+[^\s()]+\s*\(((?:[A-Za-z]:[\\/])?[^()\s:]+):(\d+)(?::(\d+))?\)/dg,
    groups: { 1: FILE, 2: NUM, 3: NUM },
    accept: (m) => looksLikePath(m[1]),
  },
  { re: /\bat\s+(\S+)\s+line\s+(\d+)/dg, groups: { 1: FILE, 2: NUM }, accept: (m) => looksLikePath(m[1]) },
  // path:line[:column]
  {
    re: /((?:[A-Za-z]:[\\/])?[^\s()"'<>|:]+):(\d+)(?::(\d+))?/dg,
    groups: { 1: FILE, 2: NUM, 3: NUM },
    accept: (m) => looksLikePath(m[1]),
  },
  { re: /\b(fatal error|fatal|error|failed|failure|panic)\b/dgi, groups: { 1: 'logError' } },
  { re: /\b(warning|warn)\b/dgi, groups: { 1: 'logWarn' } },
  { re: /\b(note|info|hint|help|remark)\b/dgi, groups: { 1: 'logInfo' } },
  // Error codes: C2065, CS0103, TS-2304, and warning options such as [-Wunused-variable].
  {
    re: /\b([A-Z]{1,4}\d{3,5})\b|\b([A-Z]+(?:-[A-Z0-9]+)*-\d+)\b|(\[-W[^\]\s]*\])/dg,
    groups: { 1: 'atom', 2: 'atom', 3: 'atom' },
  },
  { re: /('[^'\n]+'|‘[^’\n]+’|“[^”\n]+”|`[^`'\n]+[`'])/dg, groups: { 1: 'string' } },
];

/** The styled ranges of a line, in order. */
export function scanErrorLine(text: string): Span[] {
  const line = text.length > ERRORLIST_SCAN_LIMIT ? text.slice(0, ERRORLIST_SCAN_LIMIT) : text;
  const taken: Span[] = [];
  const free = (from: number, to: number) => taken.every((s) => s.to <= from || s.from >= to);
  for (const scan of SCANS) {
    scan.re.lastIndex = 0;
    for (let m = scan.re.exec(line); m; m = scan.re.exec(line)) {
      if (m[0] === '') {
        scan.re.lastIndex++;
        continue;
      }
      const whole = m.indices![0]!;
      if (!free(whole[0], whole[1]) || (scan.accept && !scan.accept(m))) continue;
      for (const [group, style] of Object.entries(scan.groups)) {
        const at = m.indices![Number(group)];
        if (at && at[1] > at[0]) taken.push({ from: at[0], to: at[1], style });
      }
      // The unstyled rest of the match is taken as well, so no later scan splits it.
      taken.push({ from: whole[0], to: whole[1], style: '' });
    }
  }
  return taken.filter((s) => s.style !== '').sort((a, b) => a.from - b.from);
}

const errorList: StreamParser<ErrorListState> = {
  name: 'errorlist',
  tokenTable: ownTokenTable,
  startState: () => ({ spans: [] }),
  copyState: (state) => ({ spans: state.spans }),
  token(stream, state) {
    // The spans are replaced at each line start and never changed in place.
    if (stream.sol()) state.spans = scanErrorLine(stream.string);
    const span = state.spans.find((s) => s.to > stream.pos);
    if (!span) {
      stream.skipToEnd();
      return null;
    }
    if (span.from > stream.pos) {
      stream.pos = span.from;
      return null;
    }
    stream.pos = span.to;
    return span.style;
  },
};

export default errorList;
