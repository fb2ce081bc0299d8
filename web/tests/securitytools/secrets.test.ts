import { describe, expect, it } from 'vitest';
import { luhn, redactionSummary, redactSecrets } from '../../src/features/securitytools/secrets';

const JWT = 'eyJhbGciOiJIUzI1NiJ9.eyJzdWIiOiIxMjM0NTY3ODkwIn0.dozjgNryP4J3jVmNHl0w5N_XgL0n3I9PlFUP0THsR8U';
const GH = `ghp_${'a1B2'.repeat(9)}`;
const AWS = 'AKIAIOSFODNN7EXAMPLE';
const CARD = '4111 1111 1111 1111';

describe('secret detection', () => {
  it.each([
    // [text, redacted text]
    [`-----BEGIN RSA PRIVATE KEY-----\nMIIE\nabc\n-----END RSA PRIVATE KEY-----\nafter`, '[REDACTED_PEM_KEY_1]\nafter'],
    [
      `-----BEGIN PUBLIC KEY-----\nMIIB\n-----END PUBLIC KEY-----`,
      `-----BEGIN PUBLIC KEY-----\nMIIB\n-----END PUBLIC KEY-----`,
    ],
    [`jwt ${JWT}.`, 'jwt [REDACTED_JWT_1].'],
    [`id ${AWS} x${AWS}`, `id [REDACTED_AWS_KEY_1] x${AWS}`],
    [`use ${GH} or github_pat_${'x'.repeat(22)}`, 'use [REDACTED_GITHUB_TOKEN_1] or [REDACTED_GITHUB_TOKEN_2]'],
    [`ghp_short`, 'ghp_short'],
    ['slack xoxb-1234567890-abc', 'slack [REDACTED_SLACK_TOKEN_1]'],
    [`key sk-proj-${'A'.repeat(24)}`, 'key [REDACTED_OPENAI_KEY_1]'],
    ['Authorization: Bearer abcdefghij.klmnop_1234==', 'Authorization: Bearer [REDACTED_BEARER_TOKEN_1]'],
    ['Bearer short', 'Bearer short'],
    ['db postgres://admin:s3cr3t@db.local:5432/app', 'db postgres://admin:[REDACTED_URL_AUTH_1]@db.local:5432/app'],
    ['export API_KEY="abcd1234" # dev', 'export API_KEY="[REDACTED_ENV_SECRET_1]" # dev'],
    ['db_password: hunter22  # old', 'db_password: [REDACTED_ENV_SECRET_1]  # old'],
    ['  "clientSecret": "zzzz9999",', '  "clientSecret": "[REDACTED_ENV_SECRET_1]",'],
    [
      'PASSWORD=$DB_PASS\nTOKEN=<token>\nSECRET_ON=true\nAUTH_TOKEN=null\nPWD=abc',
      'PASSWORD=$DB_PASS\nTOKEN=<token>\nSECRET_ON=true\nAUTH_TOKEN=null\nPWD=abc',
    ],
    [`card ${CARD} and 4111-1111-1111-1112`, 'card [REDACTED_CREDIT_CARD_1] and 4111-1111-1111-1112'],
    ['order 1234567812345678', 'order 1234567812345678'],
    // Personal data only in the sanitised copy.
    ['mail a.b@example.org from 10.1.2.3', 'mail a.b@example.org from 10.1.2.3'],
  ])('%j', (text, expected) => expect(redactSecrets(text).text).toBe(expected));

  it('numbers placeholders per distinct value and counts hits and lines per kind', () => {
    const text = `a ${AWS}\nb ${AWS}\nc AKIAABCDEFGHIJKLMNOP\nd ${GH}`;
    const result = redactSecrets(text);
    expect(result.text).toBe(
      'a [REDACTED_AWS_KEY_1]\nb [REDACTED_AWS_KEY_1]\nc [REDACTED_AWS_KEY_2]\nd [REDACTED_GITHUB_TOKEN_1]',
    );
    expect(result.total).toBe(4);
    expect(result.kinds).toEqual({
      AWS_KEY: { count: 3, lines: [1, 2, 3] },
      GITHUB_TOKEN: { count: 1, lines: [4] },
    });
    expect(redactionSummary(result)).toBe('AWS_KEY (3), GITHUB_TOKEN (1)');
  });

  it('finds nothing the second time and leaves placeholders alone', () => {
    const text = `API_KEY=sk-${'b'.repeat(30)}\nBearer ${JWT}\nhttps://u:pw12@h\n${CARD}`;
    const first = redactSecrets(text, { pii: true });
    expect(first.total).toBe(4);
    expect(first.text).toBe(
      'API_KEY=[REDACTED_OPENAI_KEY_1]\nBearer [REDACTED_JWT_1]\nhttps://u:[REDACTED_URL_AUTH_1]@h\n[REDACTED_CREDIT_CARD_1]',
    );
    expect(redactSecrets(first.text, { pii: true })).toEqual({ text: first.text, total: 0, kinds: {} });
  });

  it('masks e-mail addresses and IPv4 addresses with personal data included', () => {
    const result = redactSecrets(
      'a.b@example.org, 10.1.2.3, 127.0.0.1, 0.0.0.0, 256.1.1.1, 01.2.3.4, a.b@example.org',
      {
        pii: true,
      },
    );
    expect(result.text).toBe(
      '[REDACTED_EMAIL_1], [REDACTED_IPV4_1], 127.0.0.1, 0.0.0.0, 256.1.1.1, 01.2.3.4, [REDACTED_EMAIL_1]',
    );
  });

  it.each([
    ['4111111111111111', true],
    ['4111111111111112', false],
    ['79927398713', true],
  ])('Luhn check of %s is %s', (digits, ok) => expect(luhn(digits)).toBe(ok));
});
