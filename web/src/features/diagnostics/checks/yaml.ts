// YAML: tabs in the indentation, unclosed quotes and repeated keys. A light scan follows where
// scalars start, so that a quote inside plain text, a quoted string continued over lines (as YAML
// writers emit long strings), flow collections and block scalars are read as a YAML parser reads
// them. It flags only what a parser refuses; it does not judge the structure.
import type { Collector } from '../collector';

const KEY_LINE = /^(- +)?("(?:[^"\\]|\\.)*"|'(?:[^']|'')*'|[A-Za-z0-9_.-]+):(?:[ \t]|$)/;
const BLOCK_HEADER = /^[|>][-+0-9]*(?:[ \t]+#.*)?[ \t]*$/;
const UNCLOSED = 'Unclosed quoted string in YAML line.';

const isBlank = (c: string | undefined) => c === ' ' || c === '\t';
const endsToken = (c: string | undefined) => c === undefined || isBlank(c);
const isFlowIndicator = (c: string | undefined) => c === ',' || c === '[' || c === ']' || c === '{' || c === '}';

/** A quoted string left open at the end of its first line. */
interface OpenQuote {
  quote: string;
  from: number;
  /** The end of the line it opened on: the error spans the quote to there. */
  lineEnd: number;
}

/** The index of the quote that closes one opened before `from`, or -1 when the line does not. */
function closingQuote(line: string, from: number, quote: string): number {
  for (let i = from; i < line.length; i++) {
    if (quote === '"' && line[i] === '\\') i++;
    else if (line[i] === quote) {
      if (quote === "'" && line[i + 1] === "'") i++;
      else return i;
    }
  }
  return -1;
}

/** A document marker at the start of a line: "---" or "..." alone or followed by a blank. */
function documentMarker(line: string): '---' | '...' | null {
  const marker = line.slice(0, 3);
  return (marker === '---' || marker === '...') && endsToken(line[3]) ? marker : null;
}

class YamlScan {
  /** Depth of the flow collections ("[", "{") open. */
  private flow = 0;
  /** Whether a scalar may start at the scan position: after an indicator, not inside plain text. */
  private canStart = true;
  /** Whether the last line left a block value to be given (after "key:", "-" or a document start). */
  private valueDue = true;
  /** Whether the document's root node is still to come: its text may go on at any indentation. */
  private rootDue = true;
  private quote: OpenQuote | null = null;
  /** Lines indented more than this continue a plain scalar of the line before. */
  private plainOwner: number | null = null;
  /** Lines indented more than this (or blank) are the content of a block scalar. */
  private blockOwner: number | null = null;
  /** The keys seen per indentation of the block mappings open at the current line. */
  private levels = new Map<number, Map<string, number>>();

  constructor(private readonly out: Collector) {}

  run(): void {
    const text = this.out.text;
    let start = 0;
    for (let number = 1; start <= text.length && !this.out.full; number++) {
      let end = text.indexOf('\n', start);
      if (end === -1) end = text.length;
      let line = text.slice(start, end);
      if (line.endsWith('\r')) line = line.slice(0, -1);
      this.line(line, start, number);
      start = end + 1;
    }
    if (this.quote) this.unclosed();
  }

  private unclosed(): void {
    const open = this.quote!;
    this.out.add(open.from, open.lineEnd, 'error', 'yaml', UNCLOSED);
    this.quote = null;
  }

  private line(line: string, lineStart: number, number: number): void {
    const body = line.trimStart();
    const indent = line.length - body.length;
    const marker = indent === 0 ? documentMarker(line) : null;
    if (this.quote) {
      // A quoted string may run over lines, but not past a document marker.
      if (marker) this.unclosed();
      else {
        const close = closingQuote(line, 0, this.quote.quote);
        if (close !== -1) this.afterMultiLineQuote(line, close + 1, lineStart);
        return;
      }
    }
    if (this.blockOwner !== null) {
      if (body === '' || (indent > this.blockOwner && !marker)) return;
      this.blockOwner = null;
    }
    if (body === '' || body.startsWith('#')) return;
    if (this.plainOwner !== null) {
      const continued = indent > this.plainOwner && !marker;
      if (continued) {
        this.checkTabs(line, indent, lineStart);
        return;
      }
      this.plainOwner = null;
    }
    if (marker) {
      this.startDocument();
      if (marker === '---') {
        this.scan(line, 4, lineStart, -1, true);
        this.rootDue = /^---\s*(?:#.*)?$/.test(line);
      }
      return;
    }
    if (indent === 0 && body.startsWith('%') && this.flow === 0) return; // a directive
    this.checkTabs(line, indent, lineStart);
    const startsInBlock = this.flow === 0;
    if (startsInBlock) {
      this.canStart = true;
      this.trackKey(body, indent, lineStart, number);
    }
    const owner = startsInBlock && this.rootDue ? -1 : indent - 1;
    this.rootDue = false;
    this.scan(line, indent, lineStart, owner, startsInBlock && this.valueDue);
  }

  private startDocument(): void {
    this.levels = new Map();
    this.flow = 0;
    this.canStart = true;
    this.valueDue = true;
    this.rootDue = true;
    this.plainOwner = null;
    this.blockOwner = null;
  }

  private checkTabs(line: string, indent: number, lineStart: number): void {
    const tab = line.slice(0, indent).indexOf('\t');
    if (tab !== -1)
      this.out.add(
        lineStart + tab,
        lineStart + tab + 1,
        'error',
        'yaml',
        'YAML indentation must use spaces, not tabs.',
      );
  }

  /** Tracks a block mapping key per indentation and warns when it repeats within its mapping. */
  private trackKey(body: string, indent: number, lineStart: number, number: number): void {
    const match = KEY_LINE.exec(body);
    // A list item starts a new mapping at the column of its first key.
    const dash = /^-(?: +|$)/.exec(body);
    const keyIndent = indent + (dash ? dash[0].length : 0);
    for (const level of [...this.levels.keys()]) {
      if (level > keyIndent || (dash && level >= keyIndent)) this.levels.delete(level);
    }
    if (!match) return;
    const raw = match[2]!;
    const key = raw[0] === '"' || raw[0] === "'" ? raw.slice(1, -1) : raw;
    let seen = this.levels.get(keyIndent);
    if (!seen) this.levels.set(keyIndent, (seen = new Map()));
    const first = seen.get(key);
    if (first === undefined) seen.set(key, number);
    else {
      const keyFrom = lineStart + keyIndent;
      this.out.add(
        keyFrom,
        keyFrom + raw.length,
        'warning',
        'yaml',
        `Duplicate YAML key "${key}" (first defined on line ${first}).`,
      );
    }
  }

  /**
   * What follows the end of a quoted string that ran over lines must be able to follow a scalar;
   * otherwise the quote that opened it was most likely never meant to be closed here.
   */
  private afterMultiLineQuote(line: string, at: number, lineStart: number): void {
    let i = at;
    while (isBlank(line[i])) i++;
    const next = line[i];
    const fits =
      next === undefined ||
      next === '#' ||
      (next === ':' && (this.flow > 0 || endsToken(line[i + 1]))) ||
      (this.flow > 0 && (next === ',' || next === ']' || next === '}'));
    if (!fits) {
      this.unclosed();
      this.canStart = true;
      return;
    }
    this.quote = null;
    this.canStart = false;
    this.scan(line, at, lineStart, null, false);
  }

  /**
   * Scans a line from `i`: where scalars start, quotes open; flow brackets nest; a block scalar
   * header takes the more indented lines after it. `owner` is the column whose more indented lines
   * continue a scalar started on this line (the key's or the item's column), null when none may;
   * `valueDue` tells whether a value may start the line (else plain text there cannot go on).
   */
  private scan(line: string, i: number, lineStart: number, owner: number | null, valueDue: boolean): void {
    let indicator = valueDue;
    let tokenAt = i;
    const lineEndsPlain = () => {
      if (this.flow === 0) this.plainOwner = indicator ? owner : null;
    };
    this.valueDue = false;
    while (i < line.length) {
      const c = line[i]!;
      if (isBlank(c)) {
        i++;
        continue;
      }
      if (c === '#' && (i === 0 || isBlank(line[i - 1]))) break;
      if (this.flow > 0 && (c === ']' || c === '}')) {
        this.flow--;
        this.canStart = false;
        i++;
        continue;
      }
      if (this.flow > 0 && c === ',') {
        this.canStart = true;
        i++;
        continue;
      }
      if (!this.canStart) {
        if (c === ':' && (this.flow > 0 || endsToken(line[i + 1]))) {
          if (this.flow === 0 && owner !== null) owner = tokenAt;
          this.canStart = true;
          indicator = true;
          i++;
          continue;
        }
        // Text after a scalar: plain text goes on.
        i = this.plain(line, i);
        if (i >= line.length) lineEndsPlain();
        continue;
      }
      if ((c === '-' || c === '?' || c === ':') && endsToken(line[i + 1]) && (this.flow === 0 || c !== '-')) {
        if (this.flow === 0 && owner !== null) owner = i;
        indicator = true;
        i++;
        continue;
      }
      if (c === '&' || c === '!' || c === '*') {
        // An anchor or a tag goes before a node; an alias is one.
        if (c === '*') {
          this.canStart = false;
          tokenAt = i;
        }
        while (i < line.length && !isBlank(line[i]) && !(this.flow > 0 && isFlowIndicator(line[i]))) i++;
        continue;
      }
      if (c === '[' || c === '{') {
        this.flow++;
        i++;
        continue;
      }
      tokenAt = i;
      if (c === '"' || c === "'") {
        const close = closingQuote(line, i + 1, c);
        if (close === -1) {
          this.quote = { quote: c, from: lineStart + i, lineEnd: lineStart + line.length };
          return;
        }
        this.canStart = false;
        i = close + 1;
        continue;
      }
      if ((c === '|' || c === '>') && this.flow === 0 && BLOCK_HEADER.test(line.slice(i))) {
        this.blockOwner = owner ?? -1;
        return;
      }
      this.canStart = false;
      i = this.plain(line, i);
      if (i >= line.length) lineEndsPlain();
    }
    if (this.flow === 0) this.valueDue = this.canStart && indicator;
  }

  /**
   * The end of plain text whose first character is at `i` (taken whatever it is, so the scan always
   * moves on): before ": ", " #" or, in a flow collection, an indicator.
   */
  private plain(line: string, i: number): number {
    for (i++; i < line.length; i++) {
      const c = line[i];
      if (c === ':' && (endsToken(line[i + 1]) || (this.flow > 0 && isFlowIndicator(line[i + 1])))) return i;
      if (c === '#' && isBlank(line[i - 1])) return i;
      if (this.flow > 0 && isFlowIndicator(c)) return i;
    }
    return i;
  }
}

export function checkYaml(out: Collector): void {
  new YamlScan(out).run();
}
