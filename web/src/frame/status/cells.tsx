// The standard status-bar cells: language, length, position, line ending, encoding and mode.
import { useEffect, useMemo, useState, type MouseEvent } from 'react';
import { Observable } from '../../base/events';
import type { FrameApp, FrameDocument } from '../deps';
import { useFrameApp } from '../app-context';
import {
  defaultAnsiEncoding,
  encodingLabel,
  eolText,
  languageText,
  lengthText,
  modeText,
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

function useStatusDoc(): { app: FrameApp; doc: FrameDocument | null } {
  const app = useFrameApp();
  const tick = statusTick(app);
  const [, setN] = useState(0);
  useEffect(() => tick.subscribe(() => setN(tick.get())), [tick]);
  return { app, doc: app.docs.active() };
}

function useNumberFormat(app: FrameApp): (n: number) => string {
  const locale = app.i18n.locale;
  return useMemo(() => {
    const format = new Intl.NumberFormat(locale);
    return (n: number) => format.format(n);
  }, [locale]);
}

function isPaged(doc: FrameDocument): boolean {
  return doc.largeFile?.mode === 'paged';
}

function LanguageCell() {
  const { app, doc } = useStatusDoc();
  if (!doc) return null;
  const id = doc.meta.languageId;
  const onClick = (event: MouseEvent) => app.contextMenu.show('language', event.clientX, event.clientY - 300);
  return (
    <button type="button" className="vl-status-btn" onClick={onClick}>
      {languageText(id, app.languages.get(id)?.name, app.t)}
    </button>
  );
}

function LengthCell() {
  const { app, doc } = useStatusDoc();
  const format = useNumberFormat(app);
  if (!doc || isPaged(doc)) return null;
  const text = lengthText(doc.state, app.t, format);
  if (!app.commands.has('view.summary')) return <span>{text}</span>;
  return (
    <button type="button" className="vl-status-btn" onClick={() => void app.commands.execute('view.summary', undefined, 'menu')}>
      {text}
    </button>
  );
}

function PositionCell() {
  const { app, doc } = useStatusDoc();
  const format = useNumberFormat(app);
  if (!doc || isPaged(doc)) return null;
  return (
    <button type="button" className="vl-status-btn" onClick={() => void app.commands.execute('search.goToLine', undefined, 'menu')}>
      {positionText(positionFigures(doc.state), app.t, format)}
    </button>
  );
}

function EolCell() {
  const { app, doc } = useStatusDoc();
  if (!doc) return null;
  const mixed = doc.meta.mixedEol;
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
      {eolText(doc.meta.eol, mixed)}
    </button>
  );
}

function ansiEncoding(app: FrameApp): string {
  const setting = String(app.settings.get('files.ansiEncoding') ?? '').trim().toLowerCase();
  if (!setting || setting === 'auto' || setting.startsWith('utf')) return defaultAnsiEncoding(app.i18n.locale);
  return setting;
}

function EncodingCell() {
  const { app, doc } = useStatusDoc();
  if (!doc) return null;
  const catalogue = app.info.encodings ?? [];
  const ansi = ansiEncoding(app);
  const label = encodingLabel(doc.meta.encoding, doc.meta.bom, ansi, catalogue);
  const full = label === 'ANSI' ? `ANSI (${catalogue.find((e) => e.id === ansi)?.label ?? ansi})` : undefined;
  return (
    <button
      type="button"
      className="vl-status-btn"
      data-tooltip={full}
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
  const { app, doc } = useStatusDoc();
  if (!doc) return null;
  const overtype = app.context.get('overtype') === true ? 'OVR' : null;
  const text = modeText(doc.isReadOnly(), overtype, app.t);
  if (doc.isReadOnly() || !app.commands.has('edit.toggleOvertype')) return <span>{text}</span>;
  return (
    <button type="button" className="vl-status-btn" onClick={() => void app.commands.execute('edit.toggleOvertype', undefined, 'menu')}>
      {text}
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
