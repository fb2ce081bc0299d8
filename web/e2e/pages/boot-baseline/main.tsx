// The boot benchmark's baseline: React renders one element and a bare CodeMirror view is mounted
// in it; the page is ready once the view is in the document.
import { EditorState } from '@codemirror/state';
import { EditorView } from '@codemirror/view';
import { useEffect, useRef } from 'react';
import { createRoot } from 'react-dom/client';

function Editor() {
  const host = useRef<HTMLDivElement>(null);
  useEffect(() => {
    const view = new EditorView({ state: EditorState.create({ doc: 'Fennimar+\n' }), parent: host.current! });
    document.body.dataset.ready = 'true';
    return () => view.destroy();
  }, []);
  return <div ref={host} style={{ height: '100%' }} />;
}

createRoot(document.getElementById('root')!).render(<Editor />);
