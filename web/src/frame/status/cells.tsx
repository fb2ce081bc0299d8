// The standard status-bar cells: language, length, position, line ending, encoding and mode.
import { useSyncExternalStore, type MouseEvent } from 'react';
import { Observable } from '../../base/events';
import type { FrameApp, FrameDocument } from '../deps';
import { useFrameApp } from '../app-context';
import { encodingDisplayLabel, encodingLabel, resolveAnsiEncoding } from '../../services/documents/encoding-labels';
import {
  eolText,
  languageText,
  lengthText,
  modeText,
  numberFormat,
  positionFigures,
  positionText,
} from './status-text';

const FRAME_MS = 16;
const ticks = new WeakMap<object, Observable<number>>();

/** A counter raised at most once per 16 ms after view updates and document events. */
export function statusTick(app: FrameApp): Observable<number> {
  let tick = ticks.get(app);
  if (tick) return tick;
  const value = new Observable(0);
  tick = value;
  ticks.set(app, value);
  let timer: ReturnType<typeof setTimeout> | null = null;
  const schedule = () => {
    if (timer !== null) return;
    timer = setTimeout(() => {
      timer = null;
      value.update((n) => n + 1);
    }, FRAME_MS);
  };
  app.views.onDidUpdate(schedule);
  app.docs.onDidChangeActive(schedule);
  app.docs.onDidChangeMeta(schedule);
  app.docs.onDidOpen(schedule);
  app.settings.onDidChange(schedule);
  app.i18n.onDidChangeLocale(schedule);
  app.context.onDidChange((key) => {
    if (key === 'overtype') schedule();
  });
  return tick;
}

/** A tab shown by a component (an HTTP client, say) has none of the editor's cells unless it asks. */
function showsEditorStatus(app: FrameApp, doc: FrameDocument): boolean {
  const content = app.views.contentFor(doc);
  return content === null || content.editorStatus === true;
}

/**
 * A cell's text for the active document, read on every status tick; the cell renders again only
 * when the text changed, so typing repaints the position and length cells and nothing else.
 */
function useStatusText(read: (app: FrameApp, doc: FrameDocument) => string | null): {
  app: FrameApp;
  text: string | null;
} {
  const app = useFrameApp();
  const tick = statusTick(app);
  const text = useSyncExternalStore(tick.subscribe, () => {
    const doc = app.docs.active();
    return doc && showsEditorStatus(app, doc) ? read(app, doc) : null;
  });
  return { app, text };
}

function isPaged(doc: FrameDocument): boolean {
  return doc.largeFile?.mode === 'paged';
}

function LanguageCell() {
  const { app, text } = useStatusText((app, doc) => {
    const id = doc.meta.languageId;
    return languageText(id, app.languages.get(id)?.name, app.t);
  });
  if (text === null) return null;
  const onClick = (event: MouseEvent) => app.contextMenu.show('language', event.clientX, event.clientY - 300);
  return (
    <button type="button" className="vl-status-btn" onClick={onClick}>
      {text}
    </button>
  );
}

function LengthCell() {
  const { app, text } = useStatusText((app, doc) =>
    isPaged(doc) ? null : lengthText(doc.state, app.t, numberFormat(app.i18n.locale)),
  );
  if (text === null) return null;
  if (!app.commands.has('view.summary')) return <span>{text}</span>;
  return (
    <button
      type="button"
      className="vl-status-btn"
      onClick={() => void app.commands.execute('view.summary', undefined, 'menu')}
    >
      {text}
    </button>
  );
}

function PositionCell() {
  const { app, text } = useStatusText((app, doc) =>
    isPaged(doc) ? null : positionText(positionFigures(doc.state), app.t, numberFormat(app.i18n.locale)),
  );
  if (text === null) return null;
  return (
    <button
      type="button"
      className="vl-status-btn"
      onClick={() => void app.commands.execute('search.goToLine', undefined, 'menu')}
    >
      {text}
    </button>
  );
}

function EolCell() {
  // The text and whether the styles are mixed, as one value.
  const { app, text } = useStatusText(
    (_, doc) => `${doc.meta.mixedEol ? '1' : '0'}${eolText(doc.meta.eol, doc.meta.mixedEol)}`,
  );
  if (text === null) return null;
  const mixed = text.startsWith('1');
  return (
    <button
      type="button"
      className="vl-status-btn"
      data-tooltip={mixed ? app.t('common:status.mixedEol') : undefined}
      onClick={(event) => {
        const rect = event.currentTarget.getBoundingClientRect();
        app.contextMenu.show('edit/eol', rect.left, rect.top, event.currentTarget);
      }}
    >
      {text.slice(1)}
    </button>
  );
}

/** The legacy encoding by the same rule the documents are opened with. */
function ansiEncoding(app: FrameApp): string {
  return resolveAnsiEncoding(app.settings.get('files.ansiEncoding'), app.i18n.locale, app.info.encodings ?? []);
}

function EncodingCell() {
  const { app, text } = useStatusText((app, doc) => {
    const catalogue = app.info.encodings ?? [];
    const ansi = ansiEncoding(app);
    const label = encodingLabel(doc.meta.encoding, doc.meta.bom, ansi, catalogue);
    const full = label === 'ANSI' ? encodingDisplayLabel(doc.meta.encoding, doc.meta.bom, ansi, catalogue) : '';
    return `${label}\n${full}`;
  });
  if (text === null) return null;
  const [label, full] = text.split('\n') as [string, string];
  return (
    <button
      type="button"
      className="vl-status-btn"
      data-tooltip={full || undefined}
      onClick={(event) => {
        const rect = event.currentTarget.getBoundingClientRect();
        app.contextMenu.show('encoding', rect.left, rect.top, event.currentTarget);
      }}
    >
      {label}
    </button>
  );
}

function ModeCell() {
  // "b" marks a cell that toggles overtype (a button), "s" a plain one.
  const { app, text } = useStatusText((app, doc) => {
    const overtype = app.context.get('overtype') === true ? 'OVR' : null;
    const button = !doc.isReadOnly() && app.commands.has('edit.toggleOvertype');
    return `${button ? 'b' : 's'}${modeText(doc.isReadOnly(), overtype, app.t)}`;
  });
  if (text === null) return null;
  if (text.startsWith('s')) return <span>{text.slice(1)}</span>;
  return (
    <button
      type="button"
      className="vl-status-btn"
      onClick={() => void app.commands.execute('edit.toggleOvertype', undefined, 'menu')}
    >
      {text.slice(1)}
    </button>
  );
}

export function registerStatusBarCells(app: FrameApp): void {
  const { statusBar } = app;
  statusBar.add({ id: 'language', align: 'left', order: 10, render: () => <LanguageCell /> });
  statusBar.add({ id: 'length', align: 'right', order: 10, render: () => <LengthCell /> });
  statusBar.add({ id: 'position', align: 'right', order: 20, render: () => <PositionCell /> });
  statusBar.add({ id: 'eol', align: 'right', order: 30, render: () => <EolCell /> });
  statusBar.add({ id: 'encoding', align: 'right', order: 40, render: () => <EncodingCell /> });
  statusBar.add({ id: 'mode', align: 'right', order: 50, render: () => <ModeCell /> });
}
