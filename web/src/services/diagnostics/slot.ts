// The diagnostics' editor extension (their gutter dots, underlines and hover) in the editors from
// the first frame: the checks load after start-up and only fill it, so the text does not move
// sideways when they arrive.
import type { App } from '../app';
import type { Document } from '../documents/document';
import { switchedExtension, type SwitchedExtension } from '../editor/switched-extension';
import { diagnosticsExtension } from './marks';

export const SETTING_LIVE_DIAGNOSTICS = 'editor.liveDiagnostics';
const APPLIED_KEY = 'diagnostics.enabled';

/** Whether the document gets findings: not paged or restricted, and the setting not off for its language. */
export function diagnosticsEnabled(app: App, doc: Document): boolean {
  if (doc.paged !== null || doc.largeFile !== null) return false;
  return app.settings.get<unknown>(SETTING_LIVE_DIAGNOSTICS, doc.meta.languageId) !== false;
}

const slots = new WeakMap<App, SwitchedExtension>();

/** The app's diagnostics extension, added to its editors on first use. */
export function diagnosticsSlot(app: App): SwitchedExtension {
  let slot = slots.get(app);
  if (!slot) {
    // The editors' documents are the app's documents.
    const enabled = (doc: unknown) => diagnosticsEnabled(app, doc as Document);
    slot = switchedExtension(app.editor, APPLIED_KEY, enabled, diagnosticsExtension);
    slots.set(app, slot);
  }
  return slot;
}
