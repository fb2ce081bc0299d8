// @vitest-environment node
// The plugin API table against the two other places that name its methods: the worker prelude
// (what plugin code sends and which calls and events it takes) and the shipped plugins' typings.
import { readFileSync } from 'node:fs';
import { describe, expect, it } from 'vitest';
import {
  PLUGIN_API,
  REQUEST_METHODS,
  SUBSCRIBABLE_EVENTS,
  type ParamsOf,
  type ReplyOf,
  type SelectionInfo,
} from '../../../src/features/plugins/api/protocol';
import type { DocumentVersion as ApiVersion } from '../../../src/features/plugins/api/document-versions';
import type { DocumentVersion, EditOptions, SelectionRange, Vl } from '../../../src/plugins/shared/vl-api';

const prelude = readFileSync(new URL('../../../src/features/plugins/worker/prelude.js', import.meta.url), 'utf8');
const typings = readFileSync(new URL('../../../src/plugins/shared/vl-api.ts', import.meta.url), 'utf8');

const names = (kind: string) =>
  Object.entries(PLUGIN_API)
    .filter(([, entry]) => entry.kind === kind)
    .map(([name]) => name)
    .sort();

/** The first string argument of every call of `fn` in the prelude. */
const sent = (fn: string) =>
  [...prelude.matchAll(new RegExp(`\\b${fn}\\(\\s*'([^']+)'`, 'g'))].map((match) => match[1]!);

const unique = (list: string[]) => [...new Set(list)].sort();

/** The body of a prelude function, up to the next function at its own indentation. */
function preludeFunction(name: string): string {
  const start = prelude.indexOf(`  function ${name}(`);
  expect(start).toBeGreaterThan(-1);
  const end = prelude.indexOf('\n  function ', start + 1);
  return prelude.slice(start, end);
}

describe('the worker prelude', () => {
  it('sends exactly the requests of the table', () => {
    const requests = unique([...sent('request'), ...sent('send'), ...sent('editorRead')]);
    expect(requests).toEqual([...REQUEST_METHODS].sort());
  });

  it('subscribes at the host to exactly the subscribable events, and listens locally to the others', () => {
    const listeners = [...prelude.matchAll(/addListener\('([^']+)', listener, (true|false)\)/g)];
    expect(listeners.length).toBeGreaterThan(0);
    const subscribed = unique(listeners.filter((m) => m[2] === 'true').map((m) => m[1]!));
    const local = unique(listeners.filter((m) => m[2] === 'false').map((m) => m[1]!));
    expect(subscribed).toEqual([...SUBSCRIBABLE_EVENTS].sort());
    for (const name of local) expect(PLUGIN_API, name).toHaveProperty([name, 'kind'], 'event');
  });

  it('reads every event it treats apart from the table, and answers exactly its calls', () => {
    const onEvent = preludeFunction('onEvent');
    const events = unique([...onEvent.matchAll(/(?<!typeof )name === '([^']+)'/g)].map((m) => m[1]!));
    expect(events.length).toBeGreaterThan(0);
    for (const name of events) expect(PLUGIN_API, name).toHaveProperty([name, 'kind'], 'event');
    const calls = unique([...preludeFunction('answerCall').matchAll(/method === '([^']+)'/g)].map((m) => m[1]!));
    expect(calls).toEqual(names('call'));
  });
});

// The typings name methods as `vl.<area>.<name>`; each is one request (or event) of the table, or
// is answered inside the worker.
const TYPED: Record<string, string | null> = {
  'commands.register': 'commands.register',
  'commands.execute': 'commands.execute',
  'window.showInformationMessage': 'window.showMessage',
  'window.showWarningMessage': 'window.showMessage',
  'window.showErrorMessage': 'window.showMessage',
  'window.showQuickPick': 'window.showQuickPick',
  'editor.getText': 'editor.getText',
  'editor.getSelections': 'editor.getSelections',
  'editor.getVersion': 'editor.getVersion',
  'editor.getEol': 'editor.getEol',
  'editor.replaceSelections': 'editor.replaceSelections',
  'editor.setText': 'editor.setText',
  'editor.setSelections': 'editor.setSelections',
  'settings.get': null,
  'l10n.t': null,
  'l10n.locale': null,
};

/** `area.member` for every member of every area of the `Vl` interface in the typings. */
function typedMembers(): string[] {
  const body = typings.slice(typings.indexOf('export interface Vl {'));
  const members: string[] = [];
  for (const area of body.matchAll(/^ {2}readonly (\w+): \{\n([\s\S]*?)^ {2}\};/gm)) {
    for (const member of area[2]!.matchAll(/^ {4}(?:readonly )?(\w+)[<(:]/gm)) members.push(`${area[1]}.${member[1]}`);
  }
  return members.sort();
}

describe("the shipped plugins' typings", () => {
  it('name only methods of the table, or ones the worker answers itself', () => {
    const members = typedMembers();
    expect(members).toContain('editor.getText');
    expect(members).toEqual(Object.keys(TYPED).sort());
    for (const method of Object.values(TYPED)) {
      if (method !== null) expect(PLUGIN_API, method).toHaveProperty([method, 'kind'], 'request');
    }
  });

  it('promise what the host replies, and send the versions it gives', () => {
    // Checked when the tests compile: a line fails to type-check when the two drift apart.
    const same: [
      Same<Answer<Vl['editor']['getText']>, ReplyOf<'editor.getText'>>,
      Same<Answer<Vl['editor']['getEol']>, ReplyOf<'editor.getEol'>>,
      Same<Answer<Vl['editor']['getSelections']>, ReplyOf<'editor.getSelections'>>,
      Same<SelectionRange, SelectionInfo>,
      Same<Answer<Vl['editor']['getVersion']>, ReplyOf<'editor.getVersion'>>,
      Same<DocumentVersion, ApiVersion>,
      Same<EditOptions['ifVersion'], ParamsOf<'editor.setText'>['ifVersion']>,
    ] = [true, true, true, true, true, true, true];
    expect(same.every((check) => check)).toBe(true);
  });
});

type Answer<F> = F extends (...args: never[]) => Promise<infer R> ? R : never;
/** `true` when A and B are the same type, else a type no value has. */
type Same<A, B> = [A] extends [B] ? ([B] extends [A] ? true : never) : never;
