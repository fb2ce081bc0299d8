// The "Hex & Binary Inspector" panel: toolbar, pager, the byte grid and the inspector.
import './hexview.css';
import { ChevronLeft, ChevronRight } from 'lucide-react';
import { useEffect, type FormEvent } from 'react';
import type { App } from '../../services/app';
import { useObservable } from '../../services/ui/react/hooks';
import { address, formatDump, formatSize, hex2, hexOffset, isPrintable, PAGE_SIZE, pageCount } from './bytes';
import type { HexController, HexState } from './controller';
import { inspect, MISSING } from './inspector';

interface Props {
  app: App;
  controller: HexController;
}

const cls = (...names: Array<string | false>) => names.filter(Boolean).join(' ');

export function HexPanel({ app, controller }: Props) {
  const state = useObservable(controller.state);
  useEffect(() => controller.attach(), [controller]);
  const t = (key: string, values?: Record<string, unknown>) => app.t(`hexview:${key}`, values);
  const { page } = state;

  const submit = (run: () => unknown) => (event: FormEvent) => {
    event.preventDefault();
    void run();
  };
  const copyDump = () => {
    if (!page) return;
    navigator.clipboard.writeText(formatDump(page.bytes, page.offset, state.bytesPerRow)).catch(() => undefined);
    app.notifications.info(t('status.copied'));
  };

  let body;
  if (state.docId === null) body = <div className="vl-hex-empty">{t('empty.noDocument')}</div>;
  else if (state.error !== null) body = <div className="vl-hex-empty vl-hex-error">{state.error}</div>;
  else if (page && page.totalSize === 0) body = <div className="vl-hex-empty">{t('empty.noBytes')}</div>;
  else if (page) {
    body = (
      <div className="vl-hex-body">
        <Grid state={state} onSelect={(offset) => controller.select(offset)} />
        <Inspector state={state} t={t} />
      </div>
    );
  }

  const total = page?.totalSize ?? 0;
  const pageNumber = Math.floor(state.pageOffset / PAGE_SIZE) + 1;
  const pages = pageCount(total);
  return (
    <div className="vl-hex">
      <div className="vl-hex-toolbar">
        <form className="vl-hex-group" onSubmit={submit(() => controller.goToOffset())}>
          <label className="vl-hex-label" htmlFor="vl-hex-offset-input">
            {t('toolbar.offset')}
          </label>
          <input
            id="vl-hex-offset-input"
            className="vl-hex-input vl-hex-input-offset"
            placeholder="0x0"
            spellCheck={false}
            value={state.offsetText}
            onChange={(e) => controller.setOffsetText(e.target.value)}
          />
          <button type="submit" className="vl-hex-btn">
            {t('toolbar.go')}
          </button>
        </form>
        <form className="vl-hex-group" onSubmit={submit(() => controller.search())}>
          <select
            className="vl-hex-select"
            aria-label={t('toolbar.searchMode')}
            value={state.searchMode}
            onChange={(e) => controller.setSearch({ searchMode: e.target.value === 'ascii' ? 'ascii' : 'hex' })}
          >
            <option value="hex">{t('toolbar.hex')}</option>
            <option value="ascii">{t('toolbar.ascii')}</option>
          </select>
          <input
            className="vl-hex-input vl-hex-input-search"
            aria-label={t('toolbar.searchBytes')}
            placeholder={state.searchMode === 'hex' ? 'DE AD BE EF' : t('toolbar.asciiPlaceholder')}
            spellCheck={false}
            value={state.searchText}
            onChange={(e) => controller.setSearch({ searchText: e.target.value })}
          />
          <button type="submit" className="vl-hex-btn">
            {t('toolbar.find')}
          </button>
        </form>
        <div className="vl-hex-group">
          <button
            type="button"
            className="vl-hex-btn"
            title={t('toolbar.rowsTitle')}
            onClick={() => controller.toggleBytesPerRow()}
          >
            {state.bytesPerRow === 16 ? t('toolbar.rows16') : t('toolbar.rows8')}
          </button>
          <button
            type="button"
            className="vl-hex-btn"
            title={t('toolbar.endianTitle')}
            onClick={() => controller.toggleEndian()}
          >
            {state.endian === 'le' ? t('toolbar.le') : t('toolbar.be')}
          </button>
          <button type="button" className="vl-hex-btn" disabled={!page} onClick={copyDump}>
            {t('toolbar.copyDump')}
          </button>
        </div>
        <div className="vl-hex-pager">
          {state.signature && (
            <span className="vl-hex-badge" data-category={state.signature.category}>
              {state.signature.name}
            </span>
          )}
          {page && (
            <span className="vl-hex-badge vl-hex-source" data-source={page.source} title={t('pager.sourceTitle')}>
              {page.source === 'disk' ? t('pager.disk') : t('pager.buffer')}
            </span>
          )}
          <span className="vl-hex-meta vl-hex-size">{formatSize(total)}</span>
          <button
            type="button"
            className="vl-hex-icon-btn"
            aria-label={t('pager.previous')}
            title={t('pager.previous')}
            disabled={state.pageOffset === 0}
            onClick={() => void controller.previousPage()}
          >
            <ChevronLeft className="vl-mirror-rtl" size={14} aria-hidden />
          </button>
          <span className="vl-hex-meta vl-hex-page">{`${pageNumber} / ${pages}`}</span>
          <button
            type="button"
            className="vl-hex-icon-btn"
            aria-label={t('pager.next')}
            title={t('pager.next')}
            disabled={pageNumber >= pages}
            onClick={() => void controller.nextPage()}
          >
            <ChevronRight className="vl-mirror-rtl" size={14} aria-hidden />
          </button>
        </div>
      </div>
      {state.status !== '' && <div className="vl-hex-status">{state.status}</div>}
      {body}
    </div>
  );
}

function Grid({ state, onSelect }: { state: HexState; onSelect: (offset: number) => void }) {
  const page = state.page!;
  const perRow = state.bytesPerRow;
  const matchEnd = state.matchLength > 0 ? state.selected + state.matchLength : state.selected;
  const rows = [];
  for (let row = 0; row < page.bytes.length; row += perRow) {
    const cells = [];
    const chars = [];
    for (let i = 0; i < perRow; i++) {
      const index = row + i;
      if (index >= page.bytes.length) {
        cells.push(<span key={i} className={cls('vl-hex-byte-pad', perRow === 16 && i === 8 && 'has-gap')} />);
        continue;
      }
      const byte = page.bytes[index]!;
      const offset = page.offset + index;
      const selected = offset === state.selected;
      const match = state.matchLength > 0 && offset >= state.selected && offset < matchEnd;
      cells.push(
        <button
          key={i}
          type="button"
          data-offset={offset}
          className={cls(
            'vl-hex-byte',
            selected && 'is-selected',
            match && 'is-match',
            byte === 0 && 'is-zero',
            perRow === 16 && i === 8 && 'has-gap',
          )}
          onClick={() => onSelect(offset)}
        >
          {hex2(byte)}
        </button>,
      );
      chars.push(
        <button
          key={i}
          type="button"
          data-offset={offset}
          className={cls(
            'vl-hex-char',
            selected && 'is-selected',
            match && 'is-match',
            !isPrintable(byte) && 'is-nonprint',
          )}
          onClick={() => onSelect(offset)}
        >
          {isPrintable(byte) ? String.fromCharCode(byte) : '·'}
        </button>,
      );
    }
    rows.push(
      <div key={row} className="vl-hex-row">
        <span className="vl-hex-addr">{address(page.offset + row)}</span>
        <span className="vl-hex-cells" data-cols={perRow}>
          {cells}
        </span>
        <span className="vl-hex-ascii">{chars}</span>
      </div>,
    );
  }
  return (
    <div className="vl-hex-grid-wrap">
      <div className="vl-hex-rows">{rows}</div>
    </div>
  );
}

function Inspector({ state, t }: { state: HexState; t: (key: string) => string }) {
  const page = state.page!;
  const index = state.selected - page.offset;
  const onPage = index >= 0 && index < page.bytes.length;
  const values = onPage ? inspect(page.bytes, index, state.endian) : null;
  const rows: Array<[string, string]> = values
    ? [
        ['hexBin', values.hexBin],
        ['utf8', values.utf8],
        ['int8', values.int8],
        ['int16', values.int16],
        ['int32', values.int32],
        ['float32', values.float32],
        ['float64', values.float64],
      ]
    : [];
  return (
    <aside className="vl-hex-inspector">
      <div className="vl-hex-inspector-head">
        {onPage ? `${hexOffset(state.selected)} (${state.selected})` : MISSING}
      </div>
      {values ? (
        <dl className="vl-hex-dl">
          {rows.map(([key, value]) => (
            <div key={key} data-row={key}>
              <dt>{t(`inspector.${key}`)}</dt>
              <dd>{value}</dd>
            </div>
          ))}
        </dl>
      ) : (
        <div className="vl-hex-inspector-empty">{t('inspector.hint')}</div>
      )}
    </aside>
  );
}
