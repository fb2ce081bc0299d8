// ANSI escape sequences in process output: one parser per stream keeps its graphic rendition
// and an unfinished sequence across texts; only select-graphic-rendition is interpreted.

export type AnsiColor = number | string;

export interface AnsiStyle {
  fg?: AnsiColor;
  bg?: AnsiColor;
  bold?: boolean;
  dim?: boolean;
  italic?: boolean;
  underline?: boolean;
  inverse?: boolean;
  hidden?: boolean;
  strike?: boolean;
}

export interface StyledSegment {
  text: string;
  style: AnsiStyle | null;
}

export interface Presentation {
  cls: string;
  css: string;
}

const ESC = '\x1b';
const MAX_PENDING = 4096;
const FLAGS = ['bold', 'dim', 'italic', 'underline', 'inverse', 'hidden', 'strike'] as const;
// Control characters other than tab, line feed and carriage return, and DEL.
const CONTROLS = /[\x00-\x08\x0b\x0c\x0e-\x1f\x7f]/g;

function hex(n: number): string {
  return n.toString(16).padStart(2, '0');
}

function rgb(r: number, g: number, b: number): string {
  return `#${hex(r)}${hex(g)}${hex(b)}`;
}

/** A colour of the 256-colour table: 0 to 15 stay palette indexes. */
export function color256(n: number): AnsiColor {
  if (n < 16) return n;
  if (n < 232) {
    const level = (l: number) => (l === 0 ? 0 : 55 + 40 * l);
    const i = n - 16;
    return rgb(level(Math.floor(i / 36)), level(Math.floor(i / 6) % 6), level(i % 6));
  }
  const grey = 8 + 10 * (n - 232);
  return rgb(grey, grey, grey);
}

function clampByte(text: string | undefined): number {
  const n = Number.parseInt(text ?? '', 10);
  return Number.isFinite(n) ? Math.min(255, Math.max(0, n)) : 0;
}

function isEmptyStyle(style: AnsiStyle): boolean {
  return style.fg === undefined && style.bg === undefined && FLAGS.every((f) => !style[f]);
}

function sameStyle(a: AnsiStyle | null, b: AnsiStyle | null): boolean {
  if (a === null || b === null) return a === b;
  return a.fg === b.fg && a.bg === b.bg && FLAGS.every((f) => !!a[f] === !!b[f]);
}

/** The index just after the sequence that starts at `start`, or -1 when the text ends inside it. */
function sequenceEnd(text: string, start: number): number {
  const second = text[start + 1];
  if (second === undefined) return -1;
  if (second === '[') {
    for (let i = start + 2; i < text.length; i++) {
      const c = text.charCodeAt(i);
      if (c >= 0x40 && c <= 0x7e) return i + 1;
      if (c < 0x20 || c > 0x7e) return i;
    }
    return -1;
  }
  if (second === ']' || second === 'P' || second === '_' || second === '^') {
    for (let i = start + 2; i < text.length; i++) {
      if (text[i] === '\x07') return i + 1;
      if (text[i] === ESC && i + 1 < text.length && text[i + 1] === '\\') return i + 2;
      if (text[i] === ESC && i + 1 === text.length) return -1;
    }
    return -1;
  }
  if (second === '(' || second === ')') return start + 3 <= text.length ? start + 3 : -1;
  return start + 2;
}

export class AnsiParser {
  style: AnsiStyle = {};
  pending = '';

  reset(): void {
    this.style = {};
    this.pending = '';
  }

  feed(input: string): StyledSegment[] {
    const text = this.pending + input;
    this.pending = '';
    const out: StyledSegment[] = [];
    const emit = (raw: string) => {
      const clean = raw.replace(CONTROLS, '');
      if (!clean) return;
      const style = isEmptyStyle(this.style) ? null : { ...this.style };
      const last = out[out.length - 1];
      if (last && sameStyle(last.style, style)) last.text += clean;
      else out.push({ text: clean, style });
    };
    let pos = 0;
    while (pos < text.length) {
      const esc = text.indexOf(ESC, pos);
      if (esc < 0) {
        emit(text.slice(pos));
        break;
      }
      emit(text.slice(pos, esc));
      const end = sequenceEnd(text, esc);
      if (end < 0) {
        const rest = text.slice(esc);
        if (rest.length <= MAX_PENDING) this.pending = rest;
        break;
      }
      const sequence = text.slice(esc, end);
      if (sequence[1] === '[' && sequence.endsWith('m')) this.applySgr(sequence.slice(2, -1));
      pos = end;
    }
    return out;
  }

  private applySgr(body: string): void {
    const params = body === '' ? ['0'] : body.split(';');
    for (let i = 0; i < params.length; i++) {
      const param = params[i];
      if (param.includes(':')) {
        this.applyColonForm(param.split(':'));
        continue;
      }
      if (param !== '' && !/^\d+$/.test(param)) continue;
      const n = param === '' ? 0 : Number(param);
      if (n === 0) this.style = {};
      else if (n >= 1 && n <= 9 && n !== 5 && n !== 6) this.setFlag(n, true);
      else if (n === 21 || n === 22) {
        this.style.bold = false;
        this.style.dim = false;
      } else if (n >= 23 && n <= 29 && n !== 25 && n !== 26) this.setFlag(n - 20, false);
      else if (n >= 30 && n <= 37) this.style.fg = n - 30;
      else if (n === 39) delete this.style.fg;
      else if (n >= 40 && n <= 47) this.style.bg = n - 40;
      else if (n === 49) delete this.style.bg;
      else if (n >= 90 && n <= 97) this.style.fg = n - 90 + 8;
      else if (n >= 100 && n <= 107) this.style.bg = n - 100 + 8;
      else if (n === 38 || n === 48) {
        const target = n === 38 ? 'fg' : 'bg';
        if (params[i + 1] === '5' && i + 2 < params.length) {
          this.style[target] = color256(clampByte(params[i + 2]));
          i += 2;
        } else if (params[i + 1] === '2' && i + 4 < params.length) {
          this.style[target] = rgb(clampByte(params[i + 2]), clampByte(params[i + 3]), clampByte(params[i + 4]));
          i += 4;
        }
      }
    }
  }

  private setFlag(n: number, on: boolean): void {
    const flag = (
      { 1: 'bold', 2: 'dim', 3: 'italic', 4: 'underline', 7: 'inverse', 8: 'hidden', 9: 'strike' } as const
    )[n as 1];
    if (flag) this.style[flag] = on;
  }

  private applyColonForm(parts: string[]): void {
    const head = parts[0];
    if (head === '4') {
      if (parts.length > 1) this.style.underline = clampByte(parts[1]) !== 0;
      return;
    }
    if (head !== '38' && head !== '48') return;
    const target = head === '38' ? 'fg' : 'bg';
    if (parts[1] === '5' && parts.length >= 3) this.style[target] = color256(clampByte(parts[2]));
    else if (parts[1] === '2') {
      // A colour-space number may come before red when four values follow the 2.
      const values = parts.length - 2 >= 4 ? parts.slice(3) : parts.slice(2);
      if (values.length >= 3)
        this.style[target] = rgb(clampByte(values[0]), clampByte(values[1]), clampByte(values[2]));
    }
  }
}

/** The classes and inline CSS of a style on a stream. */
export function presentationOf(style: AnsiStyle | null, stream: 'stdout' | 'stderr'): Presentation {
  const classes: string[] = [];
  const css: string[] = [];
  if (stream === 'stderr') classes.push('vl-run-stderr');
  if (style) {
    const fg = style.inverse ? style.bg : style.fg;
    const bg = style.inverse ? style.fg : style.bg;
    const paint = (color: AnsiColor | undefined, kind: 'fg' | 'bg', property: string) => {
      if (typeof color === 'number') classes.push(`vl-ansi-${kind}${color}`);
      else if (typeof color === 'string') css.push(`${property}:${color}`);
      else if (style.inverse) classes.push(`vl-ansi-${kind}-inverse`);
    };
    paint(fg, 'fg', 'color');
    paint(bg, 'bg', 'background-color');
    for (const flag of ['bold', 'dim', 'italic', 'underline', 'strike', 'hidden'] as const) {
      if (style[flag]) classes.push(`vl-ansi-${flag}`);
    }
  }
  return { cls: classes.join(' '), css: css.join(';') };
}
