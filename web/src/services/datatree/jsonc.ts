// JSON with comments and trailing commas (the form settings files and samples are often written
// in) turned into plain JSON. Comments become blanks, line breaks stay, so a JSON error still
// points at the right line.

/** Removes "//" and "/* *\/" comments outside strings and commas directly before "}" or "]". */
export function jsoncToJson(text: string): string {
  return dropTrailingCommas(blankComments(text));
}

function blankComments(text: string): string {
  let out = '';
  let i = 0;
  while (i < text.length) {
    const ch = text[i]!;
    if (ch === '"') {
      const end = stringEnd(text, i);
      out += text.slice(i, end);
      i = end;
    } else if (ch === '/' && text[i + 1] === '/') {
      let end = i;
      while (end < text.length && text[end] !== '\n' && text[end] !== '\r') end++;
      out += ' '.repeat(end - i);
      i = end;
    } else if (ch === '/' && text[i + 1] === '*') {
      const close = text.indexOf('*/', i + 2);
      const end = close < 0 ? text.length : close + 2;
      out += text.slice(i, end).replace(/[^\r\n]/g, ' ');
      i = end;
    } else {
      out += ch;
      i++;
    }
  }
  return out;
}

function dropTrailingCommas(text: string): string {
  let out = '';
  let i = 0;
  while (i < text.length) {
    const ch = text[i]!;
    if (ch === '"') {
      const end = stringEnd(text, i);
      out += text.slice(i, end);
      i = end;
      continue;
    }
    if (ch === ',') {
      let next = i + 1;
      while (next < text.length && /\s/.test(text[next]!)) next++;
      if (text[next] === '}' || text[next] === ']') {
        out += ' ';
        i++;
        continue;
      }
    }
    out += ch;
    i++;
  }
  return out;
}

/** The index after the string starting at `start` (or the text's end when it is not closed). */
function stringEnd(text: string, start: number): number {
  let i = start + 1;
  while (i < text.length) {
    const ch = text[i];
    if (ch === '\\') i += 2;
    else if (ch === '"') return i + 1;
    else if (ch === '\n') return i;
    else i++;
  }
  return text.length;
}
