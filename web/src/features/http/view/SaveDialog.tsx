// "Save Request": the name, the collection (or a new one) and the folder.
import { useId, useState, type FormEvent } from 'react';
import type { DialogClose } from '../../../services/ui/dialogs';
import { DialogFrame } from '../../../services/ui/react/DialogFrame';
import { DialogFooter } from '../../../services/ui/react/DialogFooter';
import type { CollectionNode } from '../model/records';
import type { HttpStore } from '../model/store';

export interface SaveChoice {
  name: string;
  /** Null for a new collection. */
  collectionId: string | null;
  newCollectionName: string;
  folderId: string | null;
}

const NEW = '\u0000new';

function folders(nodes: CollectionNode[], level = 0): Array<{ id: string; label: string }> {
  return nodes.flatMap((node) =>
    node.kind === 'folder'
      ? [{ id: node.id, label: `${'  '.repeat(level)}${node.name}` }, ...folders(node.children, level + 1)]
      : [],
  );
}

export function SaveDialog({
  client,
  name: initialName,
  collectionId,
  close,
}: {
  client: { t(key: string): string; store: HttpStore };
  name: string;
  collectionId: string | null;
  close: DialogClose<SaveChoice | null>;
}) {
  const t = (key: string) => client.t(key);
  const collections = client.store.state.get().collections;
  const [name, setName] = useState(initialName);
  const [collection, setCollection] = useState(collectionId ?? collections[0]?.id ?? NEW);
  const [newName, setNewName] = useState(collections.length === 0 ? t('prompt.defaultCollection') : '');
  const [folder, setFolder] = useState('');
  const formId = useId();
  const isNew = collection === NEW;
  const folderChoices = isNew ? [] : folders(client.store.collection(collection)?.children ?? []);
  const ok = name.trim() !== '' && (!isNew || newName.trim() !== '');
  const submit = (event: FormEvent) => {
    event.preventDefault();
    if (!ok) return;
    close({ name, collectionId: isNew ? null : collection, newCollectionName: newName, folderId: folder || null });
  };
  return (
    <DialogFrame
      title={t('save.title')}
      className="vl-http-save-dialog"
      width={460}
      onClose={() => close(null)}
      footer={<DialogFooter okLabel={t('save.save')} formId={formId} okDisabled={!ok} onCancel={() => close(null)} />}
    >
      <form id={formId} className="vl-http-form" onSubmit={submit}>
        <label>
          <span>{t('save.name')}</span>
          <input name="requestName" autoFocus value={name} onChange={(e) => setName(e.target.value)} />
        </label>
        <label>
          <span>{t('save.collection')}</span>
          <select
            name="collection"
            value={collection}
            onChange={(e) => {
              setCollection(e.target.value);
              setFolder('');
            }}
          >
            {collections.map((c) => (
              <option key={c.id} value={c.id}>
                {c.name || t('side.unnamed')}
              </option>
            ))}
            <option value={NEW}>{t('save.newCollection')}</option>
          </select>
        </label>
        {isNew ? (
          <label>
            <span>{t('save.newCollectionName')}</span>
            <input name="newCollection" value={newName} onChange={(e) => setNewName(e.target.value)} />
          </label>
        ) : folderChoices.length > 0 ? (
          <label>
            <span>{t('save.folder')}</span>
            <select name="folder" value={folder} onChange={(e) => setFolder(e.target.value)}>
              <option value="">{t('save.topLevel')}</option>
              {folderChoices.map((f) => (
                <option key={f.id} value={f.id}>
                  {f.label}
                </option>
              ))}
            </select>
          </label>
        ) : null}
      </form>
    </DialogFrame>
  );
}
