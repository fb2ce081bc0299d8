import { FileDown } from 'lucide-react';
import { useFrameApp } from './app-context';

export function DropHint() {
  const app = useFrameApp();
  return (
    <div className="vl-wb-drop-hint">
      <FileDown size={32} strokeWidth={1.75} aria-hidden="true" />
      <span>{app.t('workbench:dropHint')}</span>
    </div>
  );
}
