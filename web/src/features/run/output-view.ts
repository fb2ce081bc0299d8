// The run output's text area: a read-only CodeMirror view fed by the OutputBuffer in batches,
// with ANSI marks, file links and following of the end unless the user scrolls away.
import { selectAll, standardKeymap } from '@codemirror/commands';
import {
  ChangeSet,
  Compartment,
  EditorState,
  Prec,
  StateEffect,
  StateField,
  type Extension,
  type Range,
} from '@codemirror/state';
import { Decoration, EditorView, ViewPlugin, keymap, type DecorationSet, type ViewUpdate } from '@codemirror/view';
import { Observable, toDisposable, type Disposable } from '../../base/events';
import { findLinks, resolveLinkPath } from './links';
import { OutputBuffer, type InfoKind, type OutputLimits, type OutputMark, type RunStream } from './output-buffer';

export interface RunOutputOptions {
  homeDir: string;
  wrap: boolean;
  keymap: () => Extension;
  label: () => string;
  open: (target: { path: string; line: number; column?: number }) => void;
  limits?: Partial<OutputLimits>;
}

export const FLUSH_DELAY_MS = 30;
const FOLLOW_SLACK_PX = 4;
const GESTURE_WINDOW_MS = 1000;
const MARK_CACHE_LIMIT = 4096;
const EDITING_KEYS = new Set(['Enter', 'Backspace', 'Delete', 'Mod-Backspace', 'Mod-Delete', 'Shift-Backspace']);

const addMarks = StateEffect.define<Range<Decoration>[]>();

const marksField = StateField.define<DecorationSet>({
  create: () => Decoration.none,
  update(marks, tr) {
    let next = marks.map(tr.changes);
    for (const effect of tr.effects) if (effect.is(addMarks)) next = next.update({ add: effect.value, sort: true });
    return next;
  },
  provide: (field) => EditorView.decorations.from(field),
});

/** One mark decoration per distinct presentation, cached up to a limit. */
class MarkCache {
  private readonly cache = new Map<string, Decoration>();
  get(cls: string, css: string): Decoration {
    const key = `${cls}\u0000${css}`;
    let mark = this.cache.get(key);
    if (!mark) {
      mark = Decoration.mark(css ? { class: cls, attributes: { style: css } } : { class: cls });
      if (this.cache.size >= MARK_CACHE_LIMIT) this.cache.clear();
      this.cache.set(key, mark);
    }
    return mark;
  }
}

function linkDecorations(view: EditorView, cwd: () => string | null, homeDir: string): DecorationSet {
  const ranges: Range<Decoration>[] = [];
  const seen = new Set<number>();
  for (const { from, to } of view.visibleRanges) {
    for (let pos = from; pos <= to;) {
      const line = view.state.doc.lineAt(pos);
      if (!seen.has(line.number)) {
        seen.add(line.number);
        for (const link of findLinks(line.text)) {
          const path = resolveLinkPath(link.path, cwd(), homeDir);
          const attributes: Record<string, string> = { 'data-path': path, 'data-line': String(link.line), title: path };
          if (link.column !== undefined) attributes['data-column'] = String(link.column);
          ranges.push(
            Decoration.mark({ class: 'vl-run-link', attributes }).range(line.from + link.from, line.from + link.to),
          );
        }
      }
      pos = line.to + 1;
    }
  }
  return Decoration.set(ranges, true);
}

export class RunOutput {
  readonly follow = new Observable<boolean>(true);
  readonly dropped = new Observable<number>(0);
  /** The folder that relative link paths resolve against. */
  cwd: string | null = null;
  readonly buffer: OutputBuffer;
  private created: EditorState | null = null;
  private view: EditorView | null = null;
  private timer: ReturnType<typeof setTimeout> | null = null;
  private lastGesture = -Infinity;
  private readonly marks = new MarkCache();
  private readonly wrapping = new Compartment();
  private wrap: boolean;
  private readonly appKeys = new Compartment();
  private readonly labelling = new Compartment();
  private detach: (() => void) | null = null;

  constructor(private readonly options: RunOutputOptions) {
    this.buffer = new OutputBuffer(options.limits);
    this.wrap = options.wrap;
  }

  // Built on first use: most sessions never run a command.
  private get state(): EditorState {
    return (this.created ??= EditorState.create({ extensions: this.extensions() }));
  }

  private set state(next: EditorState) {
    this.created = next;
  }

  private extensions(): Extension {
    const home = this.options.homeDir;
    const cwd = () => this.cwd;
    const links = ViewPlugin.fromClass(
      class {
        decorations: DecorationSet;
        constructor(view: EditorView) {
          this.decorations = linkDecorations(view, cwd, home);
        }
        update(update: ViewUpdate) {
          if (update.docChanged || update.viewportChanged) this.decorations = linkDecorations(update.view, cwd, home);
        }
      },
      { decorations: (plugin) => plugin.decorations },
    );
    const movement = standardKeymap.filter((binding) => !binding.key || !EDITING_KEYS.has(binding.key));
    return [
      EditorState.readOnly.of(true),
      Prec.highest(keymap.of([{ key: 'Mod-a', run: selectAll }, ...movement])),
      this.appKeys.of(this.options.keymap()),
      this.wrapping.of(this.wrap ? EditorView.lineWrapping : []),
      this.labelling.of(this.contentAttributes()),
      marksField,
      links,
      EditorView.domEventHandlers({
        click: (event, view) => this.onClick(event, view),
      }),
    ];
  }

  private contentAttributes(): Extension {
    return EditorView.contentAttributes.of({ 'aria-readonly': 'true', 'aria-label': this.options.label() });
  }

  private onClick(event: MouseEvent, view: EditorView): boolean {
    if (event.button !== 0 || !view.state.selection.main.empty) return false;
    const target = (event.target as HTMLElement | null)?.closest?.('.vl-run-link') as HTMLElement | null;
    if (!target) return false;
    const path = target.dataset.path;
    const line = Number(target.dataset.line);
    if (!path || !line) return false;
    const column = target.dataset.column ? Number(target.dataset.column) : undefined;
    event.preventDefault();
    this.options.open(column === undefined ? { path, line } : { path, line, column });
    return true;
  }

  get mounted(): boolean {
    return this.view !== null;
  }

  mount(element: HTMLElement): Disposable {
    if (this.view) this.unmount();
    this.flush();
    const view = new EditorView({ state: this.state, parent: element });
    this.view = view;
    this.detach = this.watchScrolling(view);
    if (this.follow.get()) this.scrollToEnd();
    return toDisposable(() => {
      if (this.view === view) this.unmount();
    });
  }

  unmount(): void {
    if (!this.view) return;
    this.detach?.();
    this.detach = null;
    this.state = this.view.state;
    this.view.destroy();
    this.view = null;
  }

  private watchScrolling(view: EditorView): () => void {
    const scroller = view.scrollDOM;
    const gesture = () => void (this.lastGesture = performance.now());
    const onScroll = () => {
      const fromBottom = scroller.scrollHeight - scroller.scrollTop - scroller.clientHeight;
      if (fromBottom < FOLLOW_SLACK_PX) this.follow.set(true);
      else if (performance.now() - this.lastGesture < GESTURE_WINDOW_MS) this.follow.set(false);
    };
    const events = ['wheel', 'touchmove', 'pointerdown', 'keydown'] as const;
    for (const name of events) scroller.addEventListener(name, gesture, { passive: true });
    scroller.addEventListener('scroll', onScroll, { passive: true });
    return () => {
      for (const name of events) scroller.removeEventListener(name, gesture);
      scroller.removeEventListener('scroll', onScroll);
    };
  }

  write(stream: RunStream, text: string): void {
    this.buffer.write(stream, text);
    if (this.timer === null) this.timer = setTimeout(() => this.flush(), FLUSH_DELAY_MS);
  }

  info(kind: InfoKind, text: string): void {
    this.buffer.writeInfo(kind, text);
    this.flush();
  }

  clear(): void {
    this.buffer.clear();
    this.flush();
    this.setFollow(true);
  }

  get text(): string {
    this.flush();
    return this.currentState().doc.toString();
  }

  /** The style marks as {from, to, cls}. */
  get styles(): Array<{ from: number; to: number; cls: string }> {
    this.flush();
    const out: Array<{ from: number; to: number; cls: string }> = [];
    const cursor = this.currentState().field(marksField).iter();
    for (; cursor.value; cursor.next())
      out.push({ from: cursor.from, to: cursor.to, cls: String(cursor.value.spec.class ?? '') });
    return out;
  }

  setWrap(on: boolean): void {
    this.wrap = on;
    this.reconfigure(this.wrapping.reconfigure(on ? EditorView.lineWrapping : []));
  }

  refreshKeymap(): void {
    this.reconfigure(this.appKeys.reconfigure(this.options.keymap()));
  }

  refreshLabel(): void {
    this.reconfigure(this.labelling.reconfigure(this.contentAttributes()));
  }

  setFollow(on: boolean): void {
    this.follow.set(on);
    if (on) this.scrollToEnd();
  }

  focus(): void {
    this.view?.focus();
  }

  scrollToEnd(): void {
    const view = this.view;
    if (!view) return;
    // The view scrolls in its own measure cycle; reading the scroll height here would force a layout per flush.
    view.dispatch({ effects: EditorView.scrollIntoView(view.state.doc.length, { y: 'end' }) });
  }

  flush(): void {
    if (this.timer !== null) {
      clearTimeout(this.timer);
      this.timer = null;
    }
    const ops = this.buffer.takeOps();
    if (ops.length > 0) {
      try {
        this.apply(ops);
      } catch (error) {
        console.error('[vantorel] could not show run output', error);
        const doc = this.currentState().doc;
        const lengths: number[] = [];
        for (let n = 1; n < doc.lines; n++) lengths.push(doc.line(n).length + 1);
        this.buffer.resync(lengths, doc.length);
      }
      if (this.follow.get()) this.scrollToEnd();
    }
    this.dropped.set(this.buffer.droppedLines);
  }

  private apply(ops: ReturnType<OutputBuffer['takeOps']>): void {
    const state = this.currentState();
    let changes = ChangeSet.empty(state.doc.length);
    let marks: OutputMark[] = [];
    for (const op of ops) {
      const length = changes.newLength;
      const step =
        op.type === 'append'
          ? ChangeSet.of({ from: op.at, insert: op.text }, length)
          : ChangeSet.of({ from: op.from, to: op.to }, length);
      marks = marks
        .map((m) => ({ ...m, from: step.mapPos(m.from, 1), to: step.mapPos(m.to, -1) }))
        .filter((m) => m.from < m.to);
      if (op.type === 'append') marks.push(...op.marks);
      changes = changes.compose(step);
    }
    const ranges = marks.map((m) => this.marks.get(m.cls, m.css).range(m.from, m.to));
    const spec = { changes, effects: ranges.length ? addMarks.of(ranges) : [] };
    if (this.view) this.view.dispatch(spec);
    else this.state = this.state.update(spec).state;
  }

  /** A state not built yet takes the current wrap, keys and label when it is. */
  private reconfigure(effect: StateEffect<unknown>): void {
    if (this.view) this.view.dispatch({ effects: effect });
    else if (this.created) this.created = this.created.update({ effects: effect }).state;
  }

  private currentState(): EditorState {
    return this.view ? this.view.state : this.state;
  }

  destroy(): void {
    if (this.timer !== null) clearTimeout(this.timer);
    this.timer = null;
    this.unmount();
    this.buffer.clear();
    this.buffer.takeOps();
    this.created = null;
  }
}
