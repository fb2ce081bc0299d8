// Function List parser files, each for one language.
import { FUNCTION_LIST_PARSERS, NPP_PARSER_IMPORT } from '../../points/functionlist';
import { eachFile, readText } from './files';
import type { Disposable } from '../../../base/events';
import type { Contributions } from '../declaration';
import type { ContributionOwner } from './point';

export async function applyParsers(
  owner: ContributionOwner,
  entries: NonNullable<Contributions['functionList']>,
  add: (item: Disposable) => void,
): Promise<void> {
  // The function list's code may not have arrived yet: its services wait for it.
  const parsers = await owner.app.serviceIfOffered(FUNCTION_LIST_PARSERS);
  const reader = await owner.app.serviceIfOffered(NPP_PARSER_IMPORT);
  if (!parsers || !reader) return;
  await eachFile(
    owner,
    entries,
    (entry) => entry.parser,
    async ({ language, parser }) => {
      const read = await reader.read(await readText(owner, parser), parser);
      if (read.error === 'noParser') throw new Error('no parser in the file');
      if (read.error) throw new Error(read.detail || read.error);
      const first = read.parsers[0];
      if (!first) throw new Error('no parser in the file');
      const scope = owner.scope ? `plugin.${owner.scope}.` : '';
      add(
        parsers.contribute({
          fileId: `${scope}${parser.replace(/[^A-Za-z0-9_.-]/g, '_')}`,
          def: first.def,
          languages: [language],
          extensions: [],
          issues: first.issues,
        }),
      );
    },
  );
}
