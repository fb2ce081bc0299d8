// Runs a stream parser over text the way CodeMirror does, for tests of language modes.
import { StringStream, type StreamParser } from '@codemirror/language';

/** The tokens of each line as [text, token] pairs, unstyled runs left out. */
export function streamTokens<S>(parser: StreamParser<S>, text: string): [string, string][][] {
  const state = parser.startState!(4);
  return text.split('\n').map((line) => {
    if (line === '') {
      parser.blankLine?.(state, 4);
      return [];
    }
    const stream = new StringStream(line, 4, 4);
    const out: [string, string][] = [];
    while (!stream.eol()) {
      const style = parser.token(stream, state);
      if (stream.pos === stream.start) throw new Error(`no progress at ${stream.pos} in ${line}`);
      if (style) out.push([stream.current(), style]);
      stream.start = stream.pos;
    }
    return out;
  });
}
