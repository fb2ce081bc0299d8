// Languages: a plain one (its names and comment tokens) or a user-defined language file. A
// language id that is registered already stays with whoever has it.
import { UDL_STORE } from '../../points/udl';
import { baseName, eachFile, readText } from './files';
import { plainLanguage } from './plain-language';
import type { Disposable } from '../../../base/events';
import type { Contributions } from '../declaration';
import type { ContributionOwner } from './point';

export async function applyLanguages(
  owner: ContributionOwner,
  languages: NonNullable<Contributions['languages']>,
  add: (item: Disposable) => void,
): Promise<void> {
  const { app } = owner;
  const store = app.service(UDL_STORE);
  await eachFile(
    owner,
    languages,
    (entry) => ('udl' in entry ? entry.udl : entry.id),
    async (entry) => {
      if (!('udl' in entry)) {
        if (app.languages.get(entry.id)) owner.warn('languageTaken', { language: entry.id });
        else add(app.languages.register(plainLanguage(entry)));
        return;
      }
      // Without the user-defined languages feature there is nothing to read the file with.
      if (!store) return;
      const text = await readText(owner, entry.udl);
      const read = await store.read(text, baseName(entry.udl).replace(/\.xml$/i, ''));
      if (read.error) throw new Error(read.error);
      if (read.definitions.length === 0) throw new Error('no <UserLang> in the file');
      for (const definition of read.definitions) {
        const id = store.languageId(definition);
        if (app.languages.get(id)) owner.warn('languageTaken', { language: id });
        else add(store.contribute(definition));
      }
    },
  );
}
