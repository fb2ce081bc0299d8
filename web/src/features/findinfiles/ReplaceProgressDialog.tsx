// The modal progress of Replace in Files, with its Cancel.
import type { App } from '../../services/app';
import { DialogFrame } from '../../services/ui/react/DialogFrame';
import { useObservable } from '../../services/ui/react/hooks';
import type { FindInFilesController } from './controller';

export function ReplaceProgressDialog({
  app,
  controller,
  close,
}: {
  app: App;
  controller: FindInFilesController;
  close(): void;
}) {
  const p = useObservable(controller.replaceProgress);
  const t = (key: string, args?: Record<string, unknown>) => app.t(`findinfiles:${key}`, args);
  const cancel = () => {
    controller.cancelReplace();
    close();
  };
  const determinate = p && p.phase === 'replace' && p.total > 0;
  return (
    <DialogFrame
      title={t('progress.title')}
      className="vl-fif-progress"
      width={520}
      closeOnBackdrop={false}
      onClose={cancel}
      footer={
        <button type="button" className="vl-btn" data-button="cancel" onClick={cancel}>
          {app.t('common:actions.cancel')}
        </button>
      }
    >
      <div className="vl-fif-progress-status">
        {!p
          ? ''
          : p.phase === 'search'
            ? t('progress.searching', { count: p.searched })
            : t('progress.replacing', { done: p.done, total: p.total })}
      </div>
      {determinate ? <progress max={100} value={Math.round((p!.done / p!.total) * 100)} /> : <progress />}
      <div className="vl-fif-progress-path">{p?.current ?? ''}</div>
    </DialogFrame>
  );
}
