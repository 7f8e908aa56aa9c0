import { useEffect, useId, useRef, useState } from 'react';
import { useNavigate } from 'react-router-dom';
import { api } from '../api/client';
import { useDialog } from '../components/dialog';
import { t } from '../i18n';
import { IconSearch } from '../ui/icons';
import { Spinner } from '../ui/Spinner';
import {
  groupHeading, groupsOf, moveHighlight, searchable, SEARCH_DELAY_MS, subtitleText, type SearchGroup, type SearchItem,
} from './palette';

// Mounted only while open, so every opening starts with empty text and results. The input is a
// combobox over the listbox of results; focus stays on it and the highlight is its active option.
export function CommandPalette({ onClose }: { onClose: () => void }) {
  const [text, setText] = useState('');
  const [groups, setGroups] = useState<SearchGroup[]>([]);
  const [searching, setSearching] = useState(false);
  const [searched, setSearched] = useState('');
  const [highlight, setHighlight] = useState(0);
  const input = useRef<HTMLInputElement>(null);
  const dialog = useRef<HTMLDivElement>(null);
  const seq = useRef(0);
  const navigate = useNavigate();
  const id = useId();
  // Focused as the palette mounts, in the same task as the shortcut: no key typed next is lost.
  useDialog(true, onClose, dialog, { initialFocus: input });

  useEffect(() => {
    const q = searchable(text);
    const mine = ++seq.current;
    if (!q) {
      setGroups([]);
      setSearching(false);
      setSearched('');
      return;
    }
    setSearching(true);
    const timer = setTimeout(async () => {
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
    return () => clearTimeout(timer);
  }, [text]);

  const items: SearchItem[] = groups.flatMap((g) => g.items);
  const optionId = (i: number) => `${id}-o${i}`;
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
    }
  };
  let index = -1;
  return (
    <div className="backdrop palette-backdrop" onMouseDown={(e) => e.target === e.currentTarget && onClose()}>
      <div ref={dialog} className="palette" role="dialog" aria-modal="true" aria-labelledby={`${id}-title`}
        data-testid="command-palette">
        <h2 id={`${id}-title`} className="sr-only">{t('Search')}</h2>
        <div className="palette-input">
          <IconSearch aria-hidden="true" />
          <input ref={input} value={text} onChange={(e) => setText(e.target.value)} onKeyDown={onKey}
            placeholder={t('Search anything...')} aria-label={t('Search anything...')} role="combobox"
            aria-expanded={items.length > 0} aria-controls={`${id}-list`} aria-autocomplete="list"
            aria-activedescendant={items.length > 0 ? optionId(highlight) : undefined} autoComplete="off"
            spellCheck={false} />
          {searching && <Spinner size={16} />}
        </div>
        <div className="palette-note-slot" role="status">
          {searching && items.length === 0 && <div className="palette-note muted">{t('Searching...')}</div>}
          {!searching && searched && items.length === 0 && (
            <div className="palette-note muted">{t('No results for')} “<bdi>{searched}</bdi>”</div>
          )}
        </div>
        <div className="palette-results" role="listbox" id={`${id}-list`} aria-label={t('Search results')}>
          {groups.map((g, gi) => (
            <div key={`${g.type}${gi}`} className="palette-group" role="group" aria-labelledby={`${id}-g${gi}`}>
              <div className="palette-heading" id={`${id}-g${gi}`} role="presentation">{groupHeading(g.type, t)}</div>
              {g.items.map((item) => {
                const i = ++index;
                return (
                  <div key={`${item.id}${i}`} id={optionId(i)} role="option" aria-selected={i === highlight}
                    className={`palette-item${i === highlight ? ' highlighted' : ''}`}
                    onMouseMove={() => setHighlight(i)} onMouseDown={(e) => { e.preventDefault(); choose(item); }}>
                    <div dir="auto">{item.title}</div>
                    {item.subtitle && <div className="muted small" dir="auto">{subtitleText(g.type, item.subtitle, t)}</div>}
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
