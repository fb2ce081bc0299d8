// The consent request of an install or update and the sentence of each permission request.
import { permissionPhraseKey } from '../../base/plugin-manifest/permissions';
import type { PermissionRequest } from '../../base/plugin-manifest/requests';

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
