import { useEffect, useRef, useState } from 'react';
import { useNavigate } from 'react-router-dom';
import { api } from '../api/client';
import { t } from '../i18n';
import { IconSearch } from '../ui/icons';
import { Spinner } from '../ui/Spinner';
import { groupsOf, moveHighlight, searchable, SEARCH_DELAY_MS, type SearchGroup, type SearchItem } from './palette';

export function CommandPalette({ open, onClose }: { open: boolean; onClose: () => void }) {
  const [text, setText] = useState('');
  const [groups, setGroups] = useState<SearchGroup[]>([]);
  const [searching, setSearching] = useState(false);
  const [searched, setSearched] = useState('');
  const [highlight, setHighlight] = useState(0);
  const input = useRef<HTMLInputElement>(null);
  const seq = useRef(0);
  const navigate = useNavigate();

  useEffect(() => {
    if (!open) return;
    setText('');
    setGroups([]);
    setSearched('');
    setHighlight(0);
    const id = setTimeout(() => input.current?.focus(), 30);
    return () => clearTimeout(id);
  }, [open]);

  useEffect(() => {
    if (!open) return;
    const q = searchable(text);
    const mine = ++seq.current;
    if (!q) {
      setGroups([]);
      setSearching(false);
      setSearched('');
      return;
    }
    setSearching(true);
    const id = setTimeout(async () => {
      let found: SearchGroup[] = [];
      try {
        found = groupsOf(await api.get('/search', { q }));
      } catch {
        found = [];
      }
      if (seq.current !== mine) return;
      setGroups(found);
      setSearched(q);
      setHighlight(0);
      setSearching(false);
    }, SEARCH_DELAY_MS);
    return () => clearTimeout(id);
  }, [text, open]);

  if (!open) return null;
  const items: SearchItem[] = groups.flatMap((g) => g.items);
  const choose = (item: SearchItem | undefined) => {
    if (!item) return;
    onClose();
    navigate(item.route);
  };
  const onKey = (e: React.KeyboardEvent) => {
    if (e.key === 'ArrowDown' || e.key === 'ArrowUp') {
      e.preventDefault();
      setHighlight((h) => moveHighlight(h, e.key === 'ArrowDown' ? 1 : -1, items.length));
    } else if (e.key === 'Enter') {
      e.preventDefault();
      choose(items[highlight]);
    } else if (e.key === 'Escape') {
      onClose();
    }
  };
  let index = -1;
  return (
    <div className="backdrop palette-backdrop" onMouseDown={(e) => e.target === e.currentTarget && onClose()}>
      <div className="palette" role="dialog" aria-modal="true" aria-label={t('Search')} data-testid="command-palette">
        <div className="palette-input">
          <IconSearch />
          <input ref={input} value={text} onChange={(e) => setText(e.target.value)} onKeyDown={onKey}
            placeholder={t('Search anything...')} aria-label={t('Search anything...')} />
          {searching && <Spinner size={16} />}
        </div>
        <div className="palette-results" role="listbox">
          {searching && items.length === 0 && <div className="palette-note muted">{t('Searching...')}</div>}
          {!searching && searched && items.length === 0 && (
            <div className="palette-note muted">{t('No results for')} “{searched}”</div>
          )}
          {groups.map((g, gi) => (
            <div key={`${g.type}${gi}`} className="palette-group">
              <div className="palette-heading">{g.type}</div>
              {g.items.map((item) => {
                const i = ++index;
                return (
                  <div key={`${item.id}${i}`} role="option" aria-selected={i === highlight}
                    className={`palette-item${i === highlight ? ' highlighted' : ''}`}
                    onMouseMove={() => setHighlight(i)} onMouseDown={(e) => { e.preventDefault(); choose(item); }}>
                    <div>{item.title}</div>
                    {item.subtitle && <div className="muted small">{item.subtitle}</div>}
                  </div>
                );
              })}
            </div>
          ))}
        </div>
      </div>
    </div>
  );
}
