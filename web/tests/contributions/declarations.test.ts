// @vitest-environment jsdom
// Each declared feature's contributes.json against what its registration registers, and each of
// its commands run through its stand-in in a fresh App: the feature loads, then the command runs.
// UPDATE_DECLARATIONS=1 writes the files anew from the registrations (checked-state rules, which
// only a person can write, activation events, events, gestures, status-bar items and gutters are
// kept; `npm run format` after). The events are checked against the code by declared-events.test.ts.
import { existsSync, readFileSync, writeFileSync } from 'node:fs';
import { resolve } from 'node:path';
import { afterEach, describe, expect, it, vi } from 'vitest';
import type { App } from '../../src/services/app';
import { featureDeclarations } from '../../src/feature-declarations';
import { builtInRegistrations, featureCode, type FeatureName } from '../../src/registrations';
import type { RegistrationName } from '../../src/registration-order';
import type { DeclaredCommand, DeclaredView, FeatureDeclaration } from '../../src/services/contributions/declaration';
import { contributionRegistry, loadsOnceStarted } from '../../src/services/contributions/registry';
import { extensionsStarted } from '../../src/services/extensions/registry';
import { evaluateWhen } from '../../src/services/context/when';
import { makeMemoryApp } from '../support/frame-app';
import { englishFeatureTexts } from '../../src/i18n/locale-table';
import { recordRegistration } from '../support/record-registration';
import { satisfyWhen } from '../support/satisfy-when';
import { arrivesBeforeItsDocuments, DOCUMENT_MEMBERS } from '../support/before-documents';

const UPDATE = process.env.UPDATE_DECLARATIONS === '1';
/** What a feature loaded once start-up is done would do too late: its start-up tasks. */
const BEFORE_START = ['app.onStartup', 'app.onDidStart'];
const names = Object.keys(featureCode) as Array<keyof typeof featureCode>;
/** The registrations whose services a feature reads while registering. */
const NEEDS: Partial<Record<FeatureName, RegistrationName[]>> = {
  findinfiles: ['search'],
  pluginstore: ['plugins'],
  styler: ['themes'],
};

/** A fresh App with what the feature needs in place. */
async function appFor(name: FeatureName): Promise<App> {
  const app = await makeMemoryApp();
  await app.use(...(NEEDS[name] ?? []).map((needed) => builtInRegistrations[needed]!));
  return app;
}

afterEach(() => vi.restoreAllMocks());

describe.each(names)('the declared feature %s', (name) => {
  const load = featureCode[name]!;

  it('declares what its registration registers, and nothing it cannot declare', async () => {
    const app = await appFor(name);
    const recorded = await recordRegistration(name, await load(), app);
    const file = resolve(__dirname, `../../src/features/${name}/contributes.json`);
    const existing = existsSync(file) ? (JSON.parse(readFileSync(file, 'utf8')) as FeatureDeclaration) : undefined;
    if (loadsOnceStarted(existing ?? featureDeclarations[name]!)) {
      // Its code runs as start-up ends: only what must happen before that is out of its reach.
      expect(recorded.refused.filter((what) => BEFORE_START.includes(what))).toEqual([]);
    } else if (arrivesBeforeItsDocuments(existing ?? featureDeclarations[name]!)) {
      // Its code is in before any document it serves: it may reach those documents as it registers.
      expect(recorded.refused.filter((what) => !DOCUMENT_MEMBERS.includes(what))).toEqual([]);
    } else expect(recorded.refused).toEqual([]);
    const declaredCommands = [
      ...(existing?.contributes.commands ?? []),
      ...(existing?.contributes.extensions ?? []).flatMap((extension) => extension.commands ?? []),
    ];
    const rules = new Map(declaredCommands.map((c) => [c.id, c.checked]));
    const withRule = (c: DeclaredCommand): DeclaredCommand =>
      rules.get(c.id) ? { ...c, checked: rules.get(c.id)! } : c;
    const labels = new Map((existing?.contributes.preferencePages ?? []).map((p) => [p.id, p.label]));
    const { commands, preferencePages, extensions, ...rest } = recorded.contributes;
    // The setting a panel's open state follows is written by a person.
    const viewSettings = new Map((existing?.contributes.views ?? []).map((view) => [view.id, view.openSetting]));
    const withSetting = (view: DeclaredView): DeclaredView => {
      const openSetting = viewSettings.get(view.id);
      return openSetting === undefined ? view : { ...view, openSetting };
    };
    const expected: FeatureDeclaration = {
      name,
      activationEvents: existing?.activationEvents ?? [],
      contributes: {
        ...(commands ? { commands: commands.map(withRule) } : {}),
        ...rest,
        ...(rest.views ? { views: rest.views.map(withSetting) } : {}),
        ...(extensions
          ? {
              extensions: extensions.map((extension) =>
                extension.commands ? { ...extension, commands: extension.commands.map(withRule) } : extension,
              ),
            }
          : {}),
        ...(preferencePages
          ? { preferencePages: preferencePages.map((page) => ({ ...page, label: labels.get(page.id) ?? '' })) }
          : {}),
        ...(existing?.contributes.events ? { events: existing.contributes.events } : {}),
        ...(existing?.contributes.gestures ? { gestures: existing.contributes.gestures } : {}),
        // A status-bar item is drawn from its data: only a person writes when it is offered.
        ...(existing?.contributes.statusBar ? { statusBar: existing.contributes.statusBar } : {}),
        // A gutter's place is as wide as its column will be: a person writes it.
        ...(existing?.contributes.gutters ? { gutters: existing.contributes.gutters } : {}),
        // How a stored file's items are read is written by a person.
        ...(existing?.contributes.savedItems ? { savedItems: existing.contributes.savedItems } : {}),
      },
    };
    if (UPDATE) writeFileSync(file, `${JSON.stringify(expected, null, 2)}\n`);
    expect(featureDeclarations[name]).toEqual(expected);
    // A declared panel's toggle is checked while the panel shows.
    const toggles = new Set((expected.contributes.views ?? []).map((view) => view.toggleCommand));
    const ruled = (expected.contributes.commands ?? []).filter((c) => c.checked || toggles.has(c.id)).map((c) => c.id);
    // A feature loaded as start-up ends may leave out a checked state no setting holds (a panel shown).
    // So may one in before any document it serves: its checked states are of those documents.
    if (loadsOnceStarted(expected) || arrivesBeforeItsDocuments(expected))
      expect(recorded.checked).toEqual(expect.arrayContaining(ruled));
    else expect(ruled.sort()).toEqual([...recorded.checked].sort());
    // A page's label is written as a text key by hand: it must show what the feature shows.
    if (expected.contributes.texts) {
      app.i18n.addBundle(expected.contributes.texts as string, {
        en: englishFeatureTexts[`../features/${name}/locales/en.json`]!,
      });
    }
    for (const page of expected.contributes.preferencePages ?? []) {
      expect(app.t(page.label as string), page.id).toBe(recorded.pageLabels[page.id]);
    }
  });

  const declaration = featureDeclarations[name]!;
  const declaredCommands = [
    ...(declaration?.contributes.commands ?? []),
    ...(declaration?.contributes.extensions ?? []).flatMap((extension) => extension.commands ?? []),
  ];
  it.each(declaredCommands.map((c) => [c.id, c] as const))('runs %s once its code has loaded', async (id, declared) => {
    const app = await appFor(name);
    const ran = vi.fn();
    let loaded: unknown;
    contributionRegistry(app).declare(declaration, async () => {
      const register = await load();
      return async (target: App) => {
        await register(target);
        // An extension's commands come once its own definition has started.
        await extensionsStarted(target);
        const command = target.commands.get(id)!;
        loaded = command;
        // The command's own work is not this test's business: that it is reached is.
        command.run = (args, source) => ran(args, source);
        satisfyWhen(target, command.when);
      };
    });
    await extensionsStarted(app);
    satisfyWhen(app, declared.when);
    expect(evaluateWhen(declared.when, app.context.lookup)).toBe(true);
    expect(app.commands.isDeclared(id)).toBe(true);
    const standIn = app.commands.get(id);

    await app.commands.execute(id, { probe: 1 }, 'palette');

    expect(ran).toHaveBeenCalledExactlyOnceWith({ probe: 1 }, 'palette');
    expect(app.commands.get(id)).toBe(loaded);
    expect(app.commands.get(id)).not.toBe(standIn);
    expect(contributionRegistry(app).isActive(name)).toBe(true);
  });
});
