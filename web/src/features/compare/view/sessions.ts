// The open compares of one window: starting them (two documents, the last save, the clipboard,
// selections, a given text), recomputing while the documents change, drawing each result on
// both editors, and ending them.
import type { EditorState, Transaction } from '@codemirror/state';
import { EditorSelection } from '@codemirror/state';
import { EditorView } from '@codemirror/view';
import { Emitter } from '../../../base/events';
import type { App } from '../../../services/app';
import { otherPane, type Document, type EditorSlot, type PaneId } from '../../../services/documents/document';
import { selectionBlock } from '../../../services/text/line-block';
import { CompareModel } from '../model/compare-model';
import { PAGE_MAX_CHARS } from '../model/engine';
import type { TextEdit } from '../model/line-index';
import type { CompareOptions, CompareResult, IgnoreSpaces, LineSpan } from '../model/types';
import { compareUnifiedDiff } from '../model/unified';
import { sideMarks } from './line-marks';
import {
  computeSpacers,
  countedHeight,
  lineHeights,
  measuresBlocks,
  spacersChanged,
  type BlockHeight,
  type Side,
  type SideSpacers,
} from './spacers';
import { navModel } from './navbar-model';
import { foldedCount, foldedRuns, foldedSegments, type FoldedRun } from './folds';
import { anchorPositions, compareField, setCompareDrawing, setCompareSpacers, type FoldedLines } from './state';
import { SPACE_MODES } from '../options';
import type { PreviousActive } from '../previous-active';
import { CLIPBOARD, COMPARE } from '../../../services/backend-domains';
import { featureEvents } from '../../../services/contributions/registry';

export type CompareKind = 'documents' | 'lastSave' | 'clipboard' | 'selections';

/** Settings whose change needs new results. */
export const RESULT_SETTINGS = [
  'compare.ignoreSpaces',
  'compare.ignoreCase',
  'compare.ignoreEmptyLines',
  'compare.detectMoves',
];

const RECOMPUTE_MS = 250;
const LARGE_RECOMPUTE_MS = 1000;
const ALIGN_MS = 16;

interface SideRef {
  doc: Document;
  pane: PaneId;
  temp: boolean;
  /** The compared characters, from a first line's start to a last line's end; null for all. */
  range: { from: number; to: number } | null;
}

interface Session {
  id: number;
  kind: CompareKind;
  a: SideRef;
  b: SideRef;
  result: CompareResult | null;
  model: CompareModel;
  timer: ReturnType<typeof setTimeout> | null;
  abort: AbortController | null;
  /** The side to focus and jump on when the first result arrives; null afterwards. */
  pendingFocus: Side | null;
  /** Show the summary with the next result (after a settings change). */
  announce: boolean;
  drawn: SideSpacers;
  /** The folded runs while only differences are shown. */
  collapsed: FoldedRun[];
  /** The group last jumped to; -1 before the first jump. */
  current: number;
}

const otherSide = (side: Side): Side => (side === 'a' ? 'b' : 'a');

export type NavigateTo = 'first' | 'previous' | 'next' | 'last';

export interface CompareStatsView {
  added: number;
  removed: number;
  changed: number;
  moved: number;
  identical: boolean;
}

class StartError extends Error {}

/** The compare options as the settings give them, each read by its own rule. */
export function readOptions(get: (key: string) => unknown): CompareOptions {
  const spaces = get('compare.ignoreSpaces');
  return {
    ignoreSpaces: SPACE_MODES.includes(spaces as IgnoreSpaces) ? (spaces as IgnoreSpaces) : 'none',
    ignoreCase: get('compare.ignoreCase') === true,
    ignoreEmptyLines: get('compare.ignoreEmptyLines') === true,
    detectMoves: get('compare.detectMoves') !== false,
  };
}

/** The selected lines of an editor state as character offsets, or null without a selection. */
export function selectedLines(state: EditorState): { from: number; to: number } | null {
  const main = state.selection.main;
  const block = selectionBlock(state);
  if (block) return { from: state.doc.line(block.first).from, to: state.doc.line(block.last).to };
  if (main.empty) return null;
  const line = state.doc.lineAt(main.from);
  return { from: line.from, to: line.to };
}

function lineSpan(state: EditorState, range: SideRef['range']): LineSpan | undefined {
  if (!range) return undefined;
  const { doc } = state;
  const from = doc.lineAt(Math.min(range.from, doc.length)).number - 1;
  const to = doc.lineAt(Math.min(Math.max(range.to, range.from), doc.length)).number;
  return { from, to };
}

/** The union of a transaction's changed ranges, in the shape the line index takes. */
function editOf(tr: Transaction): TextEdit | null {
  let from = Infinity;
  let toA = -1;
  let toB = -1;
  tr.changes.iterChangedRanges((fromA, endA, _fromB, endB) => {
    from = Math.min(from, fromA);
    toA = Math.max(toA, endA);
    toB = Math.max(toB, endB);
  });
  if (toA < 0) return null;
  // Before the first change both texts agree, so `from` is the same in both.
  return { from, toA, toB };
}

export class CompareSessions {
  readonly sessions: Session[] = [];
  private nextId = 1;
  /** Set while the view itself switches documents. */
  private following = false;
  private readonly alignQueue = new Set<number>();
  private alignTimer: ReturnType<typeof setTimeout> | null = null;
  private readonly changed = new Emitter<void>();
  /** Compares started, ended or given results. */
  readonly onDidChange = this.changed.event;

  constructor(
    private readonly app: App,
    private readonly previousActive: PreviousActive,
  ) {
    const { docs } = app;
    featureEvents(app, 'compare').on('activeEditorChanged', (doc) => {
      this.follow(doc);
      this.changed.fire();
    });
    featureEvents(app, 'compare').on('documentClosed', (doc) => {
      for (const session of this.sessionsOf(doc)) this.clear(session);
    });
    docs.onDidChangeContent(({ doc, transactions }) => this.edited(doc, transactions));
    docs.state.subscribe(() => {
      for (const session of [...this.sessions]) if (!this.inPlace(session)) this.clear(session);
    });
    featureEvents(app, 'compare').on('configurationChanged', ({ keys }) => {
      if (keys.some((key) => RESULT_SETTINGS.includes(key)))
        for (const session of this.sessions) this.recompute(session, true);
    });
    app.onWillQuit(() => this.clearAll());
  }

  private t(key: string, options?: Record<string, unknown>): string {
    return this.app.t(`compare:${key}`, options);
  }

  private sessionsOf(doc: Document): Session[] {
    return this.sessions.filter((s) => s.a.doc === doc || s.b.doc === doc);
  }

  /** The compare the active document belongs to. */
  active(): Session | null {
    const doc = this.app.docs.active();
    return doc ? (this.sessionsOf(doc)[0] ?? null) : null;
  }

  activeStats(): CompareStatsView | null {
    const result = this.active()?.result;
    return result ? { ...result.stats, identical: result.identical } : null;
  }

  private slot(side: SideRef): EditorSlot | null {
    return this.app.docs.editorIn(side.doc, side.pane);
  }

  private inPlace(session: Session): boolean {
    const { docs } = this.app;
    return [session.a, session.b].every((side) => docs.get(side.doc.id) === side.doc && this.slot(side) !== null);
  }

  // ---- starting

  private refusePaged(doc: Document): void {
    if (doc.paged || doc.largeFile?.mode === 'paged')
      throw new StartError(this.t('error.paged', { name: this.app.docs.title(doc) }));
  }

  private async start(run: () => Promise<void> | void): Promise<void> {
    try {
      await run();
    } catch (error) {
      if (error instanceof StartError) this.app.notifications.error(error.message);
      else throw error;
    }
  }

  compareDocuments(): Promise<void> {
    return this.start(() => {
      const { docs } = this.app;
      const active = docs.active();
      if (!active) throw new StartError(this.t('error.needTwo'));
      const activePane = docs.activePane();
      const main = docs.activeIn('main');
      const sub = docs.activeIn('sub');
      if (main && sub && main !== sub) {
        this.refusePaged(main);
        this.refusePaged(sub);
        this.open('documents', this.side(main, 'main'), this.side(sub, 'sub'), activePane === 'main' ? 'a' : 'b');
        return;
      }
      const open = docs.all().filter((doc) => doc !== active);
      const previous = this.previousActive.get();
      const partner =
        previous && previous !== active && docs.get(previous.id) ? previous : open.length === 1 ? open[0]! : null;
      if (!partner) throw new StartError(this.t('error.needTwo'));
      this.refusePaged(active);
      this.refusePaged(partner);
      docs.batch(() => {
        if (!docs.panesOf(partner).includes('main')) docs.moveTab(partner.id, 'main', Number.MAX_SAFE_INTEGER);
        if (!docs.panesOf(active).includes('sub')) docs.moveTab(active.id, 'sub', Number.MAX_SAFE_INTEGER);
      });
      if (!docs.panesOf(partner).includes('main') || !docs.panesOf(active).includes('sub'))
        throw new StartError(this.t('error.needTwo'));
      this.open('documents', this.side(partner, 'main'), this.side(active, 'sub'), 'b');
    });
  }

  compareLastSave(): Promise<void> {
    return this.start(async () => {
      const { docs } = this.app;
      const doc = docs.active();
      if (!doc) return;
      this.refusePaged(doc);
      if (doc.path === null) throw new StartError(this.t('error.notSaved'));
      const path = doc.path;
      const options = docs.openOptions(doc.savedFormat.encoding);
      options.preserveMixedEol = doc.meta.eolPreserved;
      let text: string;
      let savedAt: number;
      try {
        const opened = await docs.readFile(path, options);
        savedAt = opened.stat.mtimeMs;
        const { meta } = opened;
        if (!doc.meta.eolPreserved) text = opened.text.replace(/\r\n?/g, '\n');
        else if (meta.eolPreserved || meta.eol === 'lf') text = opened.text;
        else text = opened.text.replace(/\n/g, meta.eol === 'crlf' ? '\r\n' : '\r');
      } catch (error) {
        docs.reportError(error, path);
        return;
      }
      if (!docs.get(doc.id)) return;
      this.againstText(
        doc,
        this.t('temp.lastSave', { name: docs.title(doc) }),
        text,
        'lastSave',
        doc.savedFormat.encoding,
        savedAt,
      );
    });
  }

  /** The active document against a read-only copy of `text`. */
  compareToText(title: string, text: string): Promise<void> {
    return this.start(() => {
      const doc = this.app.docs.active();
      if (!doc) throw new StartError(this.t('error.needTwo'));
      this.refusePaged(doc);
      this.againstText(doc, title, text.replace(/\r\n?/g, '\n'), 'lastSave', doc.meta.encoding);
    });
  }

  private againstText(
    doc: Document,
    title: string,
    text: string,
    kind: CompareKind,
    encoding: string,
    modifiedMs?: number,
  ): void {
    const pane = this.app.docs.tabPane(doc) ?? this.app.docs.activePane();
    const temp = this.tempDocument(doc, title, text, otherPane(pane), encoding, modifiedMs);
    this.open(kind, { doc: temp, pane: otherPane(pane), temp: true, range: null }, this.side(doc, pane), 'b');
  }

  compareClipboard(): Promise<void> {
    return this.start(async () => {
      const { docs } = this.app;
      const doc = docs.active();
      if (!doc) return;
      this.refusePaged(doc);
      let text: string | null;
      try {
        text = await this.app.service(CLIPBOARD).readClipboardText();
      } catch {
        throw new StartError(this.t('error.clipboard'));
      }
      if (text === null) throw new StartError(this.t('error.clipboard'));
      if (text === '') throw new StartError(this.t('error.clipboardEmpty'));
      if (!docs.get(doc.id)) return;
      const pane = docs.tabPane(doc) ?? docs.activePane();
      const slot = docs.editorIn(doc, pane);
      const state = slot?.view?.state ?? slot?.state ?? doc.state;
      const own = this.side(doc, pane, selectedLines(state));
      const temp = this.tempDocument(doc, this.t('temp.clipboard'), text.replace(/\r\n?/g, '\n'), otherPane(pane));
      this.open('clipboard', own, { doc: temp, pane: otherPane(pane), temp: true, range: null }, 'a');
    });
  }

  compareSelections(): Promise<void> {
    return this.start(() => {
      const { docs } = this.app;
      const main = docs.activeIn('main');
      const sub = docs.activeIn('sub');
      const stateOf = (doc: Document, pane: PaneId) => {
        const slot = docs.editorIn(doc, pane);
        return slot?.view?.state ?? slot?.state ?? null;
      };
      const rangeMain = main ? stateOf(main, 'main') : null;
      const rangeSub = sub ? stateOf(sub, 'sub') : null;
      const selMain = rangeMain ? selectedLines(rangeMain) : null;
      const selSub = rangeSub ? selectedLines(rangeSub) : null;
      if (!main || !sub || main === sub || !selMain || !selSub) throw new StartError(this.t('error.selections'));
      this.refusePaged(main);
      this.refusePaged(sub);
      const focus: Side = docs.activePane() === 'main' ? 'a' : 'b';
      this.open('selections', this.side(main, 'main', selMain), this.side(sub, 'sub', selSub), focus);
    });
  }

  private side(doc: Document, pane: PaneId, range: SideRef['range'] = null): SideRef {
    return { doc, pane, temp: false, range };
  }

  /**
   * A read-only side holding `text`. Its size is the text's, or the restricted large file's when
   * larger; its time is the saved file's for a last-save copy, else when the copy was made.
   */
  private tempDocument(
    partner: Document,
    title: string,
    text: string,
    pane: PaneId,
    encoding?: string,
    modifiedMs: number = Date.now(),
  ): Document {
    const { docs } = this.app;
    const restrictedSize = partner.largeFile?.mode === 'restricted' ? partner.largeFile.size : 0;
    const size = Math.max(new TextEncoder().encode(text).length, restrictedSize);
    const doc = docs.createDocument({
      text,
      untitledName: title,
      stat: { size, mtimeMs: modifiedMs, readonly: true },
      meta: {
        readOnly: true,
        languageId: partner.meta.languageId,
        languageOverride: true,
        eol: partner.meta.eol,
        encoding: encoding ?? partner.meta.encoding,
      },
    });
    docs.add(doc, pane, false);
    return doc;
  }

  private open(kind: CompareKind, a: SideRef, b: SideRef, focus: Side): void {
    const { docs } = this.app;
    const replaced = [...new Set([...this.sessionsOf(a.doc), ...this.sessionsOf(b.doc)])];
    for (const session of replaced) this.clear(session, [a.doc, b.doc]);
    const session: Session = {
      id: this.nextId++,
      kind,
      a,
      b,
      result: null,
      model: new CompareModel(this.app.service(COMPARE)),
      timer: null,
      abort: null,
      pendingFocus: focus,
      announce: false,
      drawn: { a: [], b: [] },
      collapsed: [],
      current: -1,
    };
    this.sessions.push(session);
    const focused = focus === 'a' ? a : b;
    const other = focus === 'a' ? b : a;
    this.following = true;
    try {
      docs.activate(other.doc, other.pane, false);
      docs.activate(focused.doc, focused.pane, true);
    } finally {
      this.following = false;
    }
    this.changed.fire();
    this.recompute(session, false);
  }

  // ---- computing

  private stateOf(side: SideRef): EditorState | null {
    const slot = this.slot(side);
    return slot ? (slot.view?.state ?? slot.state) : null;
  }

  private edited(doc: Document, transactions: readonly Transaction[]): void {
    for (const session of this.sessionsOf(doc)) {
      let chars = 0;
      for (const key of ['a', 'b'] as const) {
        const side = session[key];
        if (side.doc !== doc) continue;
        for (const tr of transactions) {
          if (!tr.docChanged) continue;
          const edit = editOf(tr);
          if (edit) session.model.applyEdit(key === 'a' ? 0 : 1, tr.startState.doc, tr.state.doc, edit);
          if (side.range)
            side.range = { from: tr.changes.mapPos(side.range.from, -1), to: tr.changes.mapPos(side.range.to, 1) };
        }
      }
      if (!transactions.some((tr) => tr.docChanged)) continue;
      for (const key of ['a', 'b'] as const) chars += this.stateOf(session[key])?.doc.length ?? 0;
      session.abort?.abort();
      session.abort = null;
      this.schedule(session, chars > PAGE_MAX_CHARS ? LARGE_RECOMPUTE_MS : RECOMPUTE_MS);
    }
  }

  private schedule(session: Session, delay: number): void {
    if (session.timer !== null) clearTimeout(session.timer);
    session.timer = setTimeout(() => {
      session.timer = null;
      this.recompute(session, false);
    }, delay);
  }

  recompute(session: Session, announce: boolean): void {
    if (session.timer !== null) clearTimeout(session.timer);
    session.timer = null;
    session.abort?.abort();
    if (announce) session.announce = true;
    const stateA = this.stateOf(session.a);
    const stateB = this.stateOf(session.b);
    if (!stateA || !stateB) return;
    const controller = new AbortController();
    session.abort = controller;
    const docA = stateA.doc;
    const docB = stateB.doc;
    const restricted = session.a.doc.largeFile?.mode === 'restricted' || session.b.doc.largeFile?.mode === 'restricted';
    const rangeA = lineSpan(stateA, session.a.range);
    const rangeB = lineSpan(stateB, session.b.range);
    void session.model
      .compute({
        textA: docA,
        textB: docB,
        ...(rangeA ? { rangeA } : {}),
        ...(rangeB ? { rangeB } : {}),
        options: readOptions((key) => this.app.settings.get(key)),
        restricted,
        signal: controller.signal,
      })
      .then(
        (result) => {
          const stale =
            controller.signal.aborted ||
            !this.sessions.includes(session) ||
            this.stateOf(session.a)?.doc !== docA ||
            this.stateOf(session.b)?.doc !== docB;
          if (!stale) this.accept(session, result);
        },
        (error: unknown) => {
          if (controller.signal.aborted || (error as { code?: string }).code === 'cancelled') return;
          if (!this.sessions.includes(session)) return;
          const message = error instanceof Error ? error.message : String(error);
          this.app.notifications.error(this.t('error.failed', { message }));
        },
      )
      .finally(() => {
        if (session.abort === controller) session.abort = null;
      });
  }

  private accept(session: Session, result: CompareResult): void {
    const first = session.pendingFocus;
    if (first !== null && result.identical) {
      this.app.notifications.info(this.t('identical'));
      this.clear(session);
      return;
    }
    session.result = result;
    this.render(session);
    if (result.identical && session.announce) {
      // A later result (after a settings change) may find no difference left: the compare stays.
      this.app.notifications.info(this.t('identical'));
    } else if (first !== null || session.announce) {
      const summary = this.t('summary', { ...result.stats });
      if (result.approximate) this.app.notifications.info(summary, this.t('approximate'));
      else this.app.notifications.info(summary);
    }
    session.announce = false;
    if (first !== null) {
      session.pendingFocus = null;
      this.jumpToFirst(session, first);
    }
    this.changed.fire();
  }

  private jumpToFirst(session: Session, focus: Side): void {
    const group = session.result?.groups[0];
    if (!group) return;
    for (const key of focus === 'a' ? (['b', 'a'] as const) : (['a', 'b'] as const)) {
      const view = this.slot(session[key])?.view;
      if (!view) continue;
      const line = key === 'a' ? group.fromA : group.fromB;
      const at = line < view.state.doc.lines ? view.state.doc.line(line + 1).from : view.state.doc.length;
      view.dispatch({ selection: EditorSelection.cursor(at), effects: EditorView.scrollIntoView(at, { y: 'center' }) });
    }
  }

  // ---- drawing

  private spacersOf(session: Session): SideSpacers | null {
    const result = session.result;
    if (!result) return null;
    const viewA = this.slot(session.a)?.view ?? null;
    const viewB = this.slot(session.b)?.view ?? null;
    const heights = lineHeights(viewA?.defaultLineHeight, viewB?.defaultLineHeight);
    const matches =
      viewA?.state.doc.lines === result.linesA && viewB?.state.doc.lines === result.linesB && viewA !== null;
    const wraps = Boolean(viewA?.lineWrapping || viewB?.lineWrapping);
    const measured =
      (view: EditorView): BlockHeight =>
      (from, to) => {
        if (from >= to) return 0;
        const doc = view.state.doc;
        const top = view.lineBlockAt(doc.line(from + 1).from).top;
        const bottom = view.lineBlockAt(doc.line(Math.min(to, doc.lines)).from).bottom;
        return bottom - top;
      };
    const measure = measuresBlocks(wraps, result.segments.length, matches) && viewA && viewB;
    return computeSpacers(
      result.segments,
      measure ? measured(viewA) : countedHeight(heights.a),
      measure ? measured(viewB) : countedHeight(heights.b),
      foldedSegments(session.collapsed),
    );
  }

  render(session: Session): void {
    const result = session.result;
    if (!result) return;
    session.collapsed = this.app.settings.get('compare.showOnlyDiffs') === true ? foldedRuns(result.segments) : [];
    const spacers = this.spacersOf(session)!;
    const heights = lineHeights(
      this.slot(session.a)?.view?.defaultLineHeight,
      this.slot(session.b)?.view?.defaultLineHeight,
    );
    const navOn = this.app.settings.get('compare.navigationBar') !== false;
    const nav = navModel(result.segments);
    for (const key of ['a', 'b'] as const) {
      const side = session[key];
      const slot = this.slot(side);
      if (!slot) continue;
      const state = slot.view?.state ?? slot.state;
      if (state.doc.lines !== (key === 'a' ? result.linesA : result.linesB)) continue;
      const doc = state.doc;
      const marks = sideMarks(result, key, (line) => (line < doc.lines ? doc.line(line + 1).length : null));
      this.app.docs.dispatchToSlot(side.doc, slot, [
        {
          effects: setCompareDrawing.of({
            session: session.id,
            side: key,
            marks,
            spacers: spacers[key],
            folded: this.foldedLines(session.collapsed, key, heights[key]),
            nav:
              side.pane === 'sub' && navOn ? { model: nav, segments: result.segments, mainSide: otherSide(key) } : null,
          }),
        },
      ]);
    }
    session.drawn = spacers;
    this.queueAlign(session.id);
  }

  private foldedLines(runs: readonly FoldedRun[], side: Side, px: number): FoldedLines[] {
    return runs.map((run) => ({
      from: side === 'a' ? run.fromA : run.fromB,
      to: side === 'a' ? run.toA : run.toB,
      label: this.t('collapsed', { count: foldedCount(run) }),
      px,
    }));
  }

  /** Draws every compare again (folded runs or their labels changed). */
  redrawAll(): void {
    for (const session of this.sessions) this.render(session);
  }

  // ---- scrolling in step

  /** The compare with a result whose two sides the two panes show, or null. */
  private shownPair(): Session | null {
    const { docs } = this.app;
    const shows = (side: SideRef) => docs.activeIn(side.pane) === side.doc;
    return this.sessions.find((s) => s.result && s.a.pane !== s.b.pane && shows(s.a) && shows(s.b)) ?? null;
  }

  private syncOn(): boolean {
    return this.app.settings.get('compare.syncScroll') !== false;
  }

  /** The other pane's offsets after one pane scrolled: the same ones, while a compare fills both panes. */
  linkedOffsets(from: { scrollTop: number; scrollLeft: number }): { top: number; left: number } | null {
    if (!this.syncOn() || !this.shownPair()) return null;
    return { top: from.scrollTop, left: from.scrollLeft };
  }

  /** Gives the other side the active side's scroll offsets at once. */
  syncNow(): void {
    if (!this.syncOn()) return;
    const session = this.shownPair();
    const key = session ? this.activeSide(session) : null;
    if (!session || !key) return;
    const from = this.slot(session[key])?.view?.scrollDOM;
    const to = this.slot(session[key === 'a' ? 'b' : 'a'])?.view?.scrollDOM;
    if (!from || !to) return;
    to.scrollTop = from.scrollTop;
    to.scrollLeft = from.scrollLeft;
  }

  /** Brings a compared document's partner forward in the other pane; the user's pane stays active. */
  private follow(doc: Document | null): void {
    if (this.following || !doc) return;
    const { docs } = this.app;
    const pane = docs.activePane();
    for (const session of this.sessionsOf(doc)) {
      const own =
        session.a.doc === doc && session.a.pane === pane
          ? 'a'
          : session.b.doc === doc && session.b.pane === pane
            ? 'b'
            : null;
      if (!own) continue;
      const partner = session[own === 'a' ? 'b' : 'a'];
      if (partner.pane === pane || docs.activeIn(partner.pane) === partner.doc) return;
      if (!docs.panesOf(partner.doc).includes(partner.pane)) return;
      this.following = true;
      try {
        docs.activate(partner.doc, partner.pane, false);
        docs.setActivePane(pane);
      } finally {
        this.following = false;
      }
      return;
    }
  }

  // ---- jumping

  /** The side of a compare shown in the active pane, or null. */
  private activeSide(session: Session): Side | null {
    const { docs } = this.app;
    const doc = docs.active();
    const pane = docs.activePane();
    for (const key of ['a', 'b'] as const) if (session[key].doc === doc && session[key].pane === pane) return key;
    for (const key of ['a', 'b'] as const) if (session[key].doc === doc) return key;
    return null;
  }

  navigate(to: NavigateTo): void {
    const session = this.active();
    const result = session?.result;
    if (!session || !result) return;
    const key = this.activeSide(session);
    const view = key ? this.slot(session[key])?.view : null;
    if (!key || !view) return;
    const { doc } = view.state;
    const lines = anchorPositions(view.state).map((at) => doc.lineAt(at).number - 1);
    const cursor = doc.lineAt(view.state.selection.main.head).number - 1;
    let index = -1;
    if (lines.length > 0) {
      if (to === 'first') index = 0;
      else if (to === 'last') index = lines.length - 1;
      else if (session.current >= 0 && lines[session.current] === cursor)
        index = to === 'next' ? session.current + 1 : session.current - 1;
      else if (to === 'next') index = lines.findIndex((line) => line > cursor);
      else index = lines.findLastIndex((line) => line < cursor);
    }
    if (index < 0 || index >= lines.length) {
      if (result.identical) this.app.notifications.info(this.t('identical'));
      else this.app.notifications.info(this.t(to === 'previous' || to === 'first' ? 'nav.noPrevious' : 'nav.noNext'));
      return;
    }
    session.current = index;
    const other: Side = key === 'a' ? 'b' : 'a';
    for (const side of [other, key]) {
      const target = this.slot(session[side])?.view;
      if (!target) continue;
      const at = anchorPositions(target.state)[index];
      if (at === undefined) continue;
      target.dispatch({
        selection: EditorSelection.cursor(at),
        effects: EditorView.scrollIntoView(at, { y: 'center' }),
      });
    }
  }

  queueAlign(id: number): void {
    this.alignQueue.add(id);
    if (this.alignTimer !== null) return;
    this.alignTimer = setTimeout(() => {
      this.alignTimer = null;
      const ids = [...this.alignQueue];
      this.alignQueue.clear();
      for (const session of this.sessions) if (ids.includes(session.id)) this.align(session);
    }, ALIGN_MS);
  }

  private align(session: Session): void {
    const next = this.spacersOf(session);
    if (!next || !spacersChanged(session.drawn, next)) return;
    session.drawn = next;
    for (const key of ['a', 'b'] as const) {
      const slot = this.slot(session[key]);
      const state = slot ? (slot.view?.state ?? slot.state) : null;
      if (!slot || state?.field(compareField, false)?.session !== session.id) continue;
      this.app.docs.dispatchToSlot(session[key].doc, slot, [{ effects: setCompareSpacers.of(next[key]) }]);
    }
  }

  // ---- ending

  /** Ends a compare; its temporary documents close unless edited or kept for `keep`. */
  clear(session: Session, keep: readonly Document[] = []): void {
    const at = this.sessions.indexOf(session);
    if (at < 0) return;
    this.sessions.splice(at, 1);
    if (session.timer !== null) clearTimeout(session.timer);
    session.abort?.abort();
    const { docs } = this.app;
    for (const key of ['a', 'b'] as const) {
      const side = session[key];
      if (!docs.get(side.doc.id)) continue;
      for (const pane of docs.panesOf(side.doc)) {
        const slot = docs.editorIn(side.doc, pane);
        const state = slot ? (slot.view?.state ?? slot.state) : null;
        if (slot && state?.field(compareField, false)?.session === session.id)
          docs.dispatchToSlot(side.doc, slot, [{ effects: setCompareDrawing.of(null) }]);
      }
      if (side.temp && !keep.includes(side.doc) && !side.doc.hasUnsavedEdits()) void docs.close(side.doc, true);
    }
    this.changed.fire();
  }

  clearActive(): void {
    const session = this.active();
    if (session) this.clear(session);
  }

  clearAll(): void {
    for (const session of [...this.sessions]) this.clear(session);
  }

  // ---- export

  exportUnifiedDiff(): void {
    const session = this.active();
    if (!session) return;
    const { docs } = this.app;
    const diff = compareUnifiedDiff(
      session.a.doc.text,
      session.b.doc.text,
      `a/${docs.title(session.a.doc)}`,
      `b/${docs.title(session.b.doc)}`,
    );
    if (diff === undefined) {
      this.app.notifications.info(this.t('identical'));
      return;
    }
    const pane = docs.active() ? docs.activePane() : 'main';
    const doc = docs.newDocument(pane, diff);
    docs.setLanguage(doc, 'diff');
  }
}
