import { describe, expect, it } from 'vitest';
import { CaseRules } from '../../src/services/text/case';
import { convertCodeCase, type CodeCase } from '../../src/features/smartops/code-case';

const plain = new CaseRules(false);
const turkish = new CaseRules(true);

describe('code cases', () => {
  it.each<[string, CodeCase, string]>([
    ['XMLHttpRequest', 'camel', 'xmlHttpRequest'],
    ['userID2Name', 'snake', 'user_id2_name'],
    ['  Hello World  ', 'kebab', '  hello-world  '],
    ['hello_world-again', 'pascal', 'HelloWorldAgain'],
    ['fooBarBaz', 'screamingSnake', 'FOO_BAR_BAZ'],
    ['Some.dotted name', 'dot', 'some.dotted.name'],
    ['getHTTPResponseCode', 'snake', 'get_http_response_code'],
    ['straße_größe', 'camel', 'straßeGröße'],
    ['--- !!', 'camel', '--- !!'],
    ['first line\n  second_line\r\nthird', 'camel', 'firstLine\n  secondLine\r\nthird'],
  ])('%j as %s is %j', (text, kind, expected) => {
    expect(convertCodeCase(text, kind, plain)).toBe(expected);
  });

  it('follows Turkish rules when asked', () => {
    expect(convertCodeCase('istanbul_iş', 'pascal', turkish)).toBe('İstanbulİş');
    expect(convertCodeCase('istanbul_iş', 'pascal', plain)).toBe('IstanbulIş');
    expect(convertCodeCase('TITLE_CASE', 'camel', turkish)).toBe('tıtleCase');
  });
});
