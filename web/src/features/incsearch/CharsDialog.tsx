// The non-modal Find Characters in Range dialog; every change is saved at once.
import { useLayoutEffect, useRef, useState } from 'react';
import { featureEvents } from '../../services/contributions/registry';
import type { App } from '../../services/app';
import { keepFocusInside } from '../../services/ui/react/focus';
import { useEventCount } from '../../services/ui/react/hooks';
import { MAX_CODE_POINT, rangeOf, type CharsRangeSettings, type RangeMode } from './chars';
import { CHARS_DEFAULTS, CHARS_SETTING } from './settings';

export function readCharsSettings(app: App): CharsRangeSettings {
  const v = (app.settings.get(CHARS_SETTING) ?? {}) as Partial<Record<keyof CharsRangeSettings, unknown>>;
  const d = CHARS_DEFAULTS;
  return {
    mode: v.mode === 'ascii' || v.mode === 'custom' || v.mode === 'nonAscii' ? v.mode : d.mode,
    from: typeof v.from === 'string' ? v.from : d.from,
    to: typeof v.to === 'string' ? v.to : d.to,
    backward: typeof v.backward === 'boolean' ? v.backward : d.backward,
    wrapAround: typeof v.wrapAround === 'boolean' ? v.wrapAround : d.wrapAround,
  };
}

export function CharsDialog({
  app,
  status,
  find,
  close,
}: {
  app: App;
  status: { text: string; kind: string } | null;
  find(): void;
  close(): void;
}) {
  useEventCount(featureEvents(app, 'incsearch').event('configurationChanged'));
  const t = (key: string, args?: Record<string, unknown>) => app.t(`incsearch:chars.dialog.${key}`, args);
  const s = readCharsSettings(app);
  const save = (changes: Partial<CharsRangeSettings>) => app.settings.set(CHARS_SETTING, { ...s, ...changes });
  const range = rangeOf(s);
  const error = 'field' in range ? range : null;
  const findRef = useRef<HTMLButtonElement>(null);
  const [seq] = useState(0);
  useLayoutEffect(() => findRef.current?.focus(), [seq]);
  const boxRef = useRef<HTMLDivElement>(null);
  useLayoutEffect(() => (boxRef.current ? keepFocusInside(boxRef.current, false) : undefined), []);
  const option = (mode: RangeMode, label: string) => (
    <label className="vl-charrange-option" data-mode={mode}>
      <input type="radio" name="vl-charrange-mode" checked={s.mode === mode} onChange={() => save({ mode })} />{' '}
      {t(label)}
    </label>
  );
  const field = (name: 'from' | 'to', label: string) => (
    <label>
      {t(label)}
      <input
        type="text"
        className="vl-input"
        data-field={name}
        aria-invalid={error?.field === name || undefined}
        value={s[name]}
        onFocus={() => s.mode !== 'custom' && save({ mode: 'custom' })}
        onChange={(e) => save({ mode: 'custom', [name]: e.target.value })}
      />
    </label>
  );
  return (
    <div className="vl-charrange-layer">
      <div
        ref={boxRef}
        className="vl-charrange"
        role="dialog"
        aria-modal="false"
        tabIndex={-1}
        aria-label={t('title')}
        onKeyDown={(e) => e.key === 'Escape' && close()}
      >
        <h2>{t('title')}</h2>
        <form
          data-range-mode={s.mode}
          onSubmit={(e) => {
            e.preventDefault();
            if (!error) find();
          }}
        >
          <fieldset className="vl-charrange-group">
            <legend className="vl-charrange-legend">{t('characters')}</legend>
            {option('nonAscii', 'nonAscii')}
            <div className="vl-charrange-hint">{t('nonAsciiHint')}</div>
            {option('ascii', 'ascii')}
            {option('custom', 'custom')}
            <div className="vl-charrange-custom" data-active={s.mode === 'custom' ? 'true' : 'false'}>
              {field('from', 'first')}
              {field('to', 'last')}
            </div>
            <div className="vl-charrange-hint">{t('hint')}</div>
            {error && (
              <div className="vl-field-error">
                {error.kind === 'order' ? t('order') : t('number', { max: MAX_CODE_POINT })}
              </div>
            )}
          </fieldset>
          <div className="vl-charrange-row">
            <fieldset className="vl-charrange-group vl-charrange-direction">
              <legend className="vl-charrange-legend">{t('direction')}</legend>
              <label className="vl-charrange-option" data-direction="up">
                <input
                  type="radio"
                  name="vl-charrange-dir"
                  checked={s.backward}
                  onChange={() => save({ backward: true })}
                />{' '}
                {t('up')}
              </label>
              <label className="vl-charrange-option" data-direction="down">
                <input
                  type="radio"
                  name="vl-charrange-dir"
                  checked={!s.backward}
                  onChange={() => save({ backward: false })}
                />{' '}
                {t('down')}
              </label>
            </fieldset>
            <label className="vl-charrange-option" data-option="wrapAround">
              <input type="checkbox" checked={s.wrapAround} onChange={(e) => save({ wrapAround: e.target.checked })} />{' '}
              {t('wrapAround')}
            </label>
          </div>
          <div className="vl-charrange-status" role="status" data-kind={status?.kind ?? ''}>
            {status?.text ?? ''}
          </div>
          <div className="vl-charrange-row">
            <button ref={findRef} type="submit" className="vl-button primary" data-action="find" disabled={!!error}>
              {t('find')}
            </button>
            <button type="button" className="vl-button" data-action="close" onClick={close}>
              {t('close')}
            </button>
          </div>
        </form>
      </div>
    </div>
  );
}
