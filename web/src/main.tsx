import { createRoot } from 'react-dom/client';

function Shell() {
  return <div className="vl-app">Fennimar+</div>;
}

createRoot(document.getElementById('root')!).render(<Shell />);
document.body.dataset.ready = 'true';
