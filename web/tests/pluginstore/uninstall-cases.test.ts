// @vitest-environment node
// The rule both back ends keep, from the table the back end's own tests read too: what the user
// uninstalled stays uninstalled, even when an install of it was under way.
import { readFileSync } from 'node:fs';
import { resolve } from 'node:path';
import { zipSync } from 'fflate';
import { describe, expect, it } from 'vitest';
import { MemoryBackend } from '../../src/backend/memory/memory-backend';
import { mapStore } from '../support/map-store';

interface Step {
  do: 'install' | 'begin' | 'remove' | 'commit';
  id?: string;
  version?: string;
  as?: string;
  refused?: boolean;
}

interface Table {
  refusal: { code: string; message: string };
  cases: { name: string; steps: Step[]; installed: Record<string, string> }[];
}

const table = JSON.parse(
  readFileSync(resolve(__dirname, '../../../core/tests/data/store_uninstall_cases.json'), 'utf8'),
) as Table;

const utf8 = new TextEncoder();
const pkg = (id: string, version: string) =>
  zipSync({
    'plugin.json': utf8.encode(
      JSON.stringify({
        id,
        name: 'Mine',
        publisher: 'Me',
        description: 'A plugin',
        version,
        engines: { vantorel: '^1.0.0' },
        apiVersion: 1,
      }),
    ),
  });

/** An install whose package waits, staged, until the test lets its commit go. */
function begin(backend: MemoryBackend, step: Step) {
  let decide: (accept: boolean) => void = () => undefined;
  let staged: () => void = () => undefined;
  const waiting = new Promise<void>((resolve) => (staged = resolve));
  const result = backend.installPlugin(
    { bytes: pkg(step.id!, step.version!) },
    {
      review: () => {
        staged();
        return new Promise<boolean>((resolve) => (decide = resolve));
      },
    },
  );
  return { waiting, commit: () => (decide(true), result) };
}

describe('what the user uninstalled stays uninstalled', () => {
  it.each(table.cases.map((c) => [c.name, c] as const))('%s', async (_, { steps, installed }) => {
    const backend = new MemoryBackend({ store: mapStore() });
    const running = new Map<string, ReturnType<typeof begin>>();
    for (const step of steps) {
      if (step.do === 'install') {
        await backend.installPlugin({ bytes: pkg(step.id!, step.version!) });
      } else if (step.do === 'begin') {
        const install = begin(backend, step);
        await install.waiting;
        running.set(step.as!, install);
      } else if (step.do === 'remove') {
        expect(await backend.pluginRemove(step.id!)).toBeNull();
      } else {
        const outcome = running.get(step.as!)!.commit();
        if (step.refused) await expect(outcome).rejects.toMatchObject(table.refusal);
        else await expect(outcome).resolves.toMatchObject({ id: expect.any(String) });
      }
    }
    const found: Record<string, string> = {};
    for (const id of await backend.pluginsList()) {
      const text = await backend.configRead(`plugins/${id}/plugin.json`);
      found[id] = (JSON.parse(text!) as { version: string }).version;
    }
    expect(found).toEqual(installed);
  });
});
