// The consent request of an install or update, the sentence of each permission request and the
// dialog that asks the user.
import { createElement } from 'react';
import { permissionPhraseKey } from '../../base/plugin-manifest/permissions';
import type { DialogService } from '../../services/ui/dialogs';
import { ConsentDialog } from './ConsentDialog';
import type { PermissionRequest } from './requests';

export interface ConsentRequest {
  mode: 'install' | 'update';
  name: string;
  version: string;
  publisher: string;
  requests: PermissionRequest[];
  previousVersion: string | null;
  fromFile: boolean;
}

type Translate = (key: string, vars?: Record<string, string>) => string;

/** True when the user agrees. */
export type ConsentFunction = (request: ConsentRequest) => Promise<boolean>;

/** What the user consents to for one request: the permission's phrase, with its hosts or scope. */
export function consentPhrase(t: Translate, request: PermissionRequest): string {
  const action = t(permissionPhraseKey(request.permission));
  const detail = request.hosts
    ? request.hosts.join(', ')
    : request.scope
      ? t(`pluginstore:scope.${request.scope}`)
      : null;
  return detail === null ? action : t('pluginstore:consent.phrase', { action, detail });
}

/** Shows the consent dialog; any way of closing it but its primary button answers no. */
export function askConsent(dialogs: DialogService, request: ConsentRequest): Promise<boolean> {
  return dialogs.show<boolean>((close) => createElement(ConsentDialog, { request, close }), false);
}
