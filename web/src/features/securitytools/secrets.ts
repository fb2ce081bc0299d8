// Finding credentials (and, for a sanitised copy, personal data) in text and replacing each with
// a stable placeholder: the same value always gets the same «[REDACTED_<KIND>_<n>]».

export type SecretKind =
  | 'PEM_KEY'
  | 'JWT'
  | 'AWS_KEY'
  | 'GITHUB_TOKEN'
  | 'SLACK_TOKEN'
  | 'OPENAI_KEY'
  | 'BEARER_TOKEN'
  | 'URL_AUTH'
  | 'ENV_SECRET'
  | 'CREDIT_CARD'
  | 'EMAIL'
  | 'IPV4';

interface Rule {
  kind: SecretKind;
  /** Global, with indices. */
  pattern: RegExp;
  /** The group replaced; the whole match by default. */
  group?: number;
  pii?: boolean;
  /** False keeps a match. */
  accept?(value: string): boolean;
}

const ENV_KEYS =
  'SECRET|TOKEN|PASSWORD|PASSWD|PWD|API_KEY|APIKEY|PRIVATE_KEY|ACCESS_KEY|AUTH_KEY|CLIENT_SECRET|DB_PASS';
const OCTET = '(?:25[0-5]|2[0-4]\\d|1\\d\\d|[1-9]?\\d)';

const RULES: Rule[] = [
  { kind: 'PEM_KEY', pattern: /-----BEGIN ([A-Z0-9 ]*?)PRIVATE KEY-----[\s\S]*?-----END \1PRIVATE KEY-----/dg },
  {
    kind: 'JWT',
    pattern: /(?<![A-Za-z0-9_-])eyJ[A-Za-z0-9_-]{8,}\.eyJ[A-Za-z0-9_-]{8,}\.[A-Za-z0-9_-]{8,}(?![A-Za-z0-9_-])/dg,
  },
  // Access keys, temporary keys, STS bearer tokens and context credentials.
  { kind: 'AWS_KEY', pattern: /\b(?:AKIA|ASIA|ABIA|ACCA)[A-Z0-9]{16}\b/dg },
  // Personal, OAuth, user-to-server, server-to-server and refresh tokens; fine-grained PATs.
  { kind: 'GITHUB_TOKEN', pattern: /\bgh[pousr]_[A-Za-z0-9]{30,}|\bgithub_pat_[A-Za-z0-9_]{22,}/dg },
  // Bot, user, app, refresh and legacy tokens.
  { kind: 'SLACK_TOKEN', pattern: /\bxox[bpars]-[A-Za-z0-9-]{10,}/dg },
  { kind: 'OPENAI_KEY', pattern: /\bsk-(?:proj-)?[A-Za-z0-9_-]{20,}/dg },
  { kind: 'BEARER_TOKEN', pattern: /\bBearer[ \t]+([A-Za-z0-9._~+/-]{16,}=*)/dg, group: 1 },
  { kind: 'URL_AUTH', pattern: /\b[A-Za-z][A-Za-z0-9+.-]*:\/\/[^\s:@/]+:([^\s@/]+)@/dg, group: 1 },
  {
    kind: 'ENV_SECRET',
    pattern: new RegExp(
      `^[ \\t]*(?:export[ \\t]+)?["']?[A-Za-z0-9_.-]*(?:${ENV_KEYS})[A-Za-z0-9_.-]*["']?[ \\t]*[:=][ \\t]*["']?([^"'#\\r\\n]{4,})`,
      'dgim',
    ),
    group: 1,
    accept: (value) => !/^[$<]/.test(value) && !/^(true|false|null)$/i.test(value),
  },
  {
    kind: 'CREDIT_CARD',
    pattern: /(?<![\w-])(?:\d[ -]?){12,18}\d(?![\w-])/dg,
    accept: (value) => {
      const digits = value.replace(/\D/g, '');
      return digits.length >= 13 && digits.length <= 19 && luhn(digits);
    },
  },
  { kind: 'EMAIL', pii: true, pattern: /[A-Za-z0-9._%+-]+@[A-Za-z0-9.-]+\.[A-Za-z]{2,}/dg },
  {
    kind: 'IPV4',
    pii: true,
    pattern: new RegExp(`(?<![\\d.])${OCTET}(?:\\.${OCTET}){3}(?!\\.?\\d)`, 'dg'),
    accept: (value) => value !== '127.0.0.1' && value !== '0.0.0.0',
  },
];

const PLACEHOLDER = /^\[REDACTED_[A-Z0-9_]+_\d+\]$/;

export function luhn(digits: string): boolean {
  let sum = 0;
  for (let i = 0; i < digits.length; i++) {
    let d = Number(digits[digits.length - 1 - i]);
    if (i % 2 === 1) {
      d *= 2;
      if (d > 9) d -= 9;
    }
    sum += d;
  }
  return sum % 10 === 0;
}

export interface KindReport {
  count: number;
  /** 1-based, sorted, each line once. */
  lines: number[];
}

export interface RedactionResult {
  text: string;
  total: number;
  kinds: Partial<Record<SecretKind, KindReport>>;
}

/** Replaces every secret (and with `pii` personal data) by its placeholder, rule by rule. */
export function redactSecrets(input: string, options: { pii?: boolean } = {}): RedactionResult {
  const counters = new Map<SecretKind, number>();
  const placeholders = new Map<string, string>();
  const kinds: RedactionResult['kinds'] = {};
  let total = 0;
  let text = input;
  for (const rule of RULES) {
    if (rule.pii && !options.pii) continue;
    let out = '';
    let last = 0;
    // Matches come in order, so line numbers are counted on from the previous one.
    let line = 1;
    let counted = 0;
    for (const match of text.matchAll(rule.pattern)) {
      const [start, rawEnd] = match.indices![rule.group ?? 0]!;
      const raw = text.slice(start, rawEnd);
      // Only the trimmed value goes: blanks before a comment stay where they are.
      const value = raw.trim();
      const from = start + raw.indexOf(value);
      if (value === '' || PLACEHOLDER.test(value) || (rule.accept && !rule.accept(value))) continue;
      const key = `${rule.kind}\u0000${value}`;
      let placeholder = placeholders.get(key);
      if (!placeholder) {
        const n = (counters.get(rule.kind) ?? 0) + 1;
        counters.set(rule.kind, n);
        placeholder = `[REDACTED_${rule.kind}_${n}]`;
        placeholders.set(key, placeholder);
      }
      const report = (kinds[rule.kind] ??= { count: 0, lines: [] });
      report.count++;
      for (let i = text.indexOf('\n', counted); i >= 0 && i < from; i = text.indexOf('\n', i + 1)) line++;
      counted = from;
      if (!report.lines.includes(line)) report.lines.push(line);
      total++;
      out += text.slice(last, from) + placeholder;
      last = from + value.length;
    }
    text = out + text.slice(last);
  }
  for (const report of Object.values(kinds)) report.lines.sort((a, b) => a - b);
  return { text, total, kinds };
}

/** «KIND (count)» per kind found, joined by ", ". */
export function redactionSummary(result: RedactionResult): string {
  return Object.entries(result.kinds)
    .map(([kind, report]) => `${kind} (${report.count})`)
    .join(', ');
}
