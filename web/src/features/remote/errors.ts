// Remote failures as plain sentences. The back end labels its own remote errors ("auth: ...",
// "timeout: ..."); such a label says more than the error code, so it is read first.
import { BackendError } from '../../backend/errors';

export type Translate = (key: string, values?: Record<string, unknown>) => string;

const LABELS = new Set(['auth', 'unreachable', 'timeout', 'notConnected', 'tls', 'protocol', 'key']);
const CODES = new Set([
  'notFound',
  'permissionDenied',
  'isDirectory',
  'alreadyExists',
  'invalidInput',
  'tooLarge',
  'cancelled',
  'unsupportedEncoding',
]);
const LABELLED = /^([a-zA-Z]+):\s?([\s\S]*)$/;

export function remoteErrorText(t: Translate, error: unknown, name = ''): string {
  const { code, message } = BackendError.from(error);
  const labelled = LABELLED.exec(message);
  if (labelled && LABELS.has(labelled[1]!)) {
    return t(`remote:error.${labelled[1]}`, { detail: labelled[2]!.trim() });
  }
  if (CODES.has(code)) return t(`remote:error.${code}`, { name, detail: message });
  return t('remote:error.generic', { name, detail: message });
}
