// The status-bar button "Tree", shown while the active document is JSON or YAML.
import { useEffect, useState } from 'react';
import type { App } from '../../services/app';
import { declaredJson, declaredYaml } from '../../services/datatree/choose';

export function TreeStatusButton({ app }: { app: App }) {
  const [, setVersion] = useState(0);
  useEffect(() => {
    const bump = () => setVersion((n) => n + 1);
    const subscriptions = [
      app.docs.onDidChangeActive(bump),
      app.docs.onDidChangeMeta(bump),
      app.docs.onDidRename(bump),
    ];
    return () => subscriptions.forEach((s) => s.dispose());
  }, [app]);
  const doc = app.docs.active();
  if (!doc || doc.paged || doc.largeFile?.mode === 'paged') return null;
  const name = doc.path ?? app.docs.title(doc);
  const languageId = doc.meta.languageId;
  if (!declaredJson(languageId, name) && !declaredYaml(languageId, name)) return null;
  const label = app.t('jsontree:status');
  return (
    <button
      type="button"
      className="vl-jsontree-status"
      title={app.t('jsontree:statusTooltip')}
      onClick={() => void app.commands.execute('tools.jsonTree', undefined, 'toolbar')}
    >
      {label}
    </button>
  );
}
