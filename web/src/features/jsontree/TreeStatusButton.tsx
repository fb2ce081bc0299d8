// The status-bar button "Tree", shown while the active document is JSON or YAML.
import type { App } from '../../services/app';
import { ActiveDocumentStatusButton } from '../../services/ui/react/ActiveDocumentStatusButton';
import { declaredJson, declaredYaml } from '../../services/datatree/declared';

export function TreeStatusButton({ app }: { app: App }) {
  return (
    <ActiveDocumentStatusButton
      app={app}
      offers={(languageId, name) => declaredJson(languageId, name) || declaredYaml(languageId, name)}
      command="tools.jsonTree"
      className="vl-jsontree-status"
      label={app.t('jsontree:status')}
      title={app.t('jsontree:statusTooltip')}
    />
  );
}
