// What passes between a plugin's worker and its panel frame: the view updates the worker posts,
// checked field by field before they reach the frame, and the events the frame reports, dropped
// unless they fit.
import { RpcError } from '../worker/rpc-error';

export const MAX_UPDATES = 1000;
const MAX_SELECTOR = 1000;
const MAX_STRING = 16_777_216;
const MAX_SHORT = 200;
const MAX_DATA_ENTRIES = 100;
const MAX_FIELDS = 1000;
const ATTRIBUTE_NAME = /^[A-Za-z_:][\w.:-]*$/;
const CLASS_NAME = /^[\w-]+$/;

export type PanelEventKind = 'ready' | 'click' | 'change' | 'input' | 'submit';

export interface PanelEvent {
  type: string;
  event: PanelEventKind;
  id: string;
  data: Record<string, string>;
  value?: string;
  checked?: boolean;
  fields?: Record<string, string>;
}

/** What the worker hears when a panel's frame is ready. */
export const READY_EVENT: PanelEvent = { type: 'ready', event: 'ready', id: '', data: {} };

const EVENT_KINDS: readonly string[] = ['ready', 'click', 'change', 'input', 'submit'];

const isRecord = (value: unknown): value is Record<string, unknown> =>
  typeof value === 'object' && value !== null && !Array.isArray(value);

const isText = (value: unknown, max = MAX_STRING): value is string => typeof value === 'string' && value.length <= max;
const isFlag = (value: unknown) => typeof value === 'boolean';

/** Whether every entry's name and value fit. */
function entriesFit(value: unknown, name: RegExp | null, fits: (entry: unknown) => boolean, max = Infinity): boolean {
  if (!isRecord(value)) return false;
  const entries = Object.entries(value);
  return entries.length <= max && entries.every(([key, entry]) => (name ? name.test(key) : true) && fits(entry));
}

const FIELD_CHECKS: Readonly<Record<string, (value: unknown) => boolean>> = {
  selector: (value) => typeof value === 'string' && value.trim() !== '' && value.length <= MAX_SELECTOR,
  text: (value) => isText(value),
  html: (value) => isText(value),
  value: (value) => isText(value) || (typeof value === 'number' && Number.isFinite(value)),
  checked: isFlag,
  disabled: isFlag,
  hidden: isFlag,
  focus: isFlag,
  scrollIntoView: isFlag,
  attributes: (value) => entriesFit(value, ATTRIBUTE_NAME, (entry) => entry === null || isText(entry)),
  classes: (value) => entriesFit(value, CLASS_NAME, isFlag),
};

const refusal = (detail: string) =>
  new RpcError(`invalid panel update: ${detail}`, 'invalid', { key: 'panelUpdate', vars: { detail } });

/** The updates of one "panels.postMessage" (one update or an array of them), or the refusal. */
export function checkPanelUpdates(message: unknown): void {
  const updates = Array.isArray(message) ? message : [message];
  if (updates.length > MAX_UPDATES) throw refusal(`at most ${MAX_UPDATES} updates at a time`);
  updates.forEach((update: unknown, i) => {
    if (!isRecord(update)) throw refusal(`update ${i} must be an object`);
    if (update.selector === undefined) throw refusal(`update ${i} has no selector`);
    for (const [field, value] of Object.entries(update)) {
      const fits = Object.hasOwn(FIELD_CHECKS, field) ? FIELD_CHECKS[field]! : null;
      if (!fits) throw refusal(`update ${i}: unknown field ${JSON.stringify(field)}`);
      if (value !== undefined && !fits(value)) throw refusal(`update ${i}: ${JSON.stringify(field)} has a wrong value`);
    }
  });
}

/** The event a frame reported when it fits, else null. */
export function checkPanelEvent(value: unknown): PanelEvent | null {
  if (!isRecord(value)) return null;
  const { type, event, id, data, value: fieldValue, checked, fields } = value;
  if (!isText(type, MAX_SHORT) || typeof event !== 'string' || !EVENT_KINDS.includes(event)) return null;
  if (!isText(id, MAX_SHORT)) return null;
  const text = (entry: unknown) => isText(entry);
  if (!entriesFit(data, null, text, MAX_DATA_ENTRIES)) return null;
  if (Object.keys(data as object).some((name) => name.length > MAX_SHORT)) return null;
  const checkedEvent: PanelEvent = {
    type,
    event: event as PanelEventKind,
    id,
    data: { ...(data as Record<string, string>) },
  };
  if (fieldValue !== undefined) {
    if (!isText(fieldValue)) return null;
    checkedEvent.value = fieldValue;
  }
  if (checked !== undefined) {
    if (!isFlag(checked)) return null;
    checkedEvent.checked = checked as boolean;
  }
  if (fields !== undefined) {
    if (event !== 'submit' || !entriesFit(fields, null, text, MAX_FIELDS)) return null;
    checkedEvent.fields = { ...(fields as Record<string, string>) };
  }
  return checkedEvent;
}
