// The security commands on the active document: the main selection, or all of it when empty.
import { createElement } from 'react';
import type { Text } from '@codemirror/state';
import type { EditorView } from '@codemirror/view';
import type { App } from '../../services/app';
import { dispatchToolEdit } from '../../services/editor/tool-text';
import { asText } from '../../services/text/line-block';
import { decryptText, encryptText, isEncryptedBlock, LocalCryptoError } from './crypto';
import { PasswordDialog } from './PasswordDialog';
import { redactionSummary, redactSecrets } from './secrets';

interface Target {
  view: EditorView;
  /** The document as it was read; any edit since makes a new one. */
  doc: Text;
  from: number;
  to: number;
  text: string;
}

function target(app: App): Target | null {
  const doc = app.docs.active();
  const view = app.docs.activeView();
  if (!doc || !view || doc.largeFile?.mode === 'paged') return null;
  const main = view.state.selection.main;
  const [from, to] = main.empty ? [0, view.state.doc.length] : [main.from, main.to];
  return { view, doc: view.state.doc, from, to, text: view.state.sliceDoc(from, to) };
}

/** Replaces the target's range as one edit, unless the document changed meanwhile. */
function replace(app: App, found: Target, text: string, name: string): boolean {
  const { view, from, to } = found;
  if (view.state.doc !== found.doc) {
    app.notifications.warn(app.t('securitytools:notify.changed'));
    return false;
  }
  dispatchToolEdit(view, { changes: { from, to, insert: asText(text) } }, name);
  return true;
}

export function scanSecrets(app: App): boolean {
  const found = target(app);
  if (!found) return false;
  const result = redactSecrets(found.text);
  if (result.total === 0) app.notifications.info(app.t('securitytools:notify.noSecrets'));
  else
    app.notifications.warn(
      app.t('securitytools:notify.detected', { count: result.total, summary: redactionSummary(result) }),
    );
  return true;
}

export function redactInPlace(app: App): boolean {
  const found = target(app);
  if (!found) return false;
  const result = redactSecrets(found.text);
  if (result.total === 0) {
    app.notifications.info(app.t('securitytools:notify.noSecrets'));
    return false;
  }
  if (!replace(app, found, result.text, 'redactSecrets')) return false;
  app.notifications.success(app.t('securitytools:notify.redacted', { count: result.total }));
  return true;
}

export function sanitizeToNewTab(app: App): boolean {
  const found = target(app);
  if (!found) return false;
  const result = redactSecrets(found.text, { pii: true });
  app.docs.newDocument(app.docs.activePane(), result.text);
  app.notifications.success(app.t('securitytools:notify.sanitized', { count: result.total }));
  return true;
}

const askPassword = (app: App, mode: 'encrypt' | 'decrypt') =>
  app.dialogs.show<string | null>((close) => createElement(PasswordDialog, { mode, close }), null);

function cryptoFailed(app: App, error: unknown): false {
  if (error instanceof LocalCryptoError) app.notifications.error(error.message);
  else throw error;
  return false;
}

export async function encryptSelection(app: App): Promise<boolean> {
  const found = target(app);
  if (!found) return false;
  const password = await askPassword(app, 'encrypt');
  if (password === null) return false;
  try {
    const block = await encryptText(found.text, password);
    if (!replace(app, found, block, 'encryptText')) return false;
  } catch (error) {
    return cryptoFailed(app, error);
  }
  app.notifications.success(app.t('securitytools:notify.encrypted'));
  return true;
}

export async function decryptSelection(app: App): Promise<boolean> {
  const found = target(app);
  if (!found) return false;
  if (!isEncryptedBlock(found.text)) {
    app.notifications.error(app.t('securitytools:notify.notBlock'));
    return false;
  }
  const password = await askPassword(app, 'decrypt');
  if (password === null) return false;
  try {
    const plain = await decryptText(found.text, password);
    if (!replace(app, found, plain, 'decryptText')) return false;
  } catch (error) {
    return cryptoFailed(app, error);
  }
  app.notifications.success(app.t('securitytools:notify.decrypted'));
  return true;
}
