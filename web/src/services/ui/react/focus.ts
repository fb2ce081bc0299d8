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

/** Whether an element is drawn; where the page cannot tell (no layout), it counts as drawn. */
function isShown(el: HTMLElement): boolean {
  return typeof el.checkVisibility === 'function' ? el.checkVisibility() : !el.closest('[hidden]');
}

const TABBABLE = 'a[href], button, input, select, textarea, [tabindex], [contenteditable=""], [contenteditable="true"]';

/** The controls Tab walks through in a box, in document order; one radio button per group. */
export function tabbableIn(box: HTMLElement): HTMLElement[] {
  const out: HTMLElement[] = [];
  for (const el of box.querySelectorAll(TABBABLE)) {
    if (!isEnabled(el) || el.tabIndex < 0 || !isShown(el)) continue;
    if (el instanceof HTMLInputElement && el.type === 'radio' && el.name) {
      const group = [
        ...(el.form ?? box).querySelectorAll<HTMLInputElement>(`input[type="radio"][name="${CSS.escape(el.name)}"]`),
      ];
      const checked = group.find((radio) => radio.checked && isEnabled(radio));
      if (checked ? checked !== el : group.find((radio) => isEnabled(radio)) !== el) continue;
    }
    out.push(el);
  }
  return out;
}

function cannotHoldFocus(el: HTMLElement, box: HTMLElement): boolean {
  return !el.isConnected || !box.contains(el) || !isEnabled(el) || !isShown(el);
}

/**
 * Keeps the keyboard focus in an open dialog box: when the focused control inside is disabled,
 * hidden or removed, the box takes the focus instead of the page (so Escape and Tab still reach
 * the dialog); a modal box also wraps Tab and Shift+Tab around its own controls. Returns the
 * function that stops it.
 */
export function keepFocusInside(box: HTMLElement, modal: boolean): () => void {
  let last: HTMLElement | null = null;
  let pending = false;
  const check = () => {
    pending = false;
    if (!last || !box.isConnected) return;
    const active = document.activeElement;
    if ((nothingFocused() || active === last) && cannotHoldFocus(last, box)) {
      last = null;
      box.focus({ preventScroll: true });
    }
  };
  const schedule = () => {
    if (pending) return;
    pending = true;
    queueMicrotask(check);
  };
  const onFocusIn = (event: FocusEvent) => {
    last = event.target instanceof HTMLElement && event.target !== box ? event.target : null;
  };
  const onKeyDown = (event: KeyboardEvent) => {
    if (!modal || event.key !== 'Tab' || event.defaultPrevented || event.ctrlKey || event.altKey || event.metaKey)
      return;
    const items = tabbableIn(box);
    const active = document.activeElement;
    const first = items[0];
    const end = items[items.length - 1];
    let target: HTMLElement | undefined;
    if (!first || !end) target = box;
    else if (event.shiftKey && (active === first || active === box)) target = end;
    else if (!event.shiftKey && active === end) target = first;
    if (!target) return;
    event.preventDefault();
    target.focus();
  };
  const observer = new MutationObserver(schedule);
  observer.observe(box, {
    subtree: true,
    childList: true,
    attributes: true,
    attributeFilter: ['disabled', 'hidden', 'inert', 'class', 'style'],
  });
  box.addEventListener('focusin', onFocusIn);
  box.addEventListener('focusout', schedule);
  box.addEventListener('keydown', onKeyDown);
  if (
    document.activeElement instanceof HTMLElement &&
    document.activeElement !== box &&
    box.contains(document.activeElement)
  )
    last = document.activeElement;
  return () => {
    observer.disconnect();
    box.removeEventListener('focusin', onFocusIn);
    box.removeEventListener('focusout', schedule);
    box.removeEventListener('keydown', onKeyDown);
  };
}
