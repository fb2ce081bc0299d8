// Environment files: KEY=VALUE lines with valid names, no repeats and closed quotes.
import type { Collector } from '../collector';

const NAME = /^[A-Za-z_][A-Za-z0-9_.-]*$/;

export function checkEnv(out: Collector): void {
  const text = out.text;
  const first = new Map<string, number>();
  let start = 0;
  for (let number = 1; start <= text.length && !out.full; number++) {
    let end = text.indexOf('\n', start);
    if (end === -1) end = text.length;
    let line = text.slice(start, end);
    if (line.endsWith('\r')) line = line.slice(0, -1);
    const lineStart = start;
    start = end + 1;
    const body = line.trim();
    if (body === '' || body.startsWith('#')) continue;
    const indent = line.length - line.trimStart().length;
    const equals = line.indexOf('=');
    if (equals === -1) {
      out.add(lineStart + indent, lineStart + indent + body.length, 'error', 'env', 'Expected KEY=VALUE assignment.');
      continue;
    }
    let nameFrom = indent;
    if (line.startsWith('export ', nameFrom)) {
      nameFrom += 'export '.length;
      while (line[nameFrom] === ' ' || line[nameFrom] === '\t') nameFrom++;
    }
    const name = line.slice(nameFrom, equals).trimEnd();
    const from = lineStart + nameFrom;
    const to = from + Math.max(name.length, 1);
    if (!NAME.test(name)) {
      out.add(from, to, 'error', 'env', `Invalid environment variable name "${name}".`);
      continue;
    }
    const seen = first.get(name);
    if (seen === undefined) first.set(name, number);
    else out.add(from, to, 'warning', 'env', `Duplicate key "${name}" (first defined on line ${seen}).`);
    const valueAt = equals + 1 + (line.slice(equals + 1).length - line.slice(equals + 1).trimStart().length);
    const quote = line[valueAt];
    if (quote !== '"' && quote !== "'") continue;
    let at = valueAt + 1;
    while (at < line.length && line[at] !== quote) at += quote === '"' && line[at] === '\\' ? 2 : 1;
    if (at < line.length) continue;
    const kind = quote === '"' ? 'double' : 'single';
    out.add(
      lineStart + valueAt,
      lineStart + line.length,
      'error',
      'env',
      `Unclosed ${kind} quote in value for "${name}".`,
    );
  }
}
