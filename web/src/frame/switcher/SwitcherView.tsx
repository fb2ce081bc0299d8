// The Ctrl-Tab overlay and the window listeners that drive it while it is open.
import { useObservable } from '../../services/ui/react/hooks';
import { useFrameApp } from '../app-context';
import type { FrameApp } from '../deps';
import { frameServices } from '../frame-services';

export function SwitcherView() {
  const app = useFrameApp();
  const { switcher } = frameServices(app);
  const open = useObservable(switcher.state);
  useObservable(app.docs.state);
  if (!open) return null;
  return (
    <div
      className="vl-wb-switcher"
      role="listbox"
      title={app.t('workbench:switcher.title')}
      aria-label={app.t('workbench:switcher.title')}
    >
      {open.ids.map((id, index) => {
        const doc = app.docs.get(id);
        if (!doc) return null;
        const selected = index === open.index;
        return (
          <div
            key={id}
            role="option"
            aria-selected={selected}
            className={`vl-wb-switcher-item${selected ? ' selected' : ''}`}
            data-doc-id={id}
            onMouseDown={(event) => event.preventDefault()}
            onClick={() => {
              switcher.select(index);
              switcher.commit();
            }}
          >
            <span className="vl-wb-switcher-title">
              {app.docs.title(doc)}
              {doc.isDirty() ? ' *' : ''}
            </span>
            <span className="vl-wb-switcher-path">{doc.path ?? ''}</span>
          </div>
        );
      })}
      <div className="vl-wb-switcher-hint">{app.t('workbench:switcher.hint')}</div>
    </div>
  );
}

/** Window listeners (capture phase): the switcher's keys, and what cancels it. */
export function installSwitcherListeners(app: FrameApp): () => void {
  const { switcher } = frameServices(app);
  const keydown = (event: KeyboardEvent) => {
    switcher.noteKeydown(event);
    if (event.isComposing || !switcher.isOpen) return;
    if (switcher.handleKeydown(event)) {
      event.preventDefault();
      event.stopPropagation();
    }
  };
  const keyup = (event: KeyboardEvent) => switcher.handleKeyup(event);
  const mousedown = (event: MouseEvent) => {
    if (!switcher.isOpen) return;
    if (event.target instanceof Element && event.target.closest('.vl-wb-switcher')) return;
    switcher.close();
  };
  const blur = () => switcher.close();
  window.addEventListener('keydown', keydown, true);
  window.addEventListener('keyup', keyup, true);
  window.addEventListener('mousedown', mousedown, true);
  window.addEventListener('blur', blur);
  const unsubscribe = app.dialogs.stack.subscribe(() => {
    if (app.dialogs.isOpen) switcher.close();
  });
  return () => {
    window.removeEventListener('keydown', keydown, true);
    window.removeEventListener('keyup', keyup, true);
    window.removeEventListener('mousedown', mousedown, true);
    window.removeEventListener('blur', blur);
    unsubscribe();
  };
}
