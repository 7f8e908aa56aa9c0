import { useCallback, useState, type ReactNode } from 'react';

export interface TabDef<K extends string> {
  key: K;
  label: ReactNode;
}

// The active tab and the tabs opened so far: a tab's content mounts (and loads) when first opened and
// stays mounted after, so coming back shows it at once.
export function useTabs<K extends string>(initial: K) {
  const [active, setActive] = useState<K>(initial);
  const [opened, setOpened] = useState<ReadonlySet<K>>(() => new Set([initial]));
  const open = useCallback((k: K) => {
    setActive(k);
    setOpened((s) => (s.has(k) ? s : new Set([...s, k])));
  }, []);
  return { active, open, opened: (k: K) => opened.has(k) };
}

export function Tabs<K extends string>({ tabs, active, onChange, label }:
  { tabs: TabDef<K>[]; active: K; onChange: (k: K) => void; label: string }) {
  return (
    <div className="tabs" role="tablist" aria-label={label}>
      {tabs.map((tab) => (
        <button key={tab.key} type="button" role="tab" className="tab" aria-selected={tab.key === active}
          onClick={() => onChange(tab.key)}>
          {tab.label}
        </button>
      ))}
    </div>
  );
}

// A tab's content, mounted once opened and hidden while another tab is active.
export function TabPanel({ shown, mounted, children }: { shown: boolean; mounted: boolean; children: ReactNode }) {
  if (!mounted) return null;
  return <div role="tabpanel" hidden={!shown}>{children}</div>;
}
