// YAML: tabs in the indentation, unclosed quotes and repeated keys line by line, then the
// structural parse when the lines are clean.
import { parseYamlTree } from '../../../services/datatree/yaml-parse';
import type { Collector } from '../collector';

const KEY_LINE = /^(- +)?("(?:[^"\\]|\\.)*"|'(?:[^']|'')*'|[A-Za-z0-9_.-]+):(?:[ \t]|$)/;
const BLOCK_SCALAR = /^[|>][-+0-9]*$/;
const QUOTE_OPENERS = ' \t:[{,-';

/** The offset of a quote that opens but is not closed on the line, or -1. */
function unclosedQuote(line: string): number {
  for (let i = 0; i < line.length; i++) {
    const c = line[i];
    if (c === '#' && (i === 0 || line[i - 1] === ' ' || line[i - 1] === '\t')) return -1;
    if ((c !== '"' && c !== "'") || (i > 0 && !QUOTE_OPENERS.includes(line[i - 1]))) continue;
    let at = i + 1;
    for (; at < line.length; at++) {
      if (c === '"' && line[at] === '\\') at++;
      else if (line[at] === c) {
        if (c === "'" && line[at + 1] === "'") at++;
        else break;
      }
    }
    if (at >= line.length) return i;
    i = at;
  }
  return -1;
}

/** The value after a key's colon, without a trailing comment. */
function valueAfter(line: string, keyEnd: number): string {
  const rest = line.slice(keyEnd + 1);
  const hash = rest.search(/(^|[ \t])#/);
  return (hash === -1 ? rest : rest.slice(0, hash)).trim();
}

export function checkYaml(out: Collector): void {
  const text = out.text;
  let errors = false;
  // Keys seen per indentation of the mappings open at the current line.
  let levels = new Map<number, Map<string, number>>();
  let blockIndent = -1;
  let start = 0;
  for (let number = 1; start <= text.length && !out.full; number++) {
    let end = text.indexOf('\n', start);
    if (end === -1) end = text.length;
    let line = text.slice(start, end);
    if (line.endsWith('\r')) line = line.slice(0, -1);
    const lineStart = start;
    start = end + 1;
    const body = line.trimStart();
    const indent = line.length - body.length;
    if (body === '' || body.startsWith('#')) continue;
    if (blockIndent >= 0) {
      if (indent > blockIndent) continue;
      blockIndent = -1;
    }
    if (indent === 0 && (body === '---' || body === '...' || body.startsWith('--- ') || body.startsWith('... '))) {
      levels = new Map();
      continue;
    }
    const tab = line.slice(0, indent).indexOf('\t');
    if (tab !== -1) {
      out.add(lineStart + tab, lineStart + tab + 1, 'error', 'yaml', 'YAML indentation must use spaces, not tabs.');
      errors = true;
    }
    const quote = unclosedQuote(body);
    if (quote !== -1) {
      out.add(
        lineStart + indent + quote,
        lineStart + line.length,
        'error',
        'yaml',
        'Unclosed quoted string in YAML line.',
      );
      errors = true;
    }
    const match = KEY_LINE.exec(body);
    // A list item starts a new mapping at the column of its first key.
    const dash = body.match(/^-(?: +|$)/);
    const keyIndent = indent + (dash ? dash[0].length : 0);
    for (const level of [...levels.keys()]) {
      if (level > keyIndent || (dash && level >= keyIndent)) levels.delete(level);
    }
    if (!match) {
      if (dash && BLOCK_SCALAR.test(valueAfter(body, 0))) blockIndent = indent;
      continue;
    }
    const raw = match[2];
    const key = raw[0] === '"' || raw[0] === "'" ? raw.slice(1, -1) : raw;
    const keyFrom = lineStart + keyIndent;
    let seen = levels.get(keyIndent);
    if (!seen) levels.set(keyIndent, (seen = new Map()));
    const first = seen.get(key);
    if (first === undefined) seen.set(key, number);
    else {
      out.add(
        keyFrom,
        keyFrom + raw.length,
        'warning',
        'yaml',
        `Duplicate YAML key "${key}" (first defined on line ${first}).`,
      );
    }
    if (BLOCK_SCALAR.test(valueAfter(body, match[0].indexOf(':', (match[1] ?? '').length + raw.length)))) {
      blockIndent = keyIndent;
    }
  }
  if (errors || out.full) return;
  const result = parseYamlTree(text);
  if (!result.ok) out.add(result.offset, result.offset + 1, 'error', 'yaml', result.message);
}
