import type { PointerEvent as ReactPointerEvent } from 'react';
import { statusLabel, statusTone } from '../../components/StatusBadge';
import { t as tr } from '../../i18n';
import './restaurant.css';

export interface CanvasItem {
  id: string;
  kind: 'table' | 'fixture';
  name: string;
  shape: string; // a table's shape, a fixture's kind
  capacity?: number;
  status?: string;
  pos_x: number;
  pos_y: number;
  width: number;
  height: number;
  rotation: number;
  fresh?: boolean;
}

interface CanvasProps {
  items: readonly CanvasItem[];
  selected?: string;
  onSelect?: (id: string) => void;
  // The designer's drags: pointer down on an item starts one.
  onItemPointerDown?: (id: string, e: ReactPointerEvent<HTMLElement>) => void;
  label: string;
  grid?: boolean;
}

// Room for everything drawn, and never less than a small room.
export function canvasSize(items: readonly CanvasItem[]): { width: number; height: number } {
  let width = 800;
  let height = 480;
  for (const i of items) {
    width = Math.max(width, i.pos_x + i.width + 60);
    height = Math.max(height, i.pos_y + i.height + 60);
  }
  return { width, height };
}

// The plan as drawn: positions are the plan's own, left to right whatever the page's direction.
export function FloorCanvas({ items, selected, onSelect, onItemPointerDown, label, grid }: CanvasProps) {
  const size = canvasSize(items);
  return (
    <div className="floor-scroll">
      <div className={`floor-canvas${grid ? ' floor-grid' : ''}`} dir="ltr" role="group" aria-label={label}
        style={{ inlineSize: size.width, blockSize: size.height }}
        onPointerDown={(e) => e.target === e.currentTarget && onSelect?.('')}>
        {items.map((i) => {
          const classes = ['floor-item', `floor-${i.kind}`, `shape-${i.shape}`];
          if (i.kind === 'table') classes.push(`tone-${statusTone(i.status ?? 'available')}`);
          if (i.id === selected) classes.push('selected');
          if (i.fresh) classes.push('fresh');
          const text = i.kind === 'table' ? i.name : i.name || tr(kindLabel(i.shape));
          return (
            <button key={i.id} type="button" className={classes.join(' ')} data-id={i.id} data-kind={i.kind}
              aria-pressed={i.id === selected} dir="auto"
              style={{
                left: i.pos_x, top: i.pos_y, width: i.width, height: i.height,
                transform: i.rotation ? `rotate(${i.rotation}deg)` : undefined,
              }}
              onClick={() => onSelect?.(i.id)}
              onPointerDown={onItemPointerDown ? (e) => onItemPointerDown(i.id, e) : undefined}>
              <span className="floor-item-name">{text}</span>
              {i.kind === 'table' && i.capacity !== undefined && <span className="floor-item-seats">{i.capacity}</span>}
              {/* The name read out holds what is drawn, then the status that the colour shows. */}
              {i.kind === 'table' && <span className="sr-only">, {tr(statusLabel(i.status ?? 'available'))}</span>}
            </button>
          );
        })}
      </div>
    </div>
  );
}

// Display words of the shapes and fixture kinds (their texts are in this area's tables).
const shapeLabels: Record<string, string> = {
  square: 'Square', round: 'Round', booth: 'Booth', bar: 'Bar', long: 'Long',
};
export function shapeLabel(shape: string) {
  return shapeLabels[shape] ?? shape;
}

const kindLabels: Record<string, string> = {
  wall: 'Wall', plant: 'Plant', window: 'Window', door: 'Door', kitchen: 'Kitchen', kitchen_pass: 'Kitchen Pass',
  bar: 'Bar', cashier: 'Cashier', restrooms: 'Restrooms', host_stand: 'Host Stand', entrance: 'Entrance',
  divider: 'Divider', label: 'Label',
};
export function kindLabel(kind: string) {
  return kindLabels[kind] ?? kind;
}
