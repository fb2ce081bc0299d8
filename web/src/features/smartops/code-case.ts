// Identifier cases: words split at case changes, joined again in one of six styles.
import type { CaseRules } from '../../services/text/case';

export type CodeCase = 'camel' | 'pascal' | 'snake' | 'screamingSnake' | 'kebab' | 'dot';

const mapChars = (text: string, map: (ch: string) => string) => Array.from(text, map).join('');

function words(text: string): string[] {
  const broken = text.replace(/(\p{Lu}+)(\p{Lu}\p{Ll})/gu, '$1 $2').replace(/([\p{Ll}\p{N}])(\p{Lu})/gu, '$1 $2');
  return broken.match(/[\p{L}\p{N}]+/gu) ?? [];
}

function convertLine(line: string, kind: CodeCase, rules: CaseRules): string {
  const match = /^(\s*)(.*?)(\s*)$/su.exec(line)!;
  const found = words(match[2]!);
  if (found.length === 0) return line;
  const lower = (word: string) => mapChars(word, (ch) => rules.lower(ch));
  const upper = (word: string) => mapChars(word, (ch) => rules.upper(ch));
  const capital = (word: string) => {
    const [first = '', ...rest] = Array.from(word);
    return rules.upper(first) + lower(rest.join(''));
  };
  let body: string;
  switch (kind) {
    case 'camel':
      body = found.map((word, i) => (i === 0 ? lower(word) : capital(word))).join('');
      break;
    case 'pascal':
      body = found.map(capital).join('');
      break;
    case 'snake':
      body = found.map(lower).join('_');
      break;
    case 'screamingSnake':
      body = found.map(upper).join('_');
      break;
    case 'kebab':
      body = found.map(lower).join('-');
      break;
    case 'dot':
      body = found.map(lower).join('.');
      break;
  }
  return match[1]! + body + match[3]!;
}

/** Converts each line of the text on its own; blanks around each line stay. */
export function convertCodeCase(text: string, kind: CodeCase, rules: CaseRules): string {
  return text
    .split('\n')
    .map((line) => {
      const cr = line.endsWith('\r');
      const converted = convertLine(cr ? line.slice(0, -1) : line, kind, rules);
      return cr ? `${converted}\r` : converted;
    })
    .join('\n');
}
