// The paged viewer: a header with the line count and the indexing progress, the find bar, and
// the rows of the visible lines with their line numbers, drawn from the line cache.
import {
  useEffect,
  useLayoutEffect,
  useRef,
  useState,
  type KeyboardEvent,
  type MouseEvent,
  type ReactNode,
  type WheelEvent,
} from 'react';
import type { App } from '../../services/app';
import type { PaneId } from '../../services/documents/document';
import { useObservable } from '../../services/ui/react/hooks';
import { PagedFindBar } from './FindBar';
import { formatCount, formatSize } from './format';
import { scrollGeometry, scrollTopFor, topFor } from './geometry';
import { PREFETCH_ROWS, type PagedViewerModel } from './model';

const AUTOSCROLL_MS = 50;
const AUTOSCROLL_ROWS = 2;
const ZOOM_STEP_PX = 50;
const FONT_SETTINGS = ['editor.fontSize', 'editor.lineHeight', 'editor.fontFamily', 'view.zoom', 'editor.tabSize'];

export function indexingPercent(progress: { bytes: number; size: number }): number {
  return progress.size === 0 ? 100 : Math.min(100, Math.round((progress.bytes / progress.size) * 100));
}

function useMeasure(app: App, model: PagedViewerModel) {
  const measureRef = useRef<HTMLSpanElement>(null);
  const [charWidth, setCharWidth] = useState(8);
  const [fontVersion, setFontVersion] = useState(0);
  useEffect(() => {
    const d = app.settings.onDidChange(({ keys }) => {
      if (keys.some((key) => FONT_SETTINGS.includes(key))) setFontVersion((v) => v + 1);
    });
    return () => d.dispose();
  }, [app]);
  useLayoutEffect(() => {
    const el = measureRef.current;
    if (!el) return;
    const box = el.getBoundingClientRect();
    setCharWidth(box.width / 10 || 8);
    model.setGeometry(model.viewportHeight, Math.max(1, Math.round(box.height)));
  }, [model, fontVersion]);
  return { measureRef, charWidth };
}

export function PagedView({ app, model, pane }: { app: App; model: PagedViewerModel; pane: PaneId }) {
  useObservable(model.version);
  const follow = useObservable(model.follow);
  const find = useObservable(model.find);
  const progress = model.progress();
  const scrollRef = useRef<HTMLDivElement>(null);
  const rootRef = useRef<HTMLDivElement>(null);
  const { measureRef, charWidth } = useMeasure(app, model);
  const widest = useRef(0);
  const settingScroll = useRef<number | null>(null);
  const drag = useRef<{ timer: ReturnType<typeof setInterval>; y: number } | null>(null);
  const zoomSum = useRef(0);
  const revealed = useRef(model.revealSeq);
  const t = (key: string, values?: Record<string, unknown>) => app.t(`largefile:${key}`, values);
  const locale = app.i18n.locale;

  const rows = model.rows();
  const { rowHeight } = model;
  const geometry = scrollGeometry(rows, model.viewportHeight, rowHeight);
  const first = Math.floor(model.top);
  const end = Math.min(rows.rowCount, first + Math.ceil(rows.visibleRows) + 1);
  const shift = (model.top - first) * rowHeight;
  const scrollTop = scrollTopFor(model.top, rows, geometry, rowHeight);
  const tail = model.tailRows();
  const showRows = rows.readable > 0 || progress.done || tail !== null;
  if (!tail) model.cache.prefetch(first - PREFETCH_ROWS, end + PREFETCH_ROWS);

  // The pane's focus goes to the rows; focus inside reports to the views service.
  useEffect(() => {
    app.views.setFocusTarget(pane, { focus: () => scrollRef.current?.focus() });
    return () => app.views.setFocusTarget(pane, null);
  }, [app, pane]);

  useEffect(() => {
    const el = scrollRef.current;
    if (!el) return;
    const measure = () => model.setGeometry(el.clientHeight, model.rowHeight);
    measure();
    if (typeof ResizeObserver === 'undefined') return;
    const observer = new ResizeObserver(measure);
    observer.observe(el);
    return () => observer.disconnect();
  }, [model]);

  useLayoutEffect(() => {
    const el = scrollRef.current;
    if (!el) return;
    if (Math.abs(el.scrollTop - scrollTop) > 1) {
      settingScroll.current = scrollTop;
      el.scrollTop = scrollTop;
    }
    if (Math.abs(el.scrollLeft - model.scrollLeft) > 1) el.scrollLeft = model.scrollLeft;
  });

  // A new match is scrolled into view horizontally once its line is cached.
  useLayoutEffect(() => {
    const el = scrollRef.current;
    const match = model.match;
    if (!el || !match || revealed.current === model.revealSeq) return;
    const line = model.cache.peek(match.line);
    if (!line) return;
    revealed.current = model.revealSeq;
    const marked = match.column < line.text.length;
    if (!marked) {
      model.scrollLeft = 0;
    } else {
      const left = match.column * charWidth;
      const right = (match.column + Math.max(1, match.length)) * charWidth;
      if (left < el.scrollLeft || right > el.scrollLeft + el.clientWidth)
        model.scrollLeft = Math.max(0, left - el.clientWidth / 3);
    }
    el.scrollLeft = model.scrollLeft;
  });

  useEffect(() => () => stopDrag(), []);

  const onScroll = () => {
    const el = scrollRef.current;
    if (!el) return;
    model.scrollLeft = el.scrollLeft;
    if (settingScroll.current !== null && Math.abs(el.scrollTop - settingScroll.current) <= 1) {
      settingScroll.current = null;
      return;
    }
    settingScroll.current = null;
    model.setTop(
      topFor(
        el.scrollTop,
        model.rows(),
        scrollGeometry(model.rows(), model.viewportHeight, model.rowHeight),
        model.rowHeight,
      ),
    );
  };

  const lineAt = (clientY: number): number => {
    const el = scrollRef.current!;
    const y = clientY - el.getBoundingClientRect().top;
    return Math.floor(model.top + y / model.rowHeight);
  };

  function stopDrag(): void {
    if (drag.current) clearInterval(drag.current.timer);
    drag.current = null;
    window.removeEventListener('mousemove', onDragMove);
    window.removeEventListener('mouseup', stopDrag);
  }

  function onDragMove(event: globalThis.MouseEvent): void {
    if (!drag.current) return;
    drag.current.y = event.clientY;
    model.dragTo(lineAt(event.clientY));
  }

  const onMouseDown = (event: MouseEvent) => {
    const el = scrollRef.current;
    if (!el || event.button !== 0) return;
    // A press on a scroll bar scrolls; it selects nothing.
    const box = el.getBoundingClientRect();
    if (
      event.currentTarget === el &&
      (event.clientX - box.left >= el.clientWidth || event.clientY - box.top >= el.clientHeight)
    )
      return;
    event.preventDefault();
    el.focus();
    model.click(lineAt(event.clientY), event.shiftKey);
    stopDrag();
    const timer = setInterval(() => {
      const state = drag.current;
      if (!state) return;
      const rect = el.getBoundingClientRect();
      if (state.y < rect.top) model.setTop(model.top - AUTOSCROLL_ROWS);
      else if (state.y > rect.bottom) model.setTop(model.top + AUTOSCROLL_ROWS);
      else return;
      model.dragTo(lineAt(state.y));
    }, AUTOSCROLL_MS);
    drag.current = { timer, y: event.clientY };
    window.addEventListener('mousemove', onDragMove);
    window.addEventListener('mouseup', stopDrag);
  };

  const onContextMenu = (event: MouseEvent) => {
    event.preventDefault();
    const line = lineAt(event.clientY);
    const lo = Math.min(model.sel.anchor, model.sel.head);
    const hi = Math.max(model.sel.anchor, model.sel.head);
    if (line < lo || line > hi) model.click(line, false);
    app.contextMenu.show('largefile/context', event.clientX, event.clientY);
  };

  const onWheel = (event: WheelEvent) => {
    const unit = event.deltaMode === 1 ? model.rowHeight : event.deltaMode === 2 ? model.viewportHeight : 1;
    if (event.ctrlKey || event.metaKey) {
      event.preventDefault();
      zoomSum.current += event.deltaY * unit;
      if (Math.abs(zoomSum.current) >= ZOOM_STEP_PX) {
        void app.commands.execute(zoomSum.current < 0 ? 'view.zoomIn' : 'view.zoomOut', undefined, 'api');
        zoomSum.current = 0;
      }
      return;
    }
    event.preventDefault();
    const el = scrollRef.current;
    let dx = event.deltaX * unit;
    let dy = event.deltaY * unit;
    if (event.shiftKey && dx === 0) {
      dx = dy;
      dy = 0;
    }
    if (dy !== 0) model.setTop(model.top + dy / model.rowHeight);
    if (dx !== 0 && el) {
      el.scrollLeft += dx;
      model.scrollLeft = el.scrollLeft;
    }
  };

  const onKeyDown = (event: KeyboardEvent) => {
    if (event.nativeEvent.isComposing) return;
    const mac = app.os === 'macos';
    const mod = mac ? event.metaKey : event.ctrlKey;
    const plain = !event.ctrlKey && !event.metaKey && !event.altKey;
    const el = scrollRef.current;
    const extend = event.shiftKey;
    let handled = true;
    if (mac && event.metaKey && !event.altKey && (event.key === 'ArrowDown' || event.key === 'ArrowUp')) {
      if (event.key === 'ArrowDown') model.toEnd(extend);
      else model.toStart(extend);
    } else if (plain && (event.key === 'ArrowDown' || event.key === 'ArrowUp'))
      model.moveCaret(event.key === 'ArrowDown' ? 1 : -1, extend);
    else if (plain && (event.key === 'PageDown' || event.key === 'PageUp'))
      model.page(event.key === 'PageDown' ? 1 : -1, extend);
    else if (mod && (event.key === 'End' || event.key === 'Home')) {
      if (event.key === 'End') model.toEnd(extend);
      else model.toStart(extend);
    } else if (plain && el && (event.key === 'End' || event.key === 'Home')) {
      el.scrollLeft = event.key === 'End' ? el.scrollWidth : 0;
      model.scrollLeft = el.scrollLeft;
    } else if (plain && el && (event.key === 'ArrowRight' || event.key === 'ArrowLeft')) {
      el.scrollLeft += (event.key === 'ArrowRight' ? 4 : -4) * charWidth;
      model.scrollLeft = el.scrollLeft;
    } else if (event.key === 'Escape' && find.open) model.finder.close();
    else if (mod && !event.altKey && !event.shiftKey && event.key.toLowerCase() === 'a')
      void app.commands.execute('largeFile.selectAllLines', undefined, 'key');
    else if (mod && !event.altKey && !event.shiftKey && event.key.toLowerCase() === 'c')
      void app.commands.execute('largeFile.copyLines', undefined, 'key');
    else handled = false;
    if (handled) {
      event.preventDefault();
      event.stopPropagation();
    }
  };

  const digits = Math.max(3, String(rows.rowCount).length);
  const gutterWidth = Math.ceil((digits + 1) * charWidth + 10);
  const lo = Math.min(model.sel.anchor, model.sel.head);
  const hi = Math.max(model.sel.anchor, model.sel.head);
  const drawn: DrawnRow[] = [];
  let rowShift = shift;
  if (tail) {
    // The file's last lines at the bottom of the view; their numbers are unknown until the
    // index reaches them.
    const count = Math.min(tail.lines.length, Math.ceil(rows.visibleRows));
    const from = tail.lines.length - count;
    for (let i = from; i < tail.lines.length; i++) {
      const { text, more, moreApprox } = tail.lines[i]!;
      const number = tail.start === null ? null : tail.start + i;
      const last = i === tail.lines.length - 1;
      drawn.push({
        line: number ?? -1,
        key: `tail-${i}`,
        label: number === null ? '?' : String(number + 1),
        text,
        more,
        moreApprox,
        caret: last,
        selected: last,
      });
    }
    rowShift = count * rowHeight - model.viewportHeight;
  } else if (showRows) {
    for (let line = first; line < end; line++) {
      const cached = model.cache.get(line);
      drawn.push({
        line,
        key: String(line),
        label: String(line + 1),
        text: cached?.text ?? null,
        more: cached?.more ?? 0,
        moreApprox: cached?.moreApprox ?? false,
        caret: line === model.sel.head,
        selected: line >= lo && line <= hi,
      });
    }
  }
  for (const row of drawn) widest.current = Math.max(widest.current, ((row.text?.length ?? 0) + 40) * charWidth);
  const percent = indexingPercent(progress);
  const linesKey = progress.done ? 'viewer.lines' : 'viewer.linesApprox';
  const tabSize = Math.max(1, Number(app.settings.get('editor.tabSize')) || 4);

  return (
    <div
      className="vl-paged"
      ref={rootRef}
      data-doc={model.doc.id}
      data-pane={pane}
      onFocus={() => app.views.notifyFocus(pane)}
    >
      <div className="vl-paged-header">
        <span className="vl-paged-badge">{t('viewer.badge')}</span>
        <span className="vl-paged-lines">
          {t(linesKey, { count: progress.lines, value: formatCount(progress.lines, locale) })}
        </span>
        <span className="vl-paged-size">{formatSize(progress.size, (key, values) => t(key, values), locale)}</span>
        {!progress.done ? (
          <span className="vl-paged-indexing" title={t('viewer.indexing', { percent })}>
            <span className="vl-paged-indexing-bar">
              <span style={{ width: `${percent}%` }} />
            </span>
            {t('viewer.indexing', { percent })}
          </span>
        ) : null}
        <span className="vl-paged-header-space" />
        <button
          type="button"
          className="vl-paged-tool"
          data-tool="find"
          onClick={() => void app.commands.execute('search.find', undefined, 'api')}
        >
          {t('viewer.find')}
        </button>
        <button
          type="button"
          className="vl-paged-tool"
          data-tool="follow"
          aria-pressed={follow}
          title={t('cmd.followEnd')}
          onClick={() => void app.commands.execute('largeFile.toggleFollow', undefined, 'api')}
        >
          {t('viewer.follow')}
        </button>
      </div>
      {find.open ? <PagedFindBar app={app} model={model} state={find} /> : null}
      <div className="vl-paged-body" style={{ tabSize }}>
        <span className="vl-paged-measure" ref={measureRef} aria-hidden="true">
          0000000000
        </span>
        <div
          className="vl-paged-gutter"
          style={{ width: gutterWidth }}
          onMouseDown={onMouseDown}
          onContextMenu={onContextMenu}
        >
          <div style={{ transform: `translateY(${-rowShift}px)` }}>
            {drawn.map((row) => (
              <div
                key={row.key}
                className={`vl-paged-lnum${row.selected ? ' selected' : ''}${row.caret ? ' caret' : ''}`}
                style={{ height: rowHeight }}
              >
                {row.label}
              </div>
            ))}
          </div>
        </div>
        <div
          className="vl-paged-scroll"
          ref={scrollRef}
          tabIndex={0}
          onScroll={onScroll}
          onKeyDown={onKeyDown}
          onMouseDown={onMouseDown}
          onContextMenu={onContextMenu}
          onWheel={onWheel}
        >
          <div className="vl-paged-spacer" style={{ height: geometry.height, width: widest.current }} />
          <div className="vl-paged-rows" style={{ transform: `translateY(${scrollTop}px)`, minWidth: widest.current }}>
            {showRows ? (
              <div className="vl-paged-rows-inner" style={{ transform: `translateY(${-rowShift}px)` }}>
                {drawn.map((row) => (
                  <PagedRow key={row.key} model={model} row={row} t={t} locale={locale} />
                ))}
              </div>
            ) : (
              <div className="vl-paged-wait">{t('viewer.indexingStart')}</div>
            )}
          </div>
        </div>
      </div>
    </div>
  );
}

interface DrawnRow {
  /** The 0-based line, or -1 for a line whose number is not known yet. */
  line: number;
  key: string;
  label: string;
  text: string | null;
  more: number;
  moreApprox: boolean;
  caret: boolean;
  selected: boolean;
}

function PagedRow({
  model,
  row,
  t,
  locale,
}: {
  model: PagedViewerModel;
  row: DrawnRow;
  t: (key: string, values?: Record<string, unknown>) => string;
  locale: string;
}) {
  const match = model.match;
  const text = row.text ?? '';
  let body: ReactNode = text;
  if (match && match.line === row.line && match.column < text.length) {
    const stop = Math.min(text.length, match.column + Math.max(1, match.length));
    body = (
      <>
        {text.slice(0, match.column)}
        <mark className="vl-paged-match">{text.slice(match.column, stop)}</mark>
        {text.slice(stop)}
      </>
    );
  }
  return (
    <div
      className={`vl-paged-row${row.selected ? ' selected' : ''}${row.caret ? ' caret' : ''}`}
      data-line={row.line >= 0 ? row.line + 1 : undefined}
      data-tail={row.key.startsWith('tail-') ? '' : undefined}
      style={{ height: model.rowHeight }}
    >
      {body}
      {row.more > 0 ? (
        <span className="vl-paged-more">
          {t(row.moreApprox ? 'viewer.moreApprox' : 'viewer.more', {
            count: row.more,
            value: formatCount(row.more, locale),
          })}
        </span>
      ) : null}
    </div>
  );
}
