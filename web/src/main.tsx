import './styles.css';
import './fonts.css';
import { createRoot } from 'react-dom/client';
import { App } from './App';
import { recordError } from './shell/ErrorBoundary';

window.addEventListener('error', (e) => recordError(e.error ?? e.message));
window.addEventListener('unhandledrejection', (e) => recordError(e.reason));

createRoot(document.getElementById('root')!).render(<App />);
