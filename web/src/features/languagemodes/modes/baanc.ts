// Baan C (Infor LN 4GL scripts).
import { genericMode } from '../../../services/languages/generic-mode';
import { atLineStart, lineStartRule } from './helpers';

export default genericMode({
  name: 'baanc',
  ignoreCase: true,
  words: {
    keyword:
      'and as at based break case const continue default double else empty end endcase endfor endfunctionusage ' +
      'endif endselect endwhile eq extern false fixed for from function functionusage ge goto gt if in inrange ' +
      'le long lt mb ne not of on or repeat return select selectbind selectdo selectempty selecteos selecterror ' +
      'step string table then to true until void where wherebind while with domain group having order by',
    'variableName.standard':
      'abort db.insert db.update db.delete db.retry.point commit.transaction abort.transaction ' +
      'message mess display refresh strip$ len sprintf$ sprintf str$ val lval pos rpos shiftl$ shiftr$ toupper$ ' +
      'tolower$ date.num time.num utc.num zoom.to$ start.session execute choice.again set.input.error',
    heading: 'declaration functions before.program after.program on.main.table',
  },
  defineAfter: 'function',
  identifier: /[A-Za-z_][\w.$]*/,
  rules: [
    lineStartRule(/#\s*\w+/, 'meta'),
    { pattern: /\|#.*/, style: 'meta' },
    (stream) => {
      if (!atLineStart(stream)) return undefined;
      const m = /^(?:declaration|functions|[A-Za-z_]\w*(?:\.[A-Za-z_]\w*)+)\s*:(?!=)/i.exec(
        stream.string.slice(stream.pos),
      );
      if (!m) return undefined;
      stream.pos += m[0].length;
      return 'heading';
    },
    (stream) => (/^\s*#include\b/i.test(stream.string) && stream.match(/^<[^>\n]*>/) ? 'string' : undefined),
  ],
  lineComments: ['|'],
  blockComments: [{ open: '/*', close: '*/' }],
  strings: [{ open: '"', close: '"', doubled: true }],
  call: 'variableName.function',
  commentTokens: { line: '|', block: { open: '/*', close: '*/' } },
});
