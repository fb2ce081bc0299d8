// The commands of user-defined languages: the editor panel, the folder, import and export, and
// creating, copying, renaming and removing definitions.
import { createElement } from 'react';
import type { App } from '../../services/app';
import type { Command } from '../../services/commands/commands';
import { ListPicker, type PickerRow } from '../../services/ui/react/ListPicker';
import type { UdlPanel } from './panel-state';
import { udlFileName, type UdlService } from './service';
import { DOCUMENTS, FILES, PREVIEWS, WINDOW } from '../../services/backend-domains';

const CATEGORY = 'common:menu.language';
export const HAS_LANGUAGES = 'udl.hasLanguages';
export const EDITOR_OPEN = 'udl.editorOpen';

type OnConflict = 'replace' | 'keep' | 'skip';

const argsOf = (args: unknown): Record<string, unknown> =>
  args && typeof args === 'object' ? (args as Record<string, unknown>) : {};
const stringArg = (value: unknown): string | undefined => (typeof value === 'string' ? value : undefined);
const baseName = (path: string) => path.slice(Math.max(path.lastIndexOf('/'), path.lastIndexOf('\\')) + 1);

/** Adds ".xml" to a chosen name that has no extension. */
export function withXmlExtension(path: string): string {
  return baseName(path).includes('.') ? path : `${path}.xml`;
}

export function udlCommands(app: App, service: UdlService, panel: UdlPanel): Command[] {
  const t = app.t;

  const validator = (own?: string) => (value: string) => {
    if (value.trim() === '') return t('udl:name.empty');
    const taken = service.find(value);
    if (taken !== undefined && taken !== own) return t('udl:name.taken');
    return null;
  };

  const askName = (title: string, value: string, own?: string) =>
    app.dialogs.prompt({ title: t(title), label: t('udl:prompt.name'), value, validate: validator(own) });

  const activeUdl = (): string | undefined => {
    const id = app.docs.active()?.meta.languageId;
    return id?.startsWith('udl:') && service.has(id.slice(4)) ? id.slice(4) : undefined;
  };

  /** The argument's definition, else the panel's, else the active document's, else one picked. */
  const chooseDefinition = async (args: Record<string, unknown>): Promise<string | undefined> => {
    const named = stringArg(args.name);
    if (named !== undefined) return service.has(named) ? named : service.find(named);
    const current = (panel.isOpen() ? panel.selected() : undefined) ?? activeUdl();
    if (current !== undefined && service.has(current)) return current;
    const names = service.names();
    if (names.length === 0) return undefined;
    const options = {
      title: t('udl:pick.title'),
      className: 'vl-udl-picker',
      placeholder: t('udl:pick.title'),
      empty: t('udl:pick.empty'),
      filter: (query: string): PickerRow<string>[] =>
        names
          .filter((n) => n.toLowerCase().includes(query.trim().toLowerCase()))
          .map((n) => ({ key: n, label: n, value: n })),
    };
    const chosen = await app.dialogs.show<string | null>(
      (close) => createElement(ListPicker<string>, { options, close }),
      null,
    );
    return chosen ?? undefined;
  };

  const create = async (args: unknown) => {
    const a = argsOf(args);
    const name = stringArg(a.name) ?? (await askName('udl:prompt.create', ''));
    if (name === null || validator()(name) !== null) return false;
    const created = service.create(name);
    if (!created) return false;
    panel.show(created.name);
    return true;
  };

  const saveAs = async (args: unknown) => {
    const a = argsOf(args);
    const name = await chooseDefinition(a);
    if (name === undefined) return false;
    const newName = stringArg(a.newName) ?? (await askName('udl:prompt.saveAs', name));
    if (newName === null || validator()(newName) !== null) return false;
    const copy = service.saveAs(name, newName);
    if (!copy) return false;
    panel.select(copy.name);
    return true;
  };

  const rename = async (args: unknown) => {
    const a = argsOf(args);
    const name = await chooseDefinition(a);
    if (name === undefined) return false;
    const newName = stringArg(a.newName) ?? (await askName('udl:prompt.rename', name, name));
    if (newName === null || validator(name)(newName) !== null) return false;
    if (!service.rename(name, newName)) return false;
    if (panel.selected() === name) panel.select(newName.trim());
    return true;
  };

  const remove = async (args: unknown) => {
    const a = argsOf(args);
    const name = await chooseDefinition(a);
    if (name === undefined) return false;
    const where = service.fileOf(name)!;
    if (a.confirm !== false) {
      const answer = await app.dialogs.message({
        kind: 'warning',
        title: t('udl:remove.title'),
        message: t('udl:remove.message', { name }),
        detail: t(where.shared ? 'udl:remove.detailShared' : 'udl:remove.detail', { file: where.file }),
        buttons: [
          { id: 'remove', label: t('udl:remove.button'), primary: true, danger: true },
          { id: 'cancel', label: t('common:actions.cancel') },
        ],
        cancelId: 'cancel',
      });
      if (answer !== 'remove') return false;
    }
    return service.remove(name);
  };

  const openFolder = async () => {
    try {
      await service.flush();
      const path = await app.service(PREVIEWS).udlFolderPath();
      await app.service(FILES).openPath(path);
      return true;
    } catch (error) {
      app.notifications.error(t('udl:folder.failed'), error instanceof Error ? error.message : String(error));
      return false;
    }
  };

  const askConflict = async (name: string): Promise<OnConflict> => {
    const answer = await app.dialogs.message({
      kind: 'question',
      title: t('udl:conflict.title'),
      message: t('udl:conflict.message', { name }),
      buttons: [
        { id: 'replace', label: t('udl:conflict.replace'), primary: true },
        { id: 'keep', label: t('udl:conflict.keep') },
        { id: 'skip', label: t('udl:conflict.skip') },
      ],
      cancelId: 'skip',
    });
    return answer === 'replace' || answer === 'keep' ? answer : 'skip';
  };

  const importFiles = async (args: unknown): Promise<string[]> => {
    const a = argsOf(args);
    const given = Array.isArray(a.paths) ? a.paths.filter((p): p is string => typeof p === 'string') : undefined;
    const onConflict = ['replace', 'keep', 'skip'].includes(a.onConflict as string)
      ? (a.onConflict as OnConflict)
      : undefined;
    let paths = given;
    if (!paths) {
      const dir = app.lastDirectory();
      paths =
        (await app.service(WINDOW).showOpenDialog({
          title: t('udl:import.title'),
          ...(dir ? { defaultPath: dir } : {}),
          multiple: true,
          filters: [
            { name: t('udl:import.filterUdl'), extensions: ['xml'] },
            { name: t('udl:import.filterAll'), extensions: ['*'] },
          ],
        })) ?? [];
    }
    const imported: string[] = [];
    for (const path of paths) {
      let text: string;
      try {
        text = (await app.service(DOCUMENTS).openFile(path)).text;
      } catch (error) {
        app.docs.reportError(error, path);
        continue;
      }
      app.rememberDirectory(path);
      const file = baseName(path);
      const { readUdlXml } = await import('./xml-read');
      const read = readUdlXml(text, file.replace(/\.[^.]*$/, ''));
      if (read.error !== undefined) {
        app.notifications.error(t('udl:import.invalid', { file }), read.error);
        continue;
      }
      if (read.definitions.length === 0) {
        app.notifications.warn(t('udl:import.none', { file }));
        continue;
      }
      for (const definition of read.definitions) {
        const existing = service.find(definition.name);
        if (existing === undefined) {
          const added = service.add(definition);
          if (added) imported.push(added.name);
          continue;
        }
        const choice = onConflict ?? (await askConflict(existing));
        if (choice === 'replace') {
          service.update(existing, definition);
          imported.push(existing);
        } else if (choice === 'keep') {
          const added = service.add({ ...definition, name: service.uniqueName(definition.name.trim()) });
          if (added) imported.push(added.name);
        }
      }
    }
    if (imported.length > 0) {
      app.notifications.success(t('udl:import.done', { names: imported.join(', ') }));
      panel.select(imported[0]!);
    }
    return imported;
  };

  const exportFiles = async (args: unknown) => {
    const a = argsOf(args);
    const all = service.names();
    if (all.length === 0) {
      app.notifications.info(t('udl:export.nothing'));
      return false;
    }
    const current = (panel.isOpen() ? panel.selected() : undefined) ?? activeUdl();
    let names: string[];
    if (Array.isArray(a.names)) {
      names = a.names.filter((n): n is string => typeof n === 'string' && service.has(n));
    } else if (all.length === 1 && current === all[0]) {
      names = [all[0]];
    } else {
      const { ExportPicker } = await import('./ExportPicker');
      names =
        (await app.dialogs.show<string[] | null>(
          (close) => createElement(ExportPicker, { names: all, current, close }),
          null,
        )) ?? [];
    }
    if (names.length === 0) return false;
    let path = stringArg(a.path);
    if (path === undefined) {
      const dir = (app.lastDirectory() ?? app.homeDir).replace(/[\\/]+$/, '');
      const proposed = names.length === 1 ? udlFileName(names[0]!) : 'userDefineLang.xml';
      const chosen = await app.service(WINDOW).showSaveDialog({
        title: t('udl:export.title'),
        defaultPath: `${dir}/${proposed}`,
        filters: [{ name: t('udl:export.filter'), extensions: ['xml'] }],
      });
      if (!chosen) return false;
      path = chosen;
    }
    path = withXmlExtension(path);
    try {
      const outcome = await app.service(DOCUMENTS).saveFile(path, await service.exportText(names), {
        encoding: 'utf-8',
        bom: false,
        eol: app.os === 'windows' ? 'crlf' : 'lf',
        replaceUnmappable: true,
      });
      if (outcome.kind !== 'saved') throw new Error('the text could not be encoded');
    } catch (error) {
      app.docs.reportError(error, path);
      return false;
    }
    app.rememberDirectory(path);
    app.notifications.success(t('udl:export.done', { names: names.join(', ') }), path);
    return true;
  };

  const base = { category: CATEGORY, recordable: false };
  const withLanguages = { ...base, when: HAS_LANGUAGES };
  return [
    {
      ...base,
      id: 'udl.define',
      title: 'udl:cmd.define',
      run: (args) => {
        const name = stringArg(argsOf(args).name);
        if (name !== undefined) panel.show(service.has(name) ? name : service.find(name));
        else panel.toggle();
        return true;
      },
      checked: () => panel.isOpen(),
    },
    { ...base, id: 'udl.openFolder', title: 'udl:cmd.openFolder', run: openFolder },
    { ...base, id: 'udl.import', title: 'udl:cmd.import', run: importFiles },
    { ...withLanguages, id: 'udl.export', title: 'udl:cmd.export', run: exportFiles },
    { ...base, id: 'udl.create', title: 'udl:cmd.create', run: create },
    { ...withLanguages, id: 'udl.saveAs', title: 'udl:cmd.saveAs', run: saveAs },
    { ...withLanguages, id: 'udl.rename', title: 'udl:cmd.rename', run: rename },
    { ...withLanguages, id: 'udl.remove', title: 'udl:cmd.remove', run: remove },
  ];
}
