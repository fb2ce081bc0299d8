// The feature registration `smartselect`: selections that grow and shrink step by step, select
// inside brackets or quotes, and surround the selection with delimiters.
import type { App } from '../../services/app';
import type { Command } from '../../services/commands/commands';
import { loadOnce } from '../../base/load-once';
import english from './locales/en.json';
import type { SurroundPair } from './surround';

const READ_WHEN = 'hasDocument && !pagedDocument';
const WRITE_WHEN = 'editorWritable && !pagedDocument';

const SURROUNDS: ReadonlyArray<{ name: string; pair: SurroundPair }> = [
  { name: 'surroundParens', pair: { left: '(', right: ')' } },
  { name: 'surroundBrackets', pair: { left: '[', right: ']' } },
  { name: 'surroundBraces', pair: { left: '{', right: '}' } },
  { name: 'surroundDoubleQuotes', pair: { left: '"', right: '"' } },
  { name: 'surroundSingleQuotes', pair: { left: "'", right: "'" } },
  { name: 'surroundBackticks', pair: { left: '`', right: '`' } },
  { name: 'surroundCodeFence', pair: { left: '```\n', right: '\n```' } },
];

export function registerSmartSelect(app: App): void {
  app.i18n.addBundle('smartselect', { en: english });
  const actions = loadOnce(async () => (await import('./run')).smartSelectActions(app));

  const command = (name: string, when: string, run: Command['run'], recordable = true): Command => ({
    id: `edit.${name}`,
    title: `smartselect:cmd.${name}`,
    category: 'lineops:category',
    when,
    ...(recordable ? {} : { recordable: false }),
    run,
  });
  app.commands.registerAll([
    command(
      'expandSelection',
      READ_WHEN,
      actions.use((a) => a.expand()),
      false,
    ),
    command(
      'shrinkSelection',
      READ_WHEN,
      actions.use((a) => a.shrink()),
      false,
    ),
    command(
      'selectInsideBrackets',
      READ_WHEN,
      actions.use((a) => a.insideBrackets()),
      false,
    ),
    command(
      'selectInsideQuotes',
      READ_WHEN,
      actions.use((a) => a.insideQuotes()),
      false,
    ),
    ...SURROUNDS.map(({ name, pair }) =>
      command(
        name,
        WRITE_WHEN,
        actions.use((a) => a.surround(pair)),
      ),
    ),
    command(
      'surroundCustom',
      WRITE_WHEN,
      actions.use((a) => a.surroundCustom()),
      false,
    ),
  ]);

  const { menus } = app;
  const items = (menu: string, group: string, names: string[]) =>
    menus.add(menu, ...names.map((name, i) => ({ command: `edit.${name}`, group, order: i + 1 })));
  menus.addSubmenu('edit/onSelection/smartSelect', 'smartselect:menu.smartSelect', { group: '3_smart', order: 10 });
  items('edit/onSelection/smartSelect', '1_step', ['expandSelection', 'shrinkSelection']);
  items('edit/onSelection/smartSelect', '2_pair', ['selectInsideBrackets', 'selectInsideQuotes']);
  menus.addSubmenu('edit/onSelection/surround', 'smartselect:menu.surround', { group: '3_smart', order: 20 });
  items('edit/onSelection/surround', '1_brackets', ['surroundParens', 'surroundBrackets', 'surroundBraces']);
  items('edit/onSelection/surround', '2_quotes', ['surroundDoubleQuotes', 'surroundSingleQuotes', 'surroundBackticks']);
  items('edit/onSelection/surround', '3_blocks', ['surroundCodeFence', 'surroundCustom']);
}
