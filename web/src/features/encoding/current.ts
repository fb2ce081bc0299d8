// The document a command acts on, the line endings and the legacy encoding's name. The
// conversions themselves load on first use.
import type { App } from '../../services/app';
import type { Document } from '../../services/documents/document';
import type { Eol } from '../../services/documents/deps';
import { encodingDisplayLabel, resolveAnsiEncoding } from '../../services/documents/encoding-labels';

export const EOLS: readonly Eol[] = ['crlf', 'lf', 'cr'];

export function legacyEncoding(app: App): string {
  return resolveAnsiEncoding(app.settings.get('files.ansiEncoding'), app.i18n.locale, app.encodings);
}

export function labelOf(app: App, encoding: string, bom: boolean): string {
  return encodingDisplayLabel(encoding, bom, legacyEncoding(app), app.encodings);
}

export function targetDocument(app: App, args: unknown): Document | null {
  const id = (args as { docId?: unknown } | undefined)?.docId;
  return typeof id === 'string' ? (app.docs.get(id) ?? null) : app.docs.active();
}
