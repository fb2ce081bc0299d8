// Builds the keyboard shortcut reference from the command registry of every built-in feature,
// with no window: the in-memory back end and no page. Run by web/scripts/shortcuts.mjs at build
// time and by the test that keeps the committed reference current.
import { App } from './services/app';
import { MemoryBackend } from './backend/memory/memory-backend';
import { I18nService } from './i18n/i18n';
import { englishViewTexts } from './i18n/view-texts';
import { orderedRegistrations } from './registrations';
import { extensionsStarted } from './services/extensions/registry';
import { contributionRegistry } from './services/contributions/registry';
import { REFERENCE_TEXTS, shortcutReference, type ReferenceLanguage } from './features/docs/reference';

/** Remote Files adds its commands once its chunk and the view texts are in, after it has started. */
const REMOTE_COMMAND = 'remote.connect';

/** An App with every built-in command registered: each feature loaded, each extension started. */
export async function appWithEveryCommand(): Promise<App> {
  const backend = new MemoryBackend();
  // English whatever the machine's language.
  const i18n = new I18nService(undefined, () => ({ languages: ['en'] }));
  const app = new App(backend, await backend.bootstrap(), i18n);
  await app.use(...orderedRegistrations());
  // Every command, also of the features whose code would load later.
  await contributionRegistry(app).activateAll();
  await extensionsStarted(app);
  await app.i18n.viewTextsReady();
  for (let waited = 0; !app.commands.has(REMOTE_COMMAND); waited += 10) {
    if (waited > 60_000) throw new Error(`${REMOTE_COMMAND} was never registered`);
    await new Promise((resolve) => setTimeout(resolve, 10));
  }
  return app;
}

/** The reference in each language it ships in, from one registry. */
export async function buildShortcutReferences(): Promise<Record<ReferenceLanguage, string>> {
  const app = await appWithEveryCommand();
  // The reference's own texts arrive with the docs view in the page.
  await englishViewTexts();
  const references = {} as Record<ReferenceLanguage, string>;
  for (const language of Object.keys(REFERENCE_TEXTS) as ReferenceLanguage[]) {
    await app.i18n.setLocale(language);
    references[language] = shortcutReference(app, language);
  }
  return references;
}

/** The file each language's reference is written to, in the docs feature's folder. */
export const referenceFile = (language: ReferenceLanguage) =>
  language === 'en' ? 'shortcuts.md' : `shortcuts.${language}.md`;
