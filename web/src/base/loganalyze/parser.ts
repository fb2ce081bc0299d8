// The line parser of a run, and the detection of a source's format from a sample.
import { compileCustom, parseCustom, type CustomPattern } from './custom';
import {
  parseApacheError,
  parseApp,
  parseClfLine,
  parseNginxError,
  parseSyslogLine,
  type ClfLayout,
  type Entry,
  type LogFormat,
} from './formats';
import { parseJson } from './json-line';
import { trim } from './time';

export type LineParser = (line: string) => Entry | undefined;

/** The parser of a resolved format; a custom pattern that does not compile throws LogPatternError. */
export function makeParser(format: LogFormat, customPattern: string | undefined, defaultYear: number): LineParser {
  switch (format) {
    case 'traefik':
    case 'combined':
    case 'common':
      return (line) => parseClfLine(line)?.entry;
    case 'apacheError':
      return parseApacheError;
    case 'nginxError':
      return parseNginxError;
    case 'json':
      return parseJson;
    case 'syslog':
      return (line) => parseSyslogLine(line, defaultYear);
    case 'app':
      return parseApp;
    case 'custom': {
      const pattern: CustomPattern = compileCustom(customPattern ?? '');
      return (line) => parseCustom(pattern, line);
    }
    case 'auto':
    case 'unknown':
      return () => undefined;
  }
}

const SAMPLE_BYTES = 65_536;
const SAMPLE_LINES = 50;
const DETECTION_ORDER = [
  'json',
  'traefik',
  'combined',
  'common',
  'apacheError',
  'nginxError',
  'syslog',
  'app',
] as const;
const LAYOUT_RANK: Record<ClfLayout, number> = { common: 0, combined: 1, traefik: 2 };

/** The first 64 KiB of a text (counted in UTF-8 bytes), and whether the text reached that size. */
function sampleOf(text: string): { sample: string; full: boolean } {
  const head = new TextEncoder().encode(text.slice(0, SAMPLE_BYTES));
  const full = head.length >= SAMPLE_BYTES;
  const sample = new TextDecoder('utf-8', { ignoreBOM: true }).decode(head.subarray(0, SAMPLE_BYTES));
  return { sample, full };
}

function detect(text: string, defaultYear: number): LogFormat {
  const { sample, full } = sampleOf(text);
  let s = sample;
  if (s.startsWith('\ufeff')) s = s.slice(1);
  if (full) {
    const nl = s.lastIndexOf('\n');
    if (nl >= 0) s = s.slice(0, nl);
  }
  const hits = new Map<LogFormat, number>();
  const count = (f: LogFormat) => hits.set(f, (hits.get(f) ?? 0) + 1);
  let clfHits = 0;
  let richest: ClfLayout | undefined;
  let examined = 0;
  for (const raw of s.split('\n')) {
    if (examined >= SAMPLE_LINES) break;
    const line = raw.endsWith('\r') ? raw.slice(0, -1) : raw;
    if (trim(line) === '') continue;
    examined++;
    const clf = parseClfLine(line);
    if (clf) {
      clfHits++;
      if (richest === undefined || LAYOUT_RANK[clf.layout] > LAYOUT_RANK[richest]) richest = clf.layout;
    }
    if (parseJson(line)) count('json');
    if (parseApacheError(line)) count('apacheError');
    if (parseNginxError(line)) count('nginxError');
    if (parseSyslogLine(line, defaultYear)) count('syslog');
    if (parseApp(line)) count('app');
  }
  if (richest !== undefined) hits.set(richest, clfHits);
  let best: LogFormat = 'unknown';
  let bestHits = 0;
  for (const f of DETECTION_ORDER) {
    const h = hits.get(f) ?? 0;
    if (h > bestHits) {
      best = f;
      bestHits = h;
    }
  }
  return best;
}

/** The concrete format of a source: "auto" is detected from the start of the text. */
export function resolveFormat(format: LogFormat, text: string, defaultYear: number): LogFormat {
  return format === 'auto' ? detect(text, defaultYear) : format;
}
