// The checks of the updates a plugin posts to its panel and of the events a panel reports.
import { describe, expect, it } from 'vitest';
import { checkPanelEvent, checkPanelUpdates } from '../../../src/features/plugins/panels/messages';
import { RpcError } from '../../../src/features/plugins/worker/rpc-error';

const refusal = (message: unknown): RpcError | null => {
  try {
    checkPanelUpdates(message);
    return null;
  } catch (error) {
    return error as RpcError;
  }
};

describe('checking panel updates', () => {
  it.each([
    ['an unknown field', { selector: '#x', foo: 1 }, 'update 0: unknown field "foo"'],
    ['too many updates', Array.from({ length: 1001 }, () => ({ selector: '#x' })), 'at most 1000 updates at a time'],
    ['a non-object', [{ selector: '#x' }, 'text'], 'update 1 must be an object'],
    ['an array as update', [[{ selector: '#x' }]], 'update 0 must be an object'],
    ['no selector', { text: 'x' }, 'update 0 has no selector'],
    ['a blank selector', { selector: '  ' }, 'update 0: "selector" has a wrong value'],
    ['a long selector', { selector: 'a'.repeat(1001) }, 'update 0: "selector" has a wrong value'],
    ['a number as text', { selector: '#x', text: 1 }, 'update 0: "text" has a wrong value'],
    ['an infinite value', { selector: '#x', value: Infinity }, 'update 0: "value" has a wrong value'],
    ['a string as flag', { selector: '#x', hidden: 'yes' }, 'update 0: "hidden" has a wrong value'],
    [
      'a bad attribute name',
      { selector: '#x', attributes: { 'a b': 'x' } },
      'update 0: "attributes" has a wrong value',
    ],
    ['a number attribute', { selector: '#x', attributes: { title: 1 } }, 'update 0: "attributes" has a wrong value'],
    ['a bad class name', { selector: '#x', classes: { 'a.b': true } }, 'update 0: "classes" has a wrong value'],
    ['a class set to text', { selector: '#x', classes: { on: 'yes' } }, 'update 0: "classes" has a wrong value'],
    ['an inherited field name', { selector: '#x', toString: 'x' }, 'update 0: unknown field "toString"'],
  ])('refuses %s', (_what, message, detail) => {
    const error = refusal(message);
    expect(error).toBeInstanceOf(RpcError);
    expect(error!.message).toBe(`invalid panel update: ${detail}`);
    expect(error!.code).toBe('invalid');
    expect(error!.i18n).toEqual({ key: 'plugins:hostError.panelUpdate', vars: { detail } });
  });

  it('accepts one update or up to 1000, with every field, an "onclick" attribute among them', () => {
    const full = {
      selector: '#x',
      text: 't',
      html: '<b>b</b>',
      value: 3,
      checked: true,
      disabled: false,
      hidden: false,
      focus: true,
      scrollIntoView: true,
      attributes: { onclick: 'alert(1)', 'xlink:href': null, 'data-n': '1' },
      classes: { 'is-on': true },
    };
    expect(refusal(full)).toBeNull();
    expect(refusal(Array.from({ length: 1000 }, () => ({ selector: 'p', value: 'v' })))).toBeNull();
  });
});

describe('checking panel events', () => {
  const click = { type: 'open', event: 'click', id: 'b', data: { row: '3' } };

  it('passes events that fit, copying only the known fields', () => {
    expect(checkPanelEvent({ ...click, extra: 1 })).toEqual(click);
    const submit = { type: 'f', event: 'submit', id: '', data: {}, fields: { q: 'x' } };
    expect(checkPanelEvent(submit)).toEqual(submit);
    const change = { type: '', event: 'change', id: 'c', data: {}, value: 'on', checked: true };
    expect(checkPanelEvent(change)).toEqual(change);
  });

  it.each([
    ['not an object', 'click'],
    ['an unknown event', { ...click, event: 'dblclick' }],
    ['a long type', { ...click, type: 'x'.repeat(201) }],
    ['a number id', { ...click, id: 1 }],
    ['data that is not text', { ...click, data: { row: 3 } }],
    [
      'too many data entries',
      { ...click, data: Object.fromEntries(Array.from({ length: 101 }, (_, i) => [`k${i}`, ''])) },
    ],
    ['a long data name', { ...click, data: { ['k'.repeat(201)]: '' } }],
    ['a number value', { ...click, value: 1 }],
    ['fields on a click', { ...click, fields: {} }],
  ])('drops %s', (_what, event) => {
    expect(checkPanelEvent(event)).toBeNull();
  });
});
