// The clipboard history: texts copied or cut, newest first, without duplicates.
import { Observable } from '../../base/events';

export const MEGABYTE = 1_048_576;
const HUGE_TEXT = 4_194_304;
const PREVIEW_LENGTH = 80;
export const DEFAULT_MAX = 30;

export interface ClipboardEntry {
  id: number;
  text: string;
  preview: string;
  lines: number;
  size: number;
}

export interface HistoryState {
  entries: readonly ClipboardEntry[];
  /** The size of the last copy left out for being too large, else null. */
  skipped: number | null;
}

const encoder = new TextEncoder();

export function utf8Size(text: string): number {
  let size = 0;
  for (let i = 0; i < text.length; i++) {
    const code = text.charCodeAt(i);
    if (code < 0x80) size += 1;
    else if (code < 0x800) size += 2;
    else if (code >= 0xd800 && code <= 0xdbff && i + 1 < text.length) {
      size += 4;
      i++;
    } else size += 3;
  }
  return size;
}

export function previewOf(text: string): string {
  const shown = text
    .slice(0, PREVIEW_LENGTH + 1)
    .replace(/\r\n|\r|\n/g, '↵')
    .replace(/\t/g, ' ');
  return text.length > PREVIEW_LENGTH ? `${[...shown].slice(0, PREVIEW_LENGTH).join('')}…` : shown;
}

export function lineCount(text: string): number {
  let lines = 1;
  for (let i = text.indexOf('\n'); i >= 0; i = text.indexOf('\n', i + 1)) lines++;
  return text.endsWith('\n') && lines > 1 ? lines - 1 : lines;
}

export function isTooLarge(text: string): boolean {
  return text.length * 3 > MEGABYTE && (text.length > MEGABYTE || utf8Size(text) > MEGABYTE);
}

/** The setting's value as a maximum: rounded and clamped to 1-500, 30 when not a number. */
export function clampMax(value: unknown): number {
  const n = typeof value === 'number' ? value : typeof value === 'string' && value.trim() !== '' ? Number(value) : NaN;
  return Number.isFinite(n) ? Math.min(500, Math.max(1, Math.round(n))) : DEFAULT_MAX;
}

/** Line breaks as LF for texts up to 1 MiB; larger ones are left as they are. */
export function normalizeBreaks(text: string): string {
  return text.length <= MEGABYTE ? text.replace(/\r\n?/g, '\n') : text;
}

export class ClipboardHistory {
  readonly state = new Observable<HistoryState>({ entries: [], skipped: null });
  private nextId = 1;

  constructor(private max: number) {}

  get entries(): readonly ClipboardEntry[] {
    return this.state.get().entries;
  }

  /** Whether the history changed. */
  add(text: string): boolean {
    if (text === '') return false;
    const { entries } = this.state.get();
    if (isTooLarge(text)) {
      this.state.set({ entries, skipped: text.length > HUGE_TEXT ? text.length : encoder.encode(text).length });
      return true;
    }
    if (entries[0]?.text === text) return false;
    const older = entries.find((entry) => entry.text === text);
    const entry = older ?? {
      id: this.nextId++,
      text,
      preview: previewOf(text),
      lines: lineCount(text),
      size: utf8Size(text),
    };
    const rest = entries.filter((e) => e !== older);
    this.state.set({ ...this.state.get(), entries: [entry, ...rest].slice(0, this.max) });
    return true;
  }

  /** Texts oldest first added on top, as a restore does before the texts recorded since. */
  restore(saved: readonly string[]): void {
    const recorded = this.entries.map((entry) => entry.text);
    this.state.set({ ...this.state.get(), entries: [] });
    const restored = [
      ...new Set(saved.filter((text) => typeof text === 'string' && text !== '' && !isTooLarge(text))),
    ].slice(0, this.max);
    for (const text of [...restored].reverse()) this.add(text);
    for (const text of [...recorded].reverse()) this.add(text);
  }

  setMax(max: number): void {
    this.max = max;
    const state = this.state.get();
    if (state.entries.length > max) this.state.set({ ...state, entries: state.entries.slice(0, max) });
  }

  remove(id: number): boolean {
    const state = this.state.get();
    const entries = state.entries.filter((entry) => entry.id !== id);
    if (entries.length === state.entries.length) return false;
    this.state.set({ ...state, entries });
    return true;
  }

  clear(): void {
    this.state.set({ entries: [], skipped: null });
  }
}

/** "{{value}} MB" from 1 MiB up, else "{{value}} KB". */
export function sizeLabel(bytes: number, locale: string): { key: 'sizeMb' | 'sizeKb'; value: string } {
  if (bytes >= MEGABYTE) {
    return {
      key: 'sizeMb',
      value: new Intl.NumberFormat(locale, { maximumFractionDigits: 1 }).format(bytes / MEGABYTE),
    };
  }
  return { key: 'sizeKb', value: new Intl.NumberFormat(locale).format(Math.max(1, Math.round(bytes / 1024))) };
}

/** The Clipboard History tool as its panel sees it. */
export interface ClipboardTool {
  history: ClipboardHistory;
  selected: Observable<number | null>;
  readable: Observable<boolean>;
  persist(): boolean;
  paste(id?: number): boolean;
  copy(id?: number): Promise<boolean>;
}
