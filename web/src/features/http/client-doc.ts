// What marks the client tab and ".http" files; the light part the registration needs at boot.
import type { Document } from '../../services/documents/document';
import { isHttpFileName } from './io/httpfile';

export const CLIENT_FLAG = 'http.client';
export const NS = 'http';
/** The context menu of a collection tree row. */
export const ITEM_MENU = 'http/item';

export function isClientDoc(doc: { data: Map<string, unknown> } | null | undefined): boolean {
  return doc?.data.get(CLIENT_FLAG) === true;
}

export function isHttpFileDoc(doc: Document | null | undefined): boolean {
  return !!doc && !doc.paged && doc.largeFile?.mode !== 'paged' && isHttpFileName(doc.path ?? doc.untitledName);
}
