// The editor side: swatch widgets before colour literals and depth classes on brackets.
import { RangeSetBuilder, type Extension, type Text } from '@codemirror/state';
import { Decoration, EditorView, ViewPlugin, WidgetType, type DecorationSet, type ViewUpdate } from '@codemirror/view';
import { scanBrackets } from './brackets';
import type { ColorMatch } from '../../base/colors';
import { findColors, rewriteColor } from './colors';

export const RAINBOW_LOOKBEHIND = 8192;
export const RAINBOW_WINDOW = 65_536;

class SwatchWidget extends WidgetType {
  constructor(
    readonly color: ColorMatch,
    readonly label: string,
  ) {
    super();
  }

  override eq(other: SwatchWidget): boolean {
    return other.color.raw === this.color.raw && other.color.from === this.color.from && other.label === this.label;
  }

  toDOM(view: EditorView): HTMLElement {
    const { color, label } = this;
    const wrap = document.createElement('span');
    wrap.className = 'vl-color-swatch-wrap';
    wrap.dataset.colorToken = color.raw;
    const button = document.createElement('button');
    button.type = 'button';
    button.className = 'vl-color-swatch';
    button.tabIndex = -1;
    button.title = `${label}: ${color.raw}`;
    button.setAttribute('aria-label', `${label} ${color.raw}`);
    button.style.setProperty('--vl-swatch-color', color.css);
    const input = document.createElement('input');
    input.type = 'color';
    input.className = 'vl-color-swatch-input';
    input.tabIndex = -1;
    input.value = color.hex6;
    input.setAttribute('aria-hidden', 'true');
    // The press must not move the focus or the cursor.
    button.addEventListener('mousedown', (event) => event.preventDefault());
    button.addEventListener('click', (event) => {
      event.preventDefault();
      if (view.state.readOnly) return;
      try {
        if (typeof input.showPicker === 'function') input.showPicker();
        else input.click();
      } catch {
        input.click();
      }
    });
    input.addEventListener('change', () => applyPickedColor(view, color, input.value));
    wrap.append(button, input);
    return wrap;
  }

  override ignoreEvent(): boolean {
    return true;
  }
}

/** Writes the chosen colour over the literal, only while the literal is still there. */
export function applyPickedColor(view: EditorView, color: ColorMatch, chosen: string): boolean {
  if (!/^#[0-9a-fA-F]{6}$/.test(chosen) || view.state.readOnly) return false;
  const text = rewriteColor(color, chosen.toLowerCase());
  if (text === color.raw) return false;
  if (view.state.sliceDoc(color.from, color.to) !== color.raw) return false;
  view.dispatch({ changes: { from: color.from, to: color.to, insert: text }, userEvent: 'input.colorPicker' });
  return true;
}

function swatchDecorations(view: EditorView, label: string): DecorationSet {
  const builder = new RangeSetBuilder<Decoration>();
  const doc = view.state.doc;
  let lastLine = 0;
  for (const { from, to } of view.visibleRanges) {
    let pos = from;
    while (pos <= to) {
      const line = doc.lineAt(pos);
      if (line.number > lastLine) {
        lastLine = line.number;
        for (const color of findColors(line.text, line.from)) {
          builder.add(color.from, color.from, Decoration.widget({ widget: new SwatchWidget(color, label), side: -1 }));
        }
      }
      pos = line.to + 1;
    }
  }
  return builder.finish();
}

export function colorSwatches(label: string): Extension {
  return ViewPlugin.fromClass(
    class {
      decorations: DecorationSet;
      constructor(view: EditorView) {
        this.decorations = swatchDecorations(view, label);
      }
      update(update: ViewUpdate) {
        if (update.docChanged || update.viewportChanged) this.decorations = swatchDecorations(update.view, label);
      }
    },
    { decorations: (plugin) => plugin.decorations },
  );
}

const RAINBOW_MARKS = [0, 1, 2, 3].map((n) => Decoration.mark({ class: `vl-rb-${n}` }));

// Showing a document again shows the same lines: each text keeps the brackets of its last scan,
// so that switching between tabs does not scan the same window again. The marks depend only on
// the text and the visible ranges, and a text is never changed in place; the map holds a text
// weakly, so a closed document's text is not kept.
const lastScans = new WeakMap<Text, { ranges: string; marks: DecorationSet }>();

function rainbowDecorations(view: EditorView): DecorationSet {
  const ranges = view.visibleRanges;
  if (ranges.length === 0) return Decoration.none;
  const doc = view.state.doc;
  const key = ranges.map((r) => `${r.from}-${r.to}`).join(',');
  const last = lastScans.get(doc);
  if (last?.ranges === key) return last.marks;
  const marks = scanRainbow(view);
  lastScans.set(doc, { ranges: key, marks });
  return marks;
}

function scanRainbow(view: EditorView): DecorationSet {
  const ranges = view.visibleRanges;
  const visibleFrom = ranges[0]!.from;
  const visibleTo = ranges[ranges.length - 1]!.to;
  if (visibleTo - visibleFrom > RAINBOW_WINDOW) return Decoration.none;
  const length = view.state.doc.length;
  let start = Math.max(0, visibleFrom - RAINBOW_LOOKBEHIND);
  let end = visibleTo;
  if (end - start < RAINBOW_WINDOW) start = Math.max(0, end - RAINBOW_WINDOW);
  if (end - start < RAINBOW_WINDOW) end = Math.min(length, start + RAINBOW_WINDOW);
  const text = view.state.sliceDoc(start, end);
  const brackets = scanBrackets(text, visibleFrom - start, visibleTo - start);
  const builder = new RangeSetBuilder<Decoration>();
  let r = 0;
  for (const { pos, color } of brackets) {
    const at = start + pos;
    while (r < ranges.length && ranges[r]!.to <= at) r++;
    if (r >= ranges.length) break;
    if (at < ranges[r]!.from) continue;
    builder.add(at, at + 1, RAINBOW_MARKS[color]!);
  }
  return builder.finish();
}

export const rainbowBrackets = ViewPlugin.fromClass(
  class {
    decorations: DecorationSet;
    constructor(view: EditorView) {
      this.decorations = rainbowDecorations(view);
    }
    update(update: ViewUpdate) {
      if (update.docChanged || update.viewportChanged) this.decorations = rainbowDecorations(update.view);
    }
  },
  { decorations: (plugin) => plugin.decorations },
);
