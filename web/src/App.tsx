import { lazy, useEffect, type ComponentType } from 'react';
import { QueryClientProvider } from '@tanstack/react-query';
import { BrowserRouter, Navigate, Route, Routes } from 'react-router-dom';
import { startupCheck } from './auth/flows';
import { useSession } from './auth/session';
import { useLang } from './i18n';
import { pages, type PageDef } from './pages';
import { queryClient } from './queryClient';
import { useDisplay } from './settings/display';
import { ErrorBoundary } from './shell/ErrorBoundary';
import { Login } from './shell/Login';
import { NotFound } from './shell/NotFound';
import { Shell, WaiterLayout } from './shell/Shell';
import { FullScreenSpinner } from './ui/Spinner';
import { Toaster } from './ui/Toaster';

function RequireUser({ children }: { children: JSX.Element }) {
  const { user, ready } = useSession();
  if (!ready) return <FullScreenSpinner />;
  if (!user) return <Navigate to="/login" replace />;
  return children;
}

// One lazy component per page module (a module may serve several paths).
const lazyByName = new Map<string, ComponentType<{ page: PageDef }>>();
for (const p of pages) {
  if (!lazyByName.has(p.name)) lazyByName.set(p.name, lazy(p.load));
}

function pageRoute(p: PageDef) {
  const Page = lazyByName.get(p.name)!;
  return <Route key={p.path} path={p.path} element={<Page page={p} />} />;
}

// A new language, currency or date format renders every visible text, amount and date anew. The sign-in
// page stays outside the keyed tree: it re-renders in place, keeping what was typed.
function AppRoutes() {
  return (
    <Routes>
      <Route path="/login" element={<Login />} />
      <Route path="*" element={<KeyedRoutes />} />
    </Routes>
  );
}

function KeyedRoutes() {
  const lang = useLang();
  const { currencySymbol, dateFormat } = useDisplay();
  return (
    <Routes key={`${lang}|${currencySymbol}|${dateFormat}`}>
      <Route element={<RequireUser><Shell /></RequireUser>}>
        <Route path="/" element={<Navigate to="/dashboard" replace />} />
        {pages.filter((p) => p.layout === 'shell').map(pageRoute)}
      </Route>
      <Route element={<RequireUser><WaiterLayout /></RequireUser>}>
        <Route path="/waiter" element={<Navigate to="/waiter/tables" replace />} />
        {pages.filter((p) => p.layout === 'waiter').map(pageRoute)}
      </Route>
      <Route path="*" element={<NotFound />} />
    </Routes>
  );
}

export function App() {
  useEffect(() => {
    void startupCheck(queryClient);
  }, []);
  return (
    <ErrorBoundary>
      <QueryClientProvider client={queryClient}>
        <BrowserRouter future={{ v7_relativeSplatPath: true }}>
          <AppRoutes />
        </BrowserRouter>
        <Toaster />
      </QueryClientProvider>
    </ErrorBoundary>
  );
}
