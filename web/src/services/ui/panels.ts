import type { ReactNode } from 'react';
import { Observable, toDisposable, type Disposable } from '../../base/events';

export type PanelRegion = 'left' | 'right' | 'bottom';

export interface PanelDefinition {
  id: string;
  /** A UI text key. */
  title: string;
  region?: PanelRegion;
  toggleCommand?: string;
  render(): ReactNode;
}

export interface PanelLayout {
  open: Record<PanelRegion, string[]>;
  active: Record<PanelRegion, string | null>;
  size: Record<PanelRegion, number>;
  placement: Record<string, PanelRegion>;
}

const REGIONS: readonly PanelRegion[] = ['left', 'right', 'bottom'];
const MIN_SIZE = 120;

export function initialPanelLayout(): PanelLayout {
  return {
    open: { left: [], right: [], bottom: [] },
    active: { left: null, right: null, bottom: null },
    size: { left: 260, right: 300, bottom: 220 },
    placement: {},
  };
}

export class PanelService {
  private readonly definitions = new Map<string, PanelDefinition>();
  readonly layout = new Observable<PanelLayout>(initialPanelLayout());
  /** Raised on every registration and removal. */
  readonly defsVersion = new Observable<number>(0);

  register(definition: PanelDefinition): Disposable {
    this.definitions.set(definition.id, definition);
    this.defsVersion.update((n) => n + 1);
    return toDisposable(() => {
      if (this.definitions.get(definition.id) !== definition) return;
      this.close(definition.id);
      this.definitions.delete(definition.id);
      this.defsVersion.update((n) => n + 1);
    });
  }

  get(id: string): PanelDefinition | undefined {
    return this.definitions.get(id);
  }

  all(): PanelDefinition[] {
    return [...this.definitions.values()];
  }

  regionOf(id: string): PanelRegion {
    return this.layout.get().placement[id] ?? this.definitions.get(id)?.region ?? 'bottom';
  }

  isOpen(id: string): boolean {
    const open = this.layout.get().open;
    return REGIONS.some((region) => open[region].includes(id));
  }

  open(id: string, activate = true): void {
    const region = this.regionOf(id);
    this.layout.update((layout) => {
      const list = layout.open[region];
      const opened = list.includes(id) ? list : [...list, id];
      const active = activate || layout.active[region] === null ? id : layout.active[region];
      if (opened === list && active === layout.active[region]) return layout;
      return {
        ...layout,
        open: { ...layout.open, [region]: opened },
        active: { ...layout.active, [region]: active },
      };
    });
  }

  close(id: string): void {
    this.layout.update((layout) => {
      if (!REGIONS.some((region) => layout.open[region].includes(id))) return layout;
      const open = { ...layout.open };
      const active = { ...layout.active };
      for (const region of REGIONS) {
        open[region] = open[region].filter((p) => p !== id);
        if (active[region] === id) active[region] = open[region].at(-1) ?? null;
      }
      return { ...layout, open, active };
    });
  }

  toggle(id: string): void {
    if (this.isOpen(id)) this.close(id);
    else this.open(id);
  }

  move(id: string, region: PanelRegion): void {
    const wasOpen = this.isOpen(id);
    this.close(id);
    this.layout.update((layout) => ({ ...layout, placement: { ...layout.placement, [id]: region } }));
    if (wasOpen) this.open(id);
  }

  setSize(region: PanelRegion, pixels: number): void {
    const size = Math.max(MIN_SIZE, Math.round(pixels));
    this.layout.update((layout) =>
      layout.size[region] === size ? layout : { ...layout, size: { ...layout.size, [region]: size } },
    );
  }
}
