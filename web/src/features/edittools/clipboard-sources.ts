// Where clipboard-history texts come from: the page's copies (its copy and cut events and writes
// through the page clipboard, kept from the start while this code is on its way), and the system
// clipboard read when the window comes back.
import type { App } from '../../services/app';
import { featureEvents } from '../../services/contributions/registry';
import { DESKTOP_KIND } from '../../backend/domains/window';
import { MEGABYTE, normalizeBreaks } from './clipboard-history';
import { CLIPBOARD, WINDOW } from '../../services/backend-domains';

const EDGE = 256;

/** A cheap equality for long texts: length and both ends. */
function sameText(a: string | null, b: string): boolean {
  if (a === null) return false;
  if (a.length <= MEGABYTE || b.length <= MEGABYTE) return a === b;
  return a.length === b.length && a.slice(0, EDGE) === b.slice(0, EDGE) && a.slice(-EDGE) === b.slice(-EDGE);
}

export interface ClipboardSources {
  /** Whether the system clipboard can be read (false once a read failed or is not allowed). */
  readonly readable: () => boolean;
  dispose(): void;
}

export function watchClipboard(app: App, record: (text: string) => void, onReadable: () => void): ClipboardSources {
  let last: string | null = null;
  let readable = true;
  let refused = false;
  const note = (text: string) => {
    const normalized = normalizeBreaks(text);
    last = normalized;
    record(normalized);
  };
  const markUnreadable = () => {
    if (!readable) return;
    readable = false;
    onReadable();
  };

  const copied = featureEvents(app, 'edittools').on('textCopied', note);

  const readSystem = async () => {
    let text: string | null;
    try {
      if (app.service(WINDOW).kind === DESKTOP_KIND) {
        text = await app.service(CLIPBOARD).readClipboardText({ skipConcealed: true });
      } else {
        if (refused || !document.hasFocus() || !navigator.clipboard?.readText) return markUnreadable();
        const chromium = /Chrom(e|ium)\//.test(navigator.userAgent);
        const permission = await navigator.permissions
          ?.query({ name: 'clipboard-read' as PermissionName })
          .catch(() => null);
        if (!(permission?.state === 'granted' || (permission?.state === 'prompt' && chromium))) return markUnreadable();
        try {
          text = await navigator.clipboard.readText();
        } catch (error) {
          refused = true;
          throw error;
        }
      }
    } catch {
      return markUnreadable();
    }
    if (!text) return;
    const normalized = normalizeBreaks(text);
    if (sameText(last, normalized)) return;
    last = normalized;
    record(normalized);
  };
  const onFocus = () => void readSystem();
  const onVisible = () => {
    if (document.visibilityState === 'visible') void readSystem();
  };
  window.addEventListener('focus', onFocus);
  document.addEventListener('visibilitychange', onVisible);

  return {
    readable: () => readable,
    dispose: () => {
      copied.dispose();
      window.removeEventListener('focus', onFocus);
      document.removeEventListener('visibilitychange', onVisible);
    },
  };
}
