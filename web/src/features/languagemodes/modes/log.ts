// Log files: time stamps, levels, URLs, strings, exception names and numbers.
import type { StreamParser, StringStream } from '@codemirror/language';
import { ownTokenTable } from '../../../services/languages/own-tokens';

const MONTH = '(?:Jan|Feb|Mar|Apr|May|Jun|Jul|Aug|Sep|Oct|Nov|Dec)';
const TIME = '\\d{1,2}:\\d{2}(?::\\d{2}(?:[.,]\\d+)?)?(?: ?(?:Z|UTC|GMT|[+-]\\d{2}:?\\d{2}))?';
const STAMP = new RegExp(
  '^(?:' +
    [
      `\\d{4}[-/.]\\d{2}[-/.]\\d{2}(?:[T ]${TIME})?`,
      `\\d{2}/${MONTH}/\\d{4}:\\d{2}:\\d{2}:\\d{2}(?: [+-]\\d{4})?`,
      `${MONTH} {1,2}\\d{1,2} ${TIME}`,
      `\\d{1,2}([./])\\d{1,2}\\1\\d{4}(?: ${TIME})?`,
      TIME,
    ].join('|') +
    ')(?![\\w:])',
);

const LEVELS: Record<string, string> = {};
const levelWords: [string, string][] = [
  ['logError', 'ERROR ERR FATAL FAIL FAILED FAILURE CRITICAL CRIT SEVERE EMERG EMERGENCY ALERT PANIC'],
  ['logWarn', 'WARN WARNING CAUTION'],
  ['logInfo', 'INFO INFORMATION NOTICE'],
  ['logDebug', 'DEBUG DBG FINE'],
  ['logTrace', 'TRACE VERBOSE FINER FINEST'],
];
for (const [token, words] of levelWords) for (const word of words.split(' ')) LEVELS[word] = token;

const isWordChar = (ch: string | undefined) => ch !== undefined && /\w/.test(ch);

function token(stream: StringStream): string | null {
  const before = stream.string[stream.pos - 1];
  const free = !isWordChar(before) && before !== '.';
  if (free && stream.match(STAMP)) return 'logTime';
  if (stream.match(/^https?:\/\/[^\s"'<>[\]()]+/)) return 'url';
  if (stream.match(/^"(?:[^"\\]|\\.)*"?/)) return 'string';
  if (stream.match(/^'(?:[^'\\]|\\.)*'(?!\w)/)) return 'string';
  const word = stream.match(/^[A-Za-z_]\w*(?:\.[A-Za-z_]\w*)*/) as RegExpMatchArray | null;
  if (word) {
    const text = word[0];
    const level = LEVELS[text.toUpperCase()];
    if (level) {
      const after = stream.string[stream.pos];
      const upper = text === text.toUpperCase() && !isWordChar(before);
      const opened = before !== undefined && '[<(|='.includes(before);
      const closed = after !== undefined && ']>):|'.includes(after);
      if (upper || opened || closed) return level;
    }
    if (text.length > 5 && /(?:Exception|Error)$/.test(text)) return 'typeName';
    return null;
  }
  if (free && stream.match(/^(?:0x[0-9a-fA-F]+|\d+(?:\.\d+)*)(?!\w)/)) return 'number';
  if (stream.match(/^\d+/) || stream.match(/^\s+/)) return null;
  stream.next();
  return null;
}

export const logParser: StreamParser<null> = {
  name: 'log',
  startState: () => null,
  token,
  tokenTable: ownTokenTable,
};
