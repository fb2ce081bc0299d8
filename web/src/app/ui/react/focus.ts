// Focus rules of modal dialogs: where the focus goes when one opens, and back when it closes.

function isEnabled(element: Element): element is HTMLElement {
  if (!(element instanceof HTMLElement)) return false;
  if ((element as HTMLButtonElement).disabled) return false;
  return !element.closest('[inert]');
}

const TEXT_INPUT =
  'input:not([type]), input[type="text"], input[type="search"], input[type="email"], input[type="url"], input[type="tel"], input[type="password"], input[type="number"], input[type="radio"]:checked, select, textarea';

/** The element a dialog box focuses on opening. */
export function initialFocusTarget(box: HTMLElement): HTMLElement {
  const first = (selector: string, accept: (el: HTMLElement) => boolean = () => true) =>
    [...box.querySelectorAll(selector)].find((el): el is HTMLElement => isEnabled(el) && accept(el));
  const isDanger = (el: HTMLElement) => el.dataset.danger === 'true';
  const isClose = (el: HTMLElement) => el.classList.contains('vl-dialog-close');
  return (
    first('[autofocus], [data-autofocus="true"]') ??
    first(TEXT_INPUT) ??
    first('button[data-primary="true"]', (el) => !isDanger(el)) ??
    first('button', (el) => !isDanger(el) && !isClose(el)) ??
    box
  );
}

export function nothingFocused(): boolean {
  const active = document.activeElement;
  return active === null || active === document.body || active === document.documentElement || !active.isConnected;
}

const RESTORABLE =
  'input, textarea, select, [contenteditable=""], [contenteditable="true"], [role="tree"], [role="listbox"], [role="grid"]';

/**
 * Gives the focus back to the element that had it before a dialog opened. An editor gets
 * its editor focus; an element in a pane that is no longer the active one is skipped.
 */
export function restoreFocus(previous: Element | null, activePane?: () => string | null): void {
  if (!(previous instanceof HTMLElement) || !previous.isConnected) return;
  const pane = previous.closest<HTMLElement>('[data-pane]')?.dataset.pane;
  if (pane && activePane && activePane() !== pane) return;
  const editor = previous.closest('.cm-editor');
  if (editor) {
    editor.querySelector<HTMLElement>('.cm-content')?.focus({ preventScroll: true });
    return;
  }
  if (previous.closest('[aria-modal="true"]') || previous.matches(RESTORABLE)) {
    previous.focus({ preventScroll: true });
  }
}
