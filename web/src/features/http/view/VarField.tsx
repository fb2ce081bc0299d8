// A text field whose variable references are marked as defined or not, drawn on a copy of the
// text that lies under the transparent field and scrolls with it.
import { useRef, useState, type InputHTMLAttributes, type KeyboardEvent } from 'react';
import { referenceSpans } from '../model/variables';

export interface VarFieldProps extends Omit<InputHTMLAttributes<HTMLInputElement>, 'value' | 'onChange'> {
  value: string;
  vars: ReadonlyMap<string, string>;
  onValue(value: string): void;
  undefinedLabel: string;
  inputRef?: React.Ref<HTMLInputElement>;
  onEnter?(event: KeyboardEvent<HTMLInputElement>): void;
}

export function VarField({
  value,
  vars,
  onValue,
  undefinedLabel,
  inputRef,
  onEnter,
  className,
  ...rest
}: VarFieldProps) {
  const [scroll, setScroll] = useState(0);
  const mirror = useRef<HTMLDivElement>(null);
  const spans = referenceSpans(value, vars);
  const unknown = [...new Set(spans.filter((s) => !s.known).map((s) => s.name))];
  const pieces: React.ReactNode[] = [];
  let at = 0;
  spans.forEach((span, i) => {
    if (span.from > at) pieces.push(value.slice(at, span.from));
    pieces.push(
      <span key={i} className={`vl-http-var ${span.known ? 'known' : 'unknown'}`}>
        {value.slice(span.from, span.to)}
      </span>,
    );
    at = span.to;
  });
  if (at < value.length) pieces.push(value.slice(at));
  return (
    <div
      className={`vl-http-varfield${className ? ` ${className}` : ''}`}
      title={unknown.length > 0 ? undefinedLabel + unknown.join(', ') : undefined}
    >
      <div
        ref={mirror}
        className="vl-http-varfield-mirror"
        aria-hidden="true"
        style={{ transform: `translateX(${-scroll}px)` }}
      >
        {pieces}
      </div>
      <input
        {...rest}
        ref={inputRef}
        type="text"
        spellCheck={false}
        value={value}
        onChange={(event) => onValue(event.target.value)}
        onScroll={(event) => setScroll(event.currentTarget.scrollLeft)}
        onSelect={(event) => setScroll(event.currentTarget.scrollLeft)}
        onKeyDown={(event) => {
          if (event.key === 'Enter' && !event.ctrlKey && !event.metaKey && onEnter) onEnter(event);
          rest.onKeyDown?.(event);
        }}
      />
    </div>
  );
}
