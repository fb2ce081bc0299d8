// Reads the editor's colours from the page: a hidden probe inside the editor so that the theme
// and the highlight classes style it as they style the text.
import type { EditorView } from '@codemirror/view';
import type { ClassStyle, ColourSource, EditorColours } from './prepare';

const PROBE_CLASS = 'vl-printexport-probe';
const OFF_SCREEN = 'position: absolute; left: -10000px; top: 0; visibility: hidden; pointer-events: none;';

function colourOf(value: string | undefined): string | null {
  return value ? value : null;
}

/** A colour source reading from `view`'s editor; `dispose` removes the probe. */
export function domColourSource(view: EditorView | null): ColourSource & { dispose(): void } {
  const host = view?.dom ?? null;
  if (!host) {
    return {
      editor: () => ({ text: null, background: null, gutterText: null, gutterBackground: null }),
      classStyle: () => ({
        color: null,
        background: null,
        bold: false,
        italic: false,
        underline: false,
        strike: false,
      }),
      dispose: () => undefined,
    };
  }
  const probe = host.ownerDocument.createElement('div');
  probe.className = `cm-content ${PROBE_CLASS}`;
  probe.setAttribute('aria-hidden', 'true');
  probe.style.cssText = OFF_SCREEN;
  const line = host.ownerDocument.createElement('div');
  line.className = 'cm-line';
  const span = host.ownerDocument.createElement('span');
  span.textContent = 'x';
  line.append(span);
  probe.append(line);
  host.append(probe);
  let gutterProbe: HTMLElement | null = null;
  const gutter = (): Element => {
    const shown = host.querySelector('.cm-gutters');
    if (shown) return shown;
    gutterProbe = host.ownerDocument.createElement('div');
    gutterProbe.className = 'cm-gutters';
    gutterProbe.setAttribute('aria-hidden', 'true');
    gutterProbe.style.cssText = OFF_SCREEN;
    host.append(gutterProbe);
    return gutterProbe;
  };
  const view_ = host.ownerDocument.defaultView ?? window;
  return {
    editor(): EditorColours {
      const text = view_.getComputedStyle(span);
      const editor = view_.getComputedStyle(host);
      const g = view_.getComputedStyle(gutter());
      return {
        text: colourOf(text.color),
        background: colourOf(editor.backgroundColor),
        gutterText: colourOf(g.color),
        gutterBackground: colourOf(g.backgroundColor),
      };
    },
    classStyle(classes: string): ClassStyle {
      span.className = classes;
      const cs = view_.getComputedStyle(span);
      const weight = cs.fontWeight;
      const decoration = `${cs.textDecorationLine || ''} ${cs.textDecoration || ''}`;
      const result: ClassStyle = {
        color: colourOf(cs.color),
        background: colourOf(cs.backgroundColor),
        bold: weight === 'bold' || weight === 'bolder' || Number(weight) >= 600,
        italic: cs.fontStyle === 'italic' || cs.fontStyle.startsWith('oblique'),
        underline: decoration.includes('underline'),
        strike: decoration.includes('line-through'),
      };
      span.className = '';
      return result;
    },
    dispose() {
      probe.remove();
      gutterProbe?.remove();
    },
  };
}
