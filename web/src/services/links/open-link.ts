// Opening a link from the editor: programs and scripts behind file links are refused, other file
// links need a confirmation, the rest go straight to the system opener.
import type { I18nService } from '../../i18n/i18n';
import type { DialogService } from '../ui/dialogs';
import type { NotificationService } from '../ui/notifications';
import { isFileLink, isRefusedLink } from './open-policy';
import { WINDOW, type DomainSource } from '../backend-domains';

/** What opening a link needs of the App. */
export interface LinkOpenerHost extends DomainSource {
  readonly notifications: Pick<NotificationService, 'show'>;
  readonly dialogs: Pick<DialogService, 'message'>;
  t: I18nService['t'];
}

export async function openLink(app: LinkOpenerHost, url: string): Promise<boolean> {
  const { t } = app;
  if (isFileLink(url)) {
    if (isRefusedLink(url)) {
      app.notifications.show({ kind: 'warning', message: t('prefs:link.refused', { url }) });
      return false;
    }
    const answer = await app.dialogs.message({
      kind: 'question',
      title: t('prefs:link.askTitle'),
      message: t('prefs:link.askMessage'),
      detail: url,
      buttons: [
        { id: 'open', label: t('prefs:link.open'), primary: true },
        { id: 'cancel', label: t('common:actions.cancel') },
      ],
      cancelId: 'cancel',
    });
    if (answer !== 'open') return false;
  }
  try {
    await app.service(WINDOW).openExternal(url);
    return true;
  } catch (error) {
    console.error('[vantorel] could not open link', error);
    app.notifications.show({ kind: 'error', message: t('prefs:link.failed', { url }) });
    return false;
  }
}
