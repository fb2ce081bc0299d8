// The plugin store's errors and the sentence each failure is shown with: every back-end refusal
// ("<category>: <detail>") and every network fault gets a text of the "pluginstore" namespace.
import { BackendError } from '../../backend/errors';

export type TextVars = Record<string, string | number>;

/** A text key of the "pluginstore" namespace and its variables. */
export interface FailureDescription {
  key: string;
  vars: TextVars;
}

/** A refusal of the store itself, already worded. */
export class StoreRefusal extends Error {
  override readonly name = 'StoreRefusal';

  constructor(
    readonly key: string,
    readonly vars: TextVars = {},
  ) {
    super(key);
  }
}

export class ConsentDeclined extends Error {
  override readonly name = 'ConsentDeclined';

  constructor() {
    super('the user declined');
  }
}

/** "index.json" could not be read. */
export class IndexError extends Error {
  override readonly name = 'IndexError';
}

const CATEGORY = /^([a-z]+): ([\s\S]*)$/;
const CATEGORIES = new Set(['checksum', 'signature', 'unsafe', 'limit', 'package', 'download']);

const TRANSFER_ERRORS: Readonly<Record<string, string>> = {
  'could not resolve the proxy': 'proxy',
  'could not resolve the host': 'host',
  'could not connect to the server': 'connect',
  'a secure connection to the server could not be made': 'secure',
  'the server sent no answer': 'noAnswer',
  'the connection to the server broke off': 'brokeOff',
  "the server's certificate is not trusted": 'certificate',
  'the request failed': 'failed',
};

const failure = (key: string, vars: TextVars): FailureDescription => ({ key: `pluginstore:failure.${key}`, vars });

/** The network sentence of a download failure's text, or null for the category's general text. */
function networkText(text: string, vars: TextVars): FailureDescription | null {
  if (/timed out|too slow/i.test(text)) return failure('timeout', vars);
  const transfer = TRANSFER_ERRORS[text];
  if (transfer) return failure(`net.${transfer}`, vars);
  if (text.startsWith('curl is not installed')) return failure('net.noCurl', vars);
  const answered = /^(.*) answered (\d{3})/s.exec(text);
  if (answered) {
    const [, url = '', status = ''] = answered;
    return failure(status === '404' ? 'net.notFound' : 'net.status', { ...vars, url, status });
  }
  const insecure = /^(.*) redirected to an address that is not secure \((.*)\)$/s.exec(text);
  if (insecure) return failure('net.insecureRedirect', { ...vars, url: insecure[1]!, next: insecure[2]! });
  const redirect = /^(.*) redirected (?:nowhere|more than \d+ times)$/s.exec(text);
  if (redirect) return failure('net.redirect', { ...vars, url: redirect[1]! });
  return null;
}

/** A name quoted with JSON escapes, read back; unchanged when it is not a JSON string. */
function unquote(quoted: string): string {
  try {
    const value: unknown = JSON.parse(`"${quoted}"`);
    return typeof value === 'string' ? value : quoted;
  } catch {
    return quoted;
  }
}

function special(category: string, detail: string): FailureDescription | null {
  const vars = { detail };
  switch (category) {
    case 'download':
      return networkText(detail, vars);
    case 'signature': {
      if (detail.includes('no valid registry public key')) return failure('noKey', vars);
      const download = /^index\.json\.minisig could not be downloaded: download: (.*)$/s.exec(detail);
      // A signature the server does not have stays a signature failure.
      if (download && !/ answered \d{3}/.test(download[1]!)) return networkText(download[1]!, vars);
      return null;
    }
    case 'package':
      // The back end files a list it cannot read under "package" too; it is no package.
      return /^index\.json\b/.test(detail) ? failure('index', vars) : null;
    case 'limit': {
      const size = /^the response is larger than (\d+(?:\.\d+)?) MB$/.exec(detail);
      return size ? failure('tooLarge', { ...vars, mb: Number(size[1]) }) : null;
    }
    case 'unsafe': {
      const entry = /^the package entry "(.*)" (appears twice in the package|is both a file and a folder)$/s.exec(
        detail,
      );
      if (!entry) return null;
      const key = entry[2] === 'appears twice in the package' ? 'duplicate' : 'fileAndFolder';
      return failure(key, { ...vars, name: unquote(entry[1]!) });
    }
    default:
      return null;
  }
}

/** The sentence a failure of the store is shown with. */
export function describe(error: unknown): FailureDescription {
  if (error instanceof StoreRefusal) return { key: error.key, vars: error.vars };
  if (error instanceof IndexError) return failure('index', { detail: error.message });
  const { message } = BackendError.from(error);
  const match = CATEGORY.exec(message);
  if (!match || !CATEGORIES.has(match[1]!)) return failure('other', { detail: message });
  const [, category = '', detail = ''] = match;
  return special(category, detail) ?? failure(category, { detail });
}
