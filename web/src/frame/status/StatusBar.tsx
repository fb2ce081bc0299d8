import { useObservable } from '../../services/ui/react/hooks';
import { useFrameApp } from '../app-context';

export function StatusBar() {
  const app = useFrameApp();
  const items = useObservable(app.statusBar.items);
  const side = (align: 'left' | 'right') =>
    items
      .filter((item) => item.align === align)
      .map((item) => (
        <div key={item.id} className="vl-status-item" data-status={item.id}>
          {item.render()}
        </div>
      ));
  return (
    <div className="vl-statusbar" role="status">
      <div className="vl-status-left">{side('left')}</div>
      <div className="vl-status-right">{side('right')}</div>
    </div>
  );
}
