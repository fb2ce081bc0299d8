// The shortcut capture field: records the next key combination and shows it in the platform's labels.
import { useState, type KeyboardEvent } from 'react';
import { canonicalKey, keyLabelFor, strokesForEvent, type KeyEventLike, type KeyOs } from '../../keybindings/keys';
import { needsModifier } from '../../keybindings/user-bindings';
import { useWorkbench } from './context';

const MODIFIER_KEYS = new Set(['Shift', 'Control', 'Alt', 'Meta', 'AltGraph', 'OS', 'CapsLock', 'Fn']);

/** What the field shows while only modifiers are held. */
export function heldModifiersLabel(
  event: { ctrlKey: boolean; altKey: boolean; shiftKey: boolean; metaKey: boolean },
  os: KeyOs,
): string {
  if (os === 'macos') {
    return `${event.ctrlKey ? '⌃' : ''}${event.altKey ? '⌥' : ''}${event.shiftKey ? '⇧' : ''}${event.metaKey ? '⌘' : ''}…`;
  }
  const parts = [
    event.ctrlKey && 'Ctrl',
    event.altKey && 'Alt',
    event.shiftKey && 'Shift',
    event.metaKey && (os === 'windows' ? 'Win' : 'Super'),
  ];
  return `${parts.filter(Boolean).join('+')}${parts.some(Boolean) ? '+' : ''}…`;
}

/** The stroke a key press records: the first of its strokes a binding can hold, or null. */
export function capturedStroke(event: KeyEventLike, os: KeyOs): string | null {
  // A key with a name no binding can hold ("Unidentified", a vendor's own key) would be saved and never fire.
  return strokesForEvent(event).find((stroke) => canonicalKey(stroke, os) !== null) ?? null;
}

/** The note under the field: the modifier rule first, else the conflicts; null when all is well. */
export function captureProblem(key: string | null, os: KeyOs): 'needsModifier' | null {
  return key && needsModifier(key, os) ? 'needsModifier' : null;
}

export function ShortcutCapture({
  os,
  value,
  onChange,
  conflicts,
  clearable = true,
  autoFocus,
}: {
  os: KeyOs;
  value: string | null;
  onChange(key: string | null): void;
  /** The names of other commands on a key. */
  conflicts(key: string): string[];
  clearable?: boolean;
  autoFocus?: boolean;
}) {
  const { t } = useWorkbench();
  const [held, setHeld] = useState<string | null>(null);
  const onKeyDown = (event: KeyboardEvent<HTMLInputElement>) => {
    const plain = !event.ctrlKey && !event.altKey && !event.shiftKey && !event.metaKey;
    if (plain && (event.key === 'Tab' || event.key === 'Escape' || event.key === 'Enter')) return;
    event.preventDefault();
    event.stopPropagation();
    if (MODIFIER_KEYS.has(event.key)) {
      setHeld(heldModifiersLabel(event, os));
      return;
    }
    const stroke = capturedStroke(event.nativeEvent, os);
    setHeld(null);
    if (stroke) onChange(stroke);
  };
  const problem = captureProblem(value, os);
  const others = value && !problem ? conflicts(value) : [];
  return (
    <div className="vl-shortcut-capture">
      <input
        type="text"
        readOnly
        autoFocus={autoFocus}
        className="vl-prompt-input"
        value={held ?? (value ? keyLabelFor(value, os) : '')}
        onKeyDown={onKeyDown}
        onKeyUp={() => setHeld(null)}
        onBlur={() => setHeld(null)}
      />
      {clearable && value && (
        <button type="button" className="vl-btn" onClick={() => onChange(null)}>
          {t('macros:capture.clear')}
        </button>
      )}
      {problem && <p className="vl-prompt-error">{t('macros:capture.needsModifier')}</p>}
      {others.length > 0 && (
        <p className="vl-shortcut-conflict">{t('macros:capture.conflict', { names: others.join(', ') })}</p>
      )}
    </div>
  );
}
