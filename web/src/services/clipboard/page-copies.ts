// Texts copied or cut anywhere in the page: its copy and cut events, and writes through the page
// clipboard (the editor's commands and every tool use it). Watched from the first listener on, so
// the clipboard history, whose code arrives after start, still hears of the copies made before.
import { Emitter, type Event } from '../../base/events';

const TEXT_INPUTS = new Set(['text', 'search', 'url', 'tel', 'email']);

function selectedFieldText(): string | null {
  const active = document.activeElement;
  const field =
    active instanceof HTMLTextAreaElement || (active instanceof HTMLInputElement && TEXT_INPUTS.has(active.type))
      ? active
      : null;
  if (!field || field.selectionStart === null || field.selectionEnd === null) return null;
  return field.value.slice(field.selectionStart, field.selectionEnd);
}

let copies: Emitter<string> | null = null;

function watch(): Emitter<string> {
  const emitter = new Emitter<string>();
  const onCopy = (event: ClipboardEvent) => {
    const data = event.clipboardData?.getData('text/plain');
    const text = data || selectedFieldText() || window.getSelection()?.toString() || '';
    if (text) emitter.fire(text);
  };
  document.addEventListener('copy', onCopy);
  document.addEventListener('cut', onCopy);

  const clipboard = navigator.clipboard as Clipboard | undefined;
  const originalWrite = clipboard?.writeText;
  if (clipboard && originalWrite) {
    clipboard.writeText = async (text: string) => {
      await originalWrite.call(clipboard, text);
      emitter.fire(text);
    };
  }
  return emitter;
}

/** The texts copied, cut or written to the clipboard in this page, as they were (line breaks kept). */
export const onPageCopy: Event<string> = (listener) => (copies ??= watch()).event(listener);
