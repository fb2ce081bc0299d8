// @vitest-environment node
// The events each declared feature's code listens to, read from its source, against the events its
// contributes.json declares: an event heard but not declared would be missed while the code is on
// its way, and one heard straight from the documents or settings would be missed the same way.
import { readdirSync, readFileSync, statSync } from 'node:fs';
import { join, relative, resolve } from 'node:path';
import { describe, expect, it } from 'vitest';
import { featureDeclarations } from '../../src/feature-declarations';
import { FEATURE_EVENTS } from '../../src/services/contributions/events';
import { loadsOnceStarted } from '../../src/services/contributions/registry';
import { arrivesBeforeItsDocuments } from '../support/before-documents';

const FEATURES = resolve(__dirname, '../../src/features');

/** The App's events that stand behind the declared ones, reached directly. */
const DIRECT =
  /\b(?:docs\.(?:onDidOpen|onDidSave|onDidClose|onDidRename|onDidChangeMeta|onDidChangeActive)|settings\.onDidChange)\b/g;
const HEARD = new RegExp(`\\.(?:on|event)\\(\\s*'(${FEATURE_EVENTS.join('|')})'`, 'g');
const NAMED = /\bfeatureEvents\(\s*[\w.]+\s*,\s*'([^']*)'\s*\)/g;

function sources(folder: string): string[] {
  return readdirSync(folder).flatMap((name) => {
    const path = join(folder, name);
    if (statSync(path).isDirectory()) return sources(path);
    return /\.tsx?$/.test(name) ? [path] : [];
  });
}

/** What the feature's code listens to: declared events heard, direct listeners, names it listens as. */
export function listening(feature: string): { heard: string[]; direct: string[]; names: string[]; files: string[] } {
  const heard = new Set<string>();
  const files = new Set<string>();
  const direct: string[] = [];
  const names = new Set<string>();
  for (const file of sources(join(FEATURES, feature))) {
    // Comments do not listen.
    const text = readFileSync(file, 'utf8').replace(/\/\*[\s\S]*?\*\/|\/\/.*$/gm, '');
    for (const [, event] of text.matchAll(HEARD)) {
      heard.add(event!);
      files.add(relative(join(FEATURES, feature), file));
    }
    for (const [found] of text.matchAll(DIRECT)) direct.push(`${relative(FEATURES, file)}: ${found}`);
    for (const [, name] of text.matchAll(NAMED)) names.add(name!);
  }
  return { heard: [...heard].sort(), direct, names: [...names], files: [...files].sort() };
}

/** The modules of the feature that its registration imports as it runs (not with `import()`). */
function staticImports(feature: string): string[] {
  const text = readFileSync(join(FEATURES, feature, 'register.ts'), 'utf8');
  return [...text.matchAll(/^import\s+(?!type\b)[^;]*?from\s+'\.\/([^']+)'/gm)].map(([, path]) => path!);
}

const declared = Object.values(featureDeclarations).sort((a, b) => (a.name < b.name ? -1 : 1));

describe('the events of the declared features', () => {
  it('finds listeners the way features write them', () => {
    // The check itself: the local history's code hears saves, and the scan sees it.
    expect(listening('localhistory').heard).toContain('documentSaved');
    expect('app.docs.onDidSave((doc) => x)'.match(DIRECT)).toEqual(['docs.onDidSave']);
    expect("featureEvents(app, 'git').on('documentOpened', f)".match(HEARD)).toHaveLength(1);
  });

  it.each(declared.map((declaration) => [declaration.name, declaration] as const))(
    '%s declares every event its code listens to, and listens through its declaration',
    (name, declaration) => {
      const { heard, direct, names, files } = listening(name);
      // Code that is in before any document it serves misses nothing of those documents.
      if (!arrivesBeforeItsDocuments(declaration))
        expect(direct, 'listened to directly: missed while the code is on its way').toEqual([]);
      expect(
        names.filter((other) => other !== name),
        'listens as another feature',
      ).toEqual([]);
      expect([...(declaration.contributes.events ?? [])].sort(), 'contributes.json "events"').toEqual(heard);
      // Events are kept until the code arrives: it must arrive without being asked for, unless only
      // what its panel loads when first shown hears them (that reads the present state as it starts).
      if (heard.length > 0 && !loadsOnceStarted(declaration)) {
        const atRegistration = staticImports(name);
        const early = files.filter(
          (file) => file === 'register.ts' || atRegistration.includes(file.replace(/\.tsx?$/, '')),
        );
        expect(early, 'heard by code that runs as it registers, but loaded only when asked for').toEqual([]);
      }
    },
  );
});
