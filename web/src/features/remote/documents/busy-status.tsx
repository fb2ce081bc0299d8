// The status-bar item of the remote documents that wait for their server: "Saving a.txt…" with
// its Cancel, shown while there is one.
import type { Disposable } from '../../../base/events';
import { toDisposable } from '../../../base/events';
import { useObservable } from '../../../services/ui/react/hooks';
import '../remote.css';
import type { RemoteService } from '../service';

function BusyCalls({ service }: { service: RemoteService }) {
  const calls = useObservable(service.busy);
  const { t } = service.app;
  return (
    <span className="vl-remote-busy" role="status">
      {calls.map((call) => (
        <span key={call.id} className="vl-remote-busy-call" data-busy={call.kind}>
          <span className="vl-remote-busy-text">
            {t(call.kind === 'open' ? 'remote:busy.opening' : 'remote:busy.saving', { name: call.name })}
          </span>
          <button
            type="button"
            className="vl-status-btn vl-remote-busy-cancel"
            onClick={() => service.cancelBusy(call.id)}
          >
            {t('common:actions.cancel')}
          </button>
        </span>
      ))}
    </span>
  );
}

/** Shows the item while an open or a save waits; disposing removes it. */
export function registerBusyStatus(service: RemoteService): Disposable {
  let item: Disposable | null = null;
  const follow = () => {
    const busy = service.busy.get().length > 0;
    if (busy && !item) {
      item = service.app.statusBar.add({
        id: 'remote.busy',
        // First of the right side, which keeps its cells longest when the window is narrow:
        // the Cancel stays in reach.
        align: 'right',
        order: 0,
        render: () => <BusyCalls service={service} />,
      });
    } else if (!busy && item) {
      item.dispose();
      item = null;
    }
  };
  const unsubscribe = service.busy.subscribe(follow);
  return toDisposable(() => {
    unsubscribe();
    item?.dispose();
    item = null;
  });
}
