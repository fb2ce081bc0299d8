// The window-level listeners an open menu needs: keys and outside clicks go to the menu, and
// losing the window's focus (or focus moving into a frame) closes it after a short delay.

const BLUR_CLOSE_MS = 250;

export function listenWhileMenuOpen(handlers: {
  keydown: (event: KeyboardEvent) => void;
  mousedown: (event: MouseEvent) => void;
  close: () => void;
}): () => void {
  const { keydown, mousedown, close } = handlers;
  let blurTimer: ReturnType<typeof setTimeout> | null = null;
  const blur = () => {
    blurTimer = setTimeout(() => {
      if (!document.hasFocus() || document.activeElement instanceof HTMLIFrameElement) close();
    }, BLUR_CLOSE_MS);
  };
  const focus = () => {
    if (blurTimer !== null) clearTimeout(blurTimer);
  };
  window.addEventListener('keydown', keydown, true);
  window.addEventListener('mousedown', mousedown, true);
  window.addEventListener('blur', blur);
  window.addEventListener('focus', focus);
  return () => {
    window.removeEventListener('keydown', keydown, true);
    window.removeEventListener('mousedown', mousedown, true);
    window.removeEventListener('blur', blur);
    window.removeEventListener('focus', focus);
    if (blurTimer !== null) clearTimeout(blurTimer);
  };
}
