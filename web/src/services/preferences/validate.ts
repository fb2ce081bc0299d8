// Turning what the user typed into a setting value, and the folding the settings search uses.
import type { PreferenceItem } from './model';

export type Validation = { ok: true; value: unknown } | { ok: false };

type Bounds = Pick<PreferenceItem, 'kind' | 'min' | 'max' | 'step' | 'maxItems'>;

const within = (n: number, item: Bounds) =>
  (item.min === undefined || n >= item.min) && (item.max === undefined || n <= item.max);

function numberListValues(text: string, item: Bounds): number[] | null {
  const parts = text.split(/[\s,;]+/).filter((part) => part !== '');
  const values = new Set<number>();
  for (const part of parts) {
    if (!/^\d+$/.test(part)) return null;
    const n = Number(part);
    if (!within(n, item)) return null;
    values.add(n);
  }
  if (item.maxItems !== undefined && values.size > item.maxItems) return null;
  return [...values].sort((a, b) => a - b);
}

export function validateInput(item: Bounds, input: unknown): Validation {
  switch (item.kind) {
    case 'boolean':
      return { ok: true, value: input === true || input === 'true' };
    case 'number': {
      const text = String(input ?? '').trim();
      if (text === '') return { ok: false };
      const n = Number(text);
      if (!Number.isFinite(n)) return { ok: false };
      const fractionalStep = item.step !== undefined && !Number.isInteger(item.step);
      if (!fractionalStep && !Number.isInteger(n)) return { ok: false };
      return within(n, item) ? { ok: true, value: n } : { ok: false };
    }
    case 'font': {
      const text = String(input ?? '');
      return text.trim() === '' ? { ok: false } : { ok: true, value: text };
    }
    case 'string':
    case 'folder':
      return { ok: true, value: String(input ?? '') };
    case 'select':
      return { ok: true, value: input };
    case 'numberList': {
      const values = numberListValues(String(input ?? ''), item);
      return values ? { ok: true, value: values } : { ok: false };
    }
    case 'custom':
      return { ok: false };
  }
}

/** A stored list as the field shows it: its valid values, each once, ascending. */
export function numberListText(value: unknown, item: Bounds): string {
  if (!Array.isArray(value)) return '';
  const valid = value.filter(
    (v): v is number => typeof v === 'number' && Number.isInteger(v) && v >= 0 && within(v, item),
  );
  return [...new Set(valid)].sort((a, b) => a - b).join(', ');
}

/** Lower case in the UI locale, accents dropped, the dotless i read as i. */
export function foldForSearch(text: string, locale: string): string {
  let lower: string;
  try {
    lower = text.toLocaleLowerCase(locale);
  } catch {
    lower = text.toLowerCase();
  }
  return lower
    .normalize('NFD')
    .replace(/[\u0300-\u036f]/g, '')
    .replace(/ı/g, 'i');
}

export function matchesSearch(label: string, query: string, locale: string): boolean {
  const q = foldForSearch(query.trim(), locale);
  return q === '' || foldForSearch(label, locale).includes(q);
}
