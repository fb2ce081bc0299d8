// What the Encoding menu's check marks ask at every menu opening: the document a command acts on
// and whether a menu entry names its encoding. The conversions themselves load on first use.
import type { App } from '../../services/app';
import type { Document } from '../../services/documents/document';
import type { Eol } from '../../services/documents/deps';
import { encodingDisplayLabel, resolveAnsiEncoding } from '../../services/documents/encoding-labels';
import { defaultBom, resolveChoice } from './choices';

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

/** Whether a menu entry's choice is the document's encoding; the legacy one only when named "ansi". */
export function choiceMatches(app: App, doc: Document, args: unknown): boolean {
  const raw = (args as { encoding?: unknown } | undefined)?.encoding;
  if (typeof raw !== 'string') return false;
  const ansi = legacyEncoding(app);
  const choice = resolveChoice(args, ansi, app.encodings);
  if (!choice) return false;
  if (choice.encoding === ansi && raw.trim().toLowerCase() !== 'ansi') return false;
  return doc.meta.encoding === choice.encoding && doc.meta.bom === (choice.bom ?? defaultBom(choice.encoding));
}
