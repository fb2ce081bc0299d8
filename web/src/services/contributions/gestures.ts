// A mouse gesture a declared feature takes over, made before its code is there: the editor's own
// handling draws it meanwhile, and once the code arrives the gesture is done again as the feature
// does it, from the same start to the same end. Keys typed after it wait for that, as keys typed
// after a command's key wait for its code.
import { Prec, type Extension } from '@codemirror/state';
import { EditorView, type MouseSelectionStyle } from '@codemirror/view';
import type { DeclaredGesture } from './declaration';

export interface GestureStandIn {
  gestures: readonly DeclaredGesture[];
  /** True once the feature's code is in (its own handling is then in the editor). */
  loaded(): boolean;
  /** Waits for the code, keys held meanwhile; resolves with whether it arrived, the keys still held. */
  arrival(): { arrived: Promise<boolean>; release: () => void };
}

const HELD: Record<DeclaredGesture['drag'][number], (event: MouseEvent) => boolean> = {
  Alt: (event) => event.altKey,
  Shift: (event) => event.shiftKey,
  Ctrl: (event) => event.ctrlKey,
  Meta: (event) => event.metaKey,
};

type MakeSelectionStyle = (view: EditorView, event: MouseEvent) => MouseSelectionStyle | null;

const matches = (gesture: DeclaredGesture, event: MouseEvent) =>
  event.button === 0 && gesture.drag.every((modifier) => HELD[modifier](event));

/** The editor extension that stands in for the gestures of one feature. */
export function gestureStandIn(feature: GestureStandIn): Extension {
  const make: MakeSelectionStyle = (view, start) => {
    if (feature.loaded() || !feature.gestures.some((gesture) => matches(gesture, start))) return null;
    /** The first other handling that takes this gesture: the feature's once it is in, else the editor's. */
    const other = (): MouseSelectionStyle | null => {
      for (const style of view.state.facet(EditorView.mouseSelectionStyle)) {
        if (style === make) continue;
        const taken = style(view, start);
        if (taken) return taken;
      }
      return null;
    };
    let current = other();
    let upgraded = false;
    let last = start;
    let up = false;
    const { arrived, release } = feature.arrival();
    let outcome: boolean | null = null;

    const finish = () => {
      if (!up || outcome === null) return;
      if (outcome && !upgraded && view.dom.isConnected) {
        // The gesture ended before the code arrived: the feature does it now, from start to end.
        const own = other();
        if (own) view.dispatch({ selection: own.get(last, false, false), userEvent: 'select.pointer' });
      }
      release();
    };
    const mouseUp = () => {
      view.dom.ownerDocument.removeEventListener('mouseup', mouseUp, true);
      up = true;
      finish();
    };
    view.dom.ownerDocument.addEventListener('mouseup', mouseUp, true);
    void arrived.then((ok) => {
      outcome = ok;
      finish();
    });

    return {
      get(event, extend, multiple) {
        last = event;
        if (outcome && !upgraded) {
          // The code arrived during the drag: its own handling takes the rest of it.
          upgraded = true;
          current = other() ?? current;
        }
        return current ? current.get(event, extend, multiple) : view.state.selection;
      },
      update(update) {
        const again = current?.update(update) ?? false;
        // Asked again once the code has come in, so its handling takes over the drag at once.
        return again || (outcome === true && !upgraded);
      },
    };
  };
  return Prec.highest(EditorView.mouseSelectionStyle.of(make));
}
