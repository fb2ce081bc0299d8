// The feature registration `textextract`: filtering, decorating, splitting and mining lines.
import type { App } from '../../services/app';
import { loadOnce } from '../../base/load-once';
import english from './locales/en.json';
import { COMMANDS } from './names';

const CATEGORY = 'textextract:category';
export function registerTextExtract(app: App): void {
  app.i18n.addBundle('textextract', { en: english });

  const work = loadOnce(async () => (await import('./run')).textExtract(app));

  app.commands.registerAll(
    COMMANDS.map(([name, when, recordable]) => ({
      id: `tools.${name}`,
      title: `textextract:cmd.${name}`,
      category: CATEGORY,
      when,
      run: work.use((commands) => commands[name]()),
      ...(recordable ? {} : { recordable: false }),
    })),
  );

  app.menus.addSubmenu('tools/textExtract', 'textextract:menu.root', { group: '2_smartops', order: 30 });
  const group = (name: string, ids: string[]) =>
    app.menus.add('tools/textExtract', ...ids.map((id, i) => ({ command: `tools.${id}`, group: name, order: i + 1 })));
  group('1_lines', ['filterLines', 'decorateLines', 'splitJoinLines', 'naturalSortLines']);
  group('2_entities', ['extractUrls', 'extractEmails', 'extractIps']);
  group('3_stats', ['countDuplicateLines', 'wordFrequency']);
}
