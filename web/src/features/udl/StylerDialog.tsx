// The style dialog of one of a definition's 24 styles: font style, colours with their
// "Transparent" boxes, and for comments and delimiters what may nest inside them.
import { useState } from 'react';
import type { App } from '../../services/app';
import type { DialogClose } from '../../services/ui/dialogs';
import { DialogFooter } from '../../services/ui/react/DialogFooter';
import { DialogFrame } from '../../services/ui/react/DialogFrame';
import { NEST, type UdlStyle, type UdlStyleName } from './model';

const GROUPS = [1, 2, 3, 4, 5, 6, 7, 8];

/** The display name's text key and its number, for "Keywords {{n}}" and "Delimiter {{n}}". */
export function styleLabel(name: UdlStyleName): { key: string; n?: number } {
  const numbered = /^(KEYWORDS|DELIMITERS)(\d)$/.exec(name);
  if (numbered) return { key: `udl:styler.style.${numbered[1]}`, n: Number(numbered[2]) };
  return { key: `udl:styler.style.${name}` };
}

export const hasNesting = (name: UdlStyleName) =>
  name === 'COMMENTS' || name === 'LINE COMMENTS' || name.startsWith('DELIMITERS');

/** The nesting boxes: label key, its number, the bit. */
export const NESTING_BITS: { key: string; n?: number; bit: number }[] = [
  ...GROUPS.map((n) => ({ key: 'udl:styler.nest.delimiter', n, bit: NEST.delimiter(n) })),
  ...GROUPS.map((n) => ({ key: 'udl:styler.nest.keyword', n, bit: NEST.keyword(n) })),
  { key: 'udl:styler.nest.comment', bit: NEST.comment },
  { key: 'udl:styler.nest.lineComment', bit: NEST.lineComment },
  { key: 'udl:styler.nest.operators1', bit: NEST.operators1 },
  { key: 'udl:styler.nest.operators2', bit: NEST.operators2 },
  { key: 'udl:styler.nest.numbers', bit: NEST.numbers },
];

/** The style as confirmed: an unchanged colour style stays as it was, absent included. */
export function confirmedStyle(original: UdlStyle, draft: UdlStyle, colorBits: number): UdlStyle {
  const before = original.colorStyle ?? 3;
  const result = { ...draft, extra: [...draft.extra] };
  if (colorBits === before) {
    if (original.colorStyle === undefined) delete result.colorStyle;
    else result.colorStyle = original.colorStyle;
  } else result.colorStyle = colorBits;
  return result;
}

export function StylerDialog({
  app,
  styleName,
  style,
  close,
}: {
  app: App;
  styleName: UdlStyleName;
  style: UdlStyle;
  close: DialogClose<UdlStyle | null>;
}) {
  const t = app.t;
  const [draft, setDraft] = useState<UdlStyle>(() => ({ ...style, extra: [...style.extra] }));
  const [colorBits, setColorBits] = useState(style.colorStyle ?? 3);
  const label = styleLabel(styleName);
  const name = t(label.key, label.n !== undefined ? { n: label.n } : undefined);
  const font = (bit: number, key: string) => (
    <label className="vl-udl-check">
      <input
        type="checkbox"
        checked={(draft.fontStyle & bit) !== 0}
        onChange={(e) => {
          const on = e.currentTarget.checked;
          setDraft((d) => ({ ...d, fontStyle: on ? d.fontStyle | bit : d.fontStyle & ~bit }));
        }}
      />
      {t(key)}
    </label>
  );
  const colour = (bit: number, key: string, field: 'fgColor' | 'bgColor') => (
    <div className="vl-udl-colour">
      <label className="vl-udl-field">
        <span>{t(key)}</span>
        <input
          type="color"
          aria-label={t(key)}
          value={`#${draft[field].toLowerCase()}`}
          onChange={(e) => {
            const value = e.currentTarget.value.slice(1).toUpperCase();
            setDraft((d) => ({ ...d, [field]: value }));
            setColorBits((b) => b | bit);
          }}
        />
      </label>
      <label className="vl-udl-check" title={t('udl:styler.transparentTip')}>
        <input
          type="checkbox"
          data-colour={field}
          checked={(colorBits & bit) === 0}
          onChange={(e) => {
            const transparent = e.currentTarget.checked;
            setColorBits((b) => (transparent ? b & ~bit : b | bit));
          }}
        />
        {t('udl:styler.transparent')}
      </label>
    </div>
  );
  const sample = {
    color: colorBits & 1 ? `#${draft.fgColor}` : undefined,
    background: colorBits & 2 ? `#${draft.bgColor}` : undefined,
    fontWeight: draft.fontStyle & 1 ? 'bold' : 'normal',
    fontStyle: draft.fontStyle & 2 ? 'italic' : 'normal',
    textDecoration: draft.fontStyle & 4 ? 'underline' : 'none',
  } as const;
  return (
    <DialogFrame
      title={t('udl:styler.title', { name })}
      className="vl-udl-styler-dialog"
      onClose={() => close(null)}
      footer={<DialogFooter onCancel={() => close(null)} onOk={() => close(confirmedStyle(style, draft, colorBits))} />}
    >
      <fieldset className="vl-udl-group">
        <legend>{t('udl:styler.fontStyle')}</legend>
        {font(1, 'udl:styler.bold')}
        {font(2, 'udl:styler.italic')}
        {font(4, 'udl:styler.underline')}
      </fieldset>
      <fieldset className="vl-udl-group">
        <legend>{t('udl:styler.colourStyle')}</legend>
        {colour(1, 'udl:styler.foreground', 'fgColor')}
        {colour(2, 'udl:styler.background', 'bgColor')}
      </fieldset>
      {hasNesting(styleName) ? (
        <fieldset className="vl-udl-group vl-udl-nesting">
          <legend>{t('udl:styler.nesting')}</legend>
          {NESTING_BITS.map(({ key, n, bit }) => (
            <label key={bit} className="vl-udl-check">
              <input
                type="checkbox"
                checked={(draft.nesting & bit) !== 0}
                onChange={(e) => {
                  const on = e.currentTarget.checked;
                  setDraft((d) => ({ ...d, nesting: on ? d.nesting | bit : d.nesting & ~bit }));
                }}
              />
              {t(key, n !== undefined ? { n } : undefined)}
            </label>
          ))}
        </fieldset>
      ) : null}
      <div className="vl-udl-sample" style={sample}>
        {t('udl:styler.sample')}
      </div>
    </DialogFrame>
  );
}
