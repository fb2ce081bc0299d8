// Pieces of regular-expression source shared by the query compiler and the dialect translation.

export const normalizeNewlines = (text: string): string => (/\r/.test(text) ? text.replace(/\r\n?/g, '\n') : text);

const LITERAL_META = new Set('^$\\.*+?()[]{}|/');

export function escapeLiteral(text: string): string {
  let out = '';
  for (const c of text) {
    if (c === '\n') out += '\\n';
    else if (LITERAL_META.has(c)) out += '\\' + c;
    else if (c === '\u0130' || c === '\u0131') out += `[${c}]`;
    else out += c;
  }
  return out;
}

const CLASS_META = new Set('\\]^[-');
export function escapeClassLiteral(text: string): string {
  let out = '';
  for (const c of text) out += c === '\n' ? '\\n' : CLASS_META.has(c) ? '\\' + c : c;
  return out;
}

export const WORD_SET = '\\p{L}\\p{M}\\p{N}_';
export const WORD_CLASS = `[${WORD_SET}]`;

/** Whether the page's engine takes lookbehind; decided once. */
export const hasLookbehind: boolean = (() => {
  try {
    return new RegExp('(?<=a)b').test('ab');
  } catch {
    return false;
  }
})();
