// Remote failures as plain sentences. The back end labels its own remote errors ("auth: ...",
// "timeout: ..."); such a label says more than the error code, so it is read first. The label
// or code gives a sentence in the UI language; what the back end said, always in English, comes
// as a second line under it, unless it only says the sentence again.
import { BackendError } from '../../backend/errors';

export type Translate = (key: string, values?: Record<string, unknown>) => string;

/** A failure told to the user: the translated sentence, and the back end's own words. */
export interface RemoteErrorText {
  message: string;
  detail?: string;
}

const LABELS = new Set(['auth', 'unreachable', 'timeout', 'notConnected', 'tls', 'protocol', 'key', 'keyFile']);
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
/** Codes whose sentence names the file and needs nothing of the back end's words. */
const COMPLETE = new Set(['notFound', 'permissionDenied', 'isDirectory', 'alreadyExists', 'tooLarge', 'cancelled']);
const LABELLED = /^([a-zA-Z]+):\s?([\s\S]*)$/;

/** The back end's texts that say no more than their label's sentence. */
const RESTATING: Record<string, readonly string[]> = {
  timeout: ['the server did not answer in time', 'the server did not answer'],
  notConnected: ['the site is not connected', 'not connected'],
};

const plain = (text: string) =>
  text
    .trim()
    .replace(/[.!]+$/, '')
    .toLowerCase();

function withDetail(message: string, detail: string, restating: readonly string[] = []): RemoteErrorText {
  const shown = detail.trim();
  if (shown === '' || restating.includes(plain(shown))) return { message };
  return { message, detail: shown };
}

/** The one way a remote failure becomes text: every remote message is made here. */
export function remoteErrorParts(t: Translate, error: unknown, name = ''): RemoteErrorText {
  const { code, message } = BackendError.from(error);
  const labelled = LABELLED.exec(message);
  if (labelled && LABELS.has(labelled[1]!)) {
    const label = labelled[1]!;
    return withDetail(t(`remote:error.${label}`), labelled[2]!, RESTATING[label]);
  }
  if (CODES.has(code)) {
    const text = t(`remote:error.${code}`, { name });
    return COMPLETE.has(code) ? { message: text } : withDetail(text, message);
  }
  return withDetail(t('remote:error.generic', { name }), message);
}

/** The failure as one text: the sentence, and the back end's words on a line of their own. */
export function remoteErrorText(t: Translate, error: unknown, name = ''): string {
  const { message, detail } = remoteErrorParts(t, error, name);
  return detail === undefined ? message : `${message}\n${detail}`;
}
