// The palette overlay: the input and the list of rows.
import { useEffect, useRef, type KeyboardEvent, type ReactNode } from 'react';
import { Check } from 'lucide-react';
import { matchSegments } from '../../services/quickopen/fuzzy';
import { useObservable } from '../../services/ui/react/hooks';
import type { PaletteItem } from './items';
import type { CommandPalette } from './palette';
import './palette.css';

function Highlighted({ text, matches, className }: { text: string; matches: number[] | undefined; className: string }) {
  return (
    <span className={className}>
      {matchSegments(text, matches ?? []).map((segment, i) =>
        segment.match ? (
          <mark key={i} className="vl-palette-match">
            {segment.text}
          </mark>
        ) : (
          segment.text
        ),
      )}
    </span>
  );
}

function dataOf(item: PaletteItem): Record<string, string> {
  const a = item.action;
  if (a?.type === 'command') return { 'data-command': a.id };
  if (a?.type === 'document') return { 'data-doc-id': a.id };
  if (a?.type === 'symbol') return { 'data-symbol': a.key };
  return {};
}

function Row({
  item,
  index,
  selected,
  onPress,
}: {
  item: PaletteItem;
  index: number;
  selected: boolean;
  onPress: () => void;
}) {
  const ref = useRef<HTMLDivElement>(null);
  useEffect(() => {
    if (selected) ref.current?.scrollIntoView({ block: 'nearest' });
  }, [selected]);
  const classes = ['vl-palette-item', `kind-${item.kind}`];
  if (selected) classes.push('selected');
  if (!item.action) classes.push('hint');
  return (
    <div
      ref={ref}
      id={`vl-palette-item-${index}`}
      role="option"
      aria-selected={selected}
      className={classes.join(' ')}
      data-key={item.key}
      {...dataOf(item)}
      onMouseDown={(e) => {
        e.preventDefault();
        onPress();
      }}
    >
      {item.checked ? <Check className="vl-palette-check" size={14} /> : null}
      {item.kind === 'prefix' ? <span className="vl-palette-prefix">{item.label}</span> : null}
      {item.badge ? (
        <span className="vl-palette-badge" data-kind={item.badgeKind ?? ''}>
          {item.badge}
        </span>
      ) : null}
      {item.category ? (
        <>
          <Highlighted className="vl-palette-category" text={item.category} matches={item.categoryMatches} />
          <span className="vl-palette-category-sep">: </span>
        </>
      ) : null}
      {item.kind === 'prefix' ? null : (
        <Highlighted className="vl-palette-label" text={item.label} matches={item.labelMatches} />
      )}
      {item.dirty ? <span className="vl-palette-dirty">●</span> : null}
      {item.detail ? (
        <Highlighted className="vl-palette-detail" text={item.detail} matches={item.detailMatches} />
      ) : null}
      {item.description ? (
        <Highlighted className="vl-palette-description" text={item.description} matches={item.descriptionMatches} />
      ) : null}
      {item.keyLabel ? <span className="vl-palette-key">{item.keyLabel}</span> : null}
    </div>
  );
}

const EMPTY_TEXT: Record<string, string> = { files: 'empty.files', commands: 'empty.commands', help: 'empty.help' };

export function PaletteView({ palette, t }: { palette: CommandPalette; t: (key: string) => string }) {
  const state = useObservable(palette.state);
  const input = useRef<HTMLInputElement>(null);
  const openSeq = state?.openSeq;
  useEffect(() => {
    const el = input.current;
    if (!el) return;
    el.focus();
    el.setSelectionRange(el.value.length, el.value.length);
  }, [openSeq]);
  if (!state) return null;

  const onKeyDown = (e: KeyboardEvent<HTMLInputElement>) => {
    let handled = true;
    const plain = !e.shiftKey && !e.altKey && !e.ctrlKey && !e.metaKey;
    if (e.key === 'ArrowDown') palette.move(1);
    else if (e.key === 'ArrowUp') palette.move(-1);
    else if (e.key === 'PageDown') palette.page(1);
    else if (e.key === 'PageUp') palette.page(-1);
    else if (e.key === 'Home' && !e.shiftKey) palette.select(0);
    else if (e.key === 'End' && !e.shiftKey) palette.select(state.items.length - 1);
    else if (e.key === 'Enter' && !e.nativeEvent.isComposing) void palette.accept();
    else if (e.key === 'Tab' && plain) palette.complete();
    else if (e.key === 'Escape') palette.cancel();
    else handled = false;
    if (handled) {
      e.preventDefault();
      e.stopPropagation();
    }
  };

  const rows: ReactNode[] = [];
  state.items.forEach((item, i) => {
    if (item.group && item.group !== state.items[i - 1]?.group) {
      rows.push(
        <div key={`group:${i}`} className="vl-palette-group" role="presentation">
          {item.group}
        </div>,
      );
    }
    rows.push(
      <Row
        key={item.key}
        item={item}
        index={i}
        selected={i === state.selected}
        onPress={() => {
          palette.select(i);
          if (item.action) void palette.accept(i);
        }}
      />,
    );
  });
  const empty = EMPTY_TEXT[state.mode];
  return (
    <div className="vl-palette" data-mode={state.mode}>
      <input
        ref={input}
        className="vl-palette-input"
        role="combobox"
        aria-expanded="true"
        aria-controls="vl-palette-list"
        aria-activedescendant={state.items.length > 0 ? `vl-palette-item-${state.selected}` : undefined}
        spellCheck={false}
        autoComplete="off"
        autoCorrect="off"
        autoCapitalize="off"
        placeholder={t(`placeholder.${state.mode}`)}
        value={state.input}
        onChange={(e) => palette.setInput(e.target.value)}
        onKeyDown={onKeyDown}
        onBlur={(e) => {
          const next = e.relatedTarget as Element | null;
          if (next && !next.closest('.vl-palette')) palette.cancel(false);
        }}
      />
      <div id="vl-palette-list" className="vl-palette-list" role="listbox" aria-label={t('listLabel')}>
        {rows}
        {state.items.length === 0 && empty ? <div className="vl-palette-empty">{t(empty)}</div> : null}
      </div>
    </div>
  );
}
