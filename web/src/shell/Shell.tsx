import { Suspense, useCallback, useEffect, useState } from 'react';
import { flushSync } from 'react-dom';
import { Outlet, useLocation } from 'react-router-dom';
import { Drawer } from '../components/Dialogs';
import { t } from '../i18n';
import { NARROW_QUERY, useMediaQuery } from '../ui/media';
import { FullScreenSpinner } from '../ui/Spinner';
import { CommandPalette } from './CommandPalette';
import { Header } from './Header';
import { isPaletteShortcut } from './palette';
import { NavList, Sidebar } from './Sidebar';

export function Shell() {
  const [palette, setPalette] = useState(false);
  const [drawer, setDrawer] = useState(false);
  const narrow = useMediaQuery(NARROW_QUERY);
  const { pathname } = useLocation();
  useEffect(() => {
    const onKey = (e: KeyboardEvent) => {
      if (!isPaletteShortcut(e)) return;
      e.preventDefault();
      // Rendered and focused before this handler returns, so the very next key reaches the input.
      flushSync(() => setPalette((p) => !p));
    };
    window.addEventListener('keydown', onKey);
    return () => window.removeEventListener('keydown', onKey);
  }, []);
  // A link followed in the drawer closes it; so does growing past the phone width.
  useEffect(() => setDrawer(false), [pathname, narrow]);
  const closePalette = useCallback(() => setPalette(false), []);
  const closeDrawer = useCallback(() => setDrawer(false), []);
  return (
    <div className="shell">
      <Header onSearch={() => setPalette(true)} onMenu={narrow ? () => setDrawer(true) : undefined} menuOpen={drawer} />
      <div className="shell-body">
        {!narrow && <Sidebar />}
        <main className="content" id="main">
          <div className="content-inner">
            <Suspense fallback={<FullScreenSpinner />}>
              <Outlet />
            </Suspense>
          </div>
        </main>
      </div>
      {narrow && (
        <Drawer open={drawer} onClose={closeDrawer} title={t('Menu')} side="start" width={280} className="nav-drawer">
          <nav aria-label={t('Main navigation')}>
            <NavList collapsed={false} />
          </nav>
        </Drawer>
      )}
      {palette && <CommandPalette onClose={closePalette} />}
    </div>
  );
}

// Handheld pages fill the screen; each draws its own top bar.
export function WaiterLayout() {
  return (
    <div className="waiter-layout">
      <Suspense fallback={<FullScreenSpinner label={t('Loading the page')} />}>
        <Outlet />
      </Suspense>
    </div>
  );
}
