// A test page: the browser preview with a test-only Turkish in place of the shipped help documents.
import { undoDepth } from '@codemirror/commands';
import { boot } from '../../../src/boot';
import { MemoryBackend } from '../../../src/backend/memory/memory-backend';
import { builtInRegistrations, orderedRegistrations } from '../../../src/registrations';
import { registerDocs } from '../../../src/features/docs/register';
import { builtInHelpAssets, helpAssetsFrom, type HelpAssets } from '../../../src/features/docs/assets';

const testLanguage = helpAssetsFrom(
  import.meta.glob<string>('./help/user-guide/*/*.md', { query: '?raw', import: 'default' }),
  import.meta.glob<string>('./help/shortcuts*.md', { query: '?raw', import: 'default' }),
);

// The test language takes the place of the shipped one of the same name, folder and all.
const shipped = builtInHelpAssets();
const assets: HelpAssets = {
  guide: new Map([...shipped.guide, ...testLanguage.guide]),
  shortcuts: new Map([...shipped.shortcuts, ...testLanguage.shortcuts]),
};

Object.assign(globalThis, { __cm: { undoDepth } });
void boot({
  backend: async () => {
    const backend = new MemoryBackend();
    globalThis.__vlTest = backend;
    return backend;
  },
  registrations: orderedRegistrations({
    ...builtInRegistrations,
    docs: (app) => {
      const testTitles = () =>
        app.i18n.addBundle('docs', {
          tr: { title: { userGuide: 'Test Kılavuzu', keyboardShortcuts: 'Test Kısayolları' } },
        });
      // The shipped Turkish titles are view texts, which arrive with the language: the test ones
      // go over them each time, before help retitles its tabs.
      app.i18n.onDidChangeLocale(testTitles);
      registerDocs(app, assets);
      testTitles();
    },
  }),
});
