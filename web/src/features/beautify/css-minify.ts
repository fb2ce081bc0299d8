// CSS minifier: drops comments (but "/*!" ones), squeezes white space and the last ";" of a block.
// A blank stays wherever dropping it would join a name, number, "%" or operator to a parenthesis
// ("and (max-width: 1px)", "- (2px)"): browsers read "and(" as a function and drop the rule.

const DROP_AROUND = new Set(['{', '}', ';', ',']);

/** Blank, tab, line feed, carriage return or form feed: white space in CSS and HTML. */
export function isSpace(c: number): boolean {
  return c === 32 || c === 9 || c === 10 || c === 13 || c === 12;
}

/** Whether "url(" (any case) starts at `i`. */
function isUrlAt(source: string, i: number): boolean {
  return (
    (source.charCodeAt(i) | 32) === 117 &&
    (source.charCodeAt(i + 1) | 32) === 114 &&
    (source.charCodeAt(i + 2) | 32) === 108 &&
    source.charCodeAt(i + 3) === 40
  );
}

function blankNeeded(last: string, next: string): boolean {
  if (last === '' || next === '') return false;
  if (DROP_AROUND.has(last) || DROP_AROUND.has(next)) return false;
  // Just inside the parentheses, and after a property's colon.
  if (last === '(' || next === ')' || last === ':') return false;
  return true;
}

/**
 * Whether the output ends in the colon of a custom property ("--x:"): a value of blanks alone
 * keeps one blank there, since older engines read "--x:;" as invalid ("space toggles" rely on it).
 */
function endsInCustomPropertyColon(out: readonly string[]): boolean {
  let name = '';
  for (let k = out.length - 1; k >= 0; k--) {
    const chunk = out[k]!;
    const start = Math.max(chunk.lastIndexOf('{'), chunk.lastIndexOf(';'), chunk.lastIndexOf('}'));
    name = chunk.slice(start + 1) + name;
    if (start >= 0) break;
  }
  return name.trimStart().startsWith('--');
}

export function minifyCss(source: string): string {
  const out: string[] = [];
  let last = '';
  let pendingBlank = false;
  const n = source.length;
  let i = 0;
  const write = (text: string) => {
    if (text === '') return;
    const first = text[0]!;
    if (
      pendingBlank &&
      (blankNeeded(last, first) || (last === ':' && (first === ';' || first === '}') && endsInCustomPropertyColon(out)))
    ) {
      out.push(' ');
    }
    pendingBlank = false;
    out.push(text);
    last = text[text.length - 1]!;
  };
  while (i < n) {
    const c = source.charCodeAt(i);
    if (isSpace(c)) {
      pendingBlank = true;
      i++;
      continue;
    }
    if (c === 47 /* / */ && source.charCodeAt(i + 1) === 42 /* * */) {
      const end = source.indexOf('*/', i + 2);
      const stop = end < 0 ? n : end + 2;
      if (source.charCodeAt(i + 2) === 33 /* ! */) write(source.slice(i, stop));
      else pendingBlank = true;
      i = stop;
      continue;
    }
    if (c === 34 || c === 39) {
      const end = stringEnd(source, i);
      write(source.slice(i, end));
      i = end;
      continue;
    }
    if (c === 59 /* ; */) {
      // A ";" right before "}" (white space and comments between) is dropped.
      let j = i + 1;
      for (;;) {
        while (j < n && isSpace(source.charCodeAt(j))) j++;
        if (source.startsWith('/*', j) && source.charCodeAt(j + 2) !== 33) {
          const end = source.indexOf('*/', j + 2);
          j = end < 0 ? n : end + 2;
          continue;
        }
        break;
      }
      if (source.charCodeAt(j) === 125 /* } */) {
        i = j;
        continue;
      }
      write(';');
      i++;
      continue;
    }
    if (isUrlAt(source, i)) {
      let j = i + 4;
      while (j < n && isSpace(source.charCodeAt(j))) j++;
      const q = source.charCodeAt(j);
      if (q !== 34 && q !== 39) {
        const close = source.indexOf(')', j);
        const end = close < 0 ? n : close;
        write(`${source.slice(i, i + 4)}${source.slice(j, end).trim()})`);
        i = close < 0 ? n : close + 1;
        continue;
      }
    }
    // A run of ordinary characters up to the next one that needs a look.
    let j = i + 1;
    while (j < n) {
      const d = source.charCodeAt(j);
      if (isSpace(d) || d === 47 || d === 34 || d === 39 || d === 59 || ((d | 32) === 117 && isUrlAt(source, j))) break;
      j++;
    }
    write(source.slice(i, j));
    i = j;
  }
  return out.join('');
}

/** The index after a quoted string starting at `start` (a backslash escapes the next character). */
export function stringEnd(source: string, start: number): number {
  const quote = source.charCodeAt(start);
  let i = start + 1;
  const n = source.length;
  while (i < n) {
    const c = source.charCodeAt(i);
    if (c === 92) i += 2;
    else if (c === quote) return i + 1;
    else i++;
  }
  return n;
}
