import { useEffect, useRef, useState, type PointerEvent as ReactPointerEvent } from 'react';
import { useQuery, useQueryClient } from '@tanstack/react-query';
import { errorText } from '../../api/errors';
import { ErrorPanel } from '../../components/Panels';
import { useSubmit } from '../../components/submit';
import { t as tr } from '../../i18n';
import type { PageProps } from '../../pages';
import { Spinner } from '../../ui/Spinner';
import { toast } from '../../ui/toast';
import { FloorCanvas, kindLabel, shapeLabel } from './Canvas';
import { floorApi, floorKeys, TABLES, type LayoutFixture } from './api';
import {
  fixturePalette, fromFixture, fromTable, layoutBody, newTableBody, place, record, redo, snap, startHistory,
  tablePalette, undo, type History, type Item, type PaletteEntry,
} from './floor';
import { t } from './i18n';

interface Drag {
  id: string;
  x: number;
  y: number;
  base: Item[];
  moved: boolean;
}

// The designer: place tables and fixtures, move them, set their properties, and store new tables
// (Save) and the places of what is stored (Save layout).
export default function FloorPlan({ page }: PageProps) {
  const qc = useQueryClient();
  // Read once: a refetch must not wipe what is being drawn.
  const layout = useQuery({ queryKey: floorKeys.layout('designer'), queryFn: () => floorApi.layout(), staleTime: Infinity });
  const tables = useQuery({ queryKey: [TABLES, 'designer'], queryFn: floorApi.tables, staleTime: Infinity });
  const [history, setHistory] = useState<History<Item[]> | null>(null);
  const [loadedFixtures, setLoadedFixtures] = useState<LayoutFixture[]>([]);
  const [selectedId, setSelectedId] = useState('');
  const [snapOn, setSnapOn] = useState(true);
  const seq = useRef(0);
  const drag = useRef<Drag | null>(null);

  useEffect(() => {
    if (history || !layout.data || !tables.data) return;
    const fixtures = layout.data.fixtures ?? [];
    setLoadedFixtures(fixtures);
    setHistory(startHistory([...fixtures.map(fromFixture), ...tables.data.map(fromTable)]));
  }, [history, layout.data, tables.data]);

  const sections = (layout.data?.floors ?? []).flatMap((f) => f.sections.map((s) => ({ ...s, floor: f.name })));
  const firstSection = sections[0]?.id ?? '';
  const items = history?.present ?? [];
  const selected = items.find((i) => i.id === selectedId);

  const commit = (next: Item[], key?: string) => setHistory((h) => (h ? record(h, next, key) : h));
  const change = (id: string, patch: Partial<Item>, field: string) =>
    commit(items.map((i) => (i.id === id ? { ...i, ...patch } : i)), `${id}:${field}`);

  const add = (entry: PaletteEntry) => {
    const item = place(entry, items, firstSection, ++seq.current);
    commit([...items, item]);
    setSelectedId(item.id);
  };
  const remove = (id: string) => {
    commit(items.filter((i) => i.id !== id));
    setSelectedId('');
  };

  const startDrag = (id: string, e: ReactPointerEvent<HTMLElement>) => {
    if (e.button !== 0) return;
    drag.current = { id, x: e.clientX, y: e.clientY, base: items, moved: false };
    setSelectedId(id);
    const move = (ev: PointerEvent) => {
      const d = drag.current;
      if (!d) return;
      const dx = ev.clientX - d.x;
      const dy = ev.clientY - d.y;
      if (!d.moved && Math.abs(dx) < 3 && Math.abs(dy) < 3) return;
      d.moved = true;
      setHistory((h) => h && {
        ...h,
        present: d.base.map((i) => (i.id === d.id ?
          { ...i, pos_x: Math.max(0, snap(i.pos_x + dx, snapOn)), pos_y: Math.max(0, snap(i.pos_y + dy, snapOn)) } : i)),
      });
    };
    const up = () => {
      window.removeEventListener('pointermove', move);
      window.removeEventListener('pointerup', up);
      window.removeEventListener('pointercancel', up);
      const d = drag.current;
      drag.current = null;
      // One move is one step back.
      if (d?.moved) setHistory((h) => h && record({ ...h, present: d.base, lastKey: undefined }, h.present));
    };
    window.addEventListener('pointermove', move);
    window.addEventListener('pointerup', up);
    window.addEventListener('pointercancel', up);
  };

  // New tables one by one: those the server takes keep its id everywhere in the history (so that an
  // undo never brings back a copy to create twice); a refused one stays new, with its error shown.
  const save = useSubmit(async () => {
    const fresh = items.filter((i) => i.kind === 'table' && i.fresh);
    if (fresh.length === 0) {
      toast.info(t('No new tables to save'));
      return;
    }
    const stored = new Map<string, string>();
    for (const item of fresh) {
      try {
        const made = await floorApi.addTable(newTableBody(item, firstSection));
        stored.set(item.id, made.id);
      } catch (e) {
        toast.error(`${item.name}: ${errorText(e)}`);
      }
    }
    if (stored.size > 0) {
      const swap = (list: Item[]) => list.map((i) => {
        const id = stored.get(i.id);
        return id ? { ...i, id, fresh: false } : i;
      });
      setHistory((h) => h && { ...h, past: h.past.map(swap), present: swap(h.present), future: h.future.map(swap) });
      if (stored.has(selectedId)) setSelectedId(stored.get(selectedId)!);
      toast.success(`${stored.size} ${t('table(s) created')}`);
      await qc.invalidateQueries({ queryKey: [TABLES] });
    }
  });

  const saveLayout = useSubmit(async () => {
    try {
      await floorApi.saveLayout(layoutBody(items, loadedFixtures));
    } catch (e) {
      toast.error(errorText(e));
      return;
    }
    toast.success(t('Layout saved'));
    if (items.some((i) => i.kind === 'fixture' && i.fresh)) toast.info(t('New fixtures are not stored'));
    await qc.invalidateQueries({ queryKey: [TABLES] });
  });

  const failed = layout.isError || tables.isError;
  if (!history) {
    return (
      <div className="page">
        <div className="page-header"><h1>{tr(page.title)}</h1></div>
        {failed ? (
          <div data-state="error">
            <ErrorPanel message={t('Could not load the floor plan')}
              onRetry={() => void layout.refetch().then(() => tables.refetch())} />
          </div>
        ) : <div className="table-state" data-state="loading"><Spinner /></div>}
      </div>
    );
  }

  const busy = save.busy || saveLayout.busy;
  return (
    <div className="page">
      <div className="page-header">
        <h1>{tr(page.title)}</h1>
        <div className="page-actions">
          <button type="button" className="btn" disabled={history.past.length === 0}
            onClick={() => setHistory(undo(history))}>{t('Undo')}</button>
          <button type="button" className="btn" disabled={history.future.length === 0}
            onClick={() => setHistory(redo(history))}>{t('Redo')}</button>
          <button type="button" className="btn" disabled={busy} aria-busy={save.busy}
            onClick={() => void save.run()}>{save.busy ? tr('Working...') : tr('Save')}</button>
          <button type="button" className="btn btn-primary" disabled={busy} aria-busy={saveLayout.busy}
            onClick={() => void saveLayout.run()}>{saveLayout.busy ? tr('Working...') : t('Save layout')}</button>
        </div>
      </div>
      <div className="designer-toolbar">
        <div className="chips" role="group" aria-label={t('Tables')}>
          {tablePalette.map((p) => (
            <button key={p.shape} type="button" className="chip" data-palette={p.shape} onClick={() => add(p)}>
              + {tr(shapeLabel(p.shape))}
            </button>
          ))}
        </div>
        <div className="chips" role="group" aria-label={t('Fixtures')}>
          {fixturePalette.map((p) => (
            <button key={p.shape} type="button" className="chip" data-palette={p.shape} onClick={() => add(p)}>
              + {tr(kindLabel(p.shape))}
            </button>
          ))}
        </div>
        <label className="check">
          <input type="checkbox" className="touch-check" checked={snapOn} onChange={(e) => setSnapOn(e.target.checked)} />
          {t('Snap to grid')}
        </label>
      </div>
      <div className="map-layout">
        <FloorCanvas items={items} selected={selectedId} onSelect={setSelectedId} onItemPointerDown={startDrag}
          label={t('Floor plan designer')} grid={snapOn} />
        <aside className="card map-panel">
          {selected ? (
            <Properties item={selected} sections={sections} onChange={change} onRemove={remove} />
          ) : <p className="muted">{t('Select an item to edit its properties')}</p>}
        </aside>
      </div>
    </div>
  );
}

interface PropertiesProps {
  item: Item;
  sections: { id: string; name: string; floor: string }[];
  onChange: (id: string, patch: Partial<Item>, field: string) => void;
  onRemove: (id: string) => void;
}

// What no route stores is shown but not editable: the name and section of a stored table, the label
// of a loaded fixture. Only what was placed here and not stored yet can be removed.
function Properties({ item, sections, onChange, onRemove }: PropertiesProps) {
  const isTable = item.kind === 'table';
  const num = (field: 'pos_x' | 'pos_y' | 'width' | 'height' | 'rotation' | 'capacity', label: string, min?: number) => (
    <label className="field">
      <span className="field-label">{label}</span>
      <input type="number" value={item[field]} min={min} name={field}
        onChange={(e) => {
          const v = Number(e.target.value);
          if (e.target.value !== '' && Number.isFinite(v)) onChange(item.id, { [field]: field === 'capacity' ? Math.max(0, Math.round(v)) : v }, field);
        }} />
    </label>
  );
  return (
    <div className="properties" data-testid="properties">
      <h2>{isTable ? t('Table') : tr(kindLabel(item.shape))}</h2>
      {item.fresh && <p className="muted small">{t('Not saved yet')}</p>}
      <label className="field">
        <span className="field-label">{isTable ? t('Name') : t('Label')}</span>
        <input type="text" value={item.name} name="name" dir="auto" disabled={!item.fresh}
          onChange={(e) => onChange(item.id, { name: e.target.value }, 'name')} />
      </label>
      {isTable && num('capacity', t('Capacity'), 0)}
      {isTable && (
        <label className="field">
          <span className="field-label">{t('Section')}</span>
          <select value={item.section_id} name="section" disabled={!item.fresh}
            onChange={(e) => onChange(item.id, { section_id: e.target.value }, 'section')}>
            {sections.map((s) => <option key={s.id} value={s.id}>{`${s.floor} · ${s.name}`}</option>)}
          </select>
        </label>
      )}
      <div className="field-row">
        {num('pos_x', t('X'), 0)}
        {num('pos_y', t('Y'), 0)}
      </div>
      <div className="field-row">
        {num('width', t('Width'), 1)}
        {num('height', t('Height'), 1)}
      </div>
      {num('rotation', t('Rotation'))}
      {item.fresh && (
        <button type="button" className="btn btn-danger" onClick={() => onRemove(item.id)}>{t('Remove')}</button>
      )}
    </div>
  );
}
