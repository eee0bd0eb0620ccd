/**
 * Offline and temporary ids. Each kind keeps its own clock that never repeats a
 * millisecond within the page, so two items made in the same millisecond still
 * get different ids; the random tail separates two pages.
 */
const lastMs = new Map<string, number>();

function uniqueMs(kind: string, now: number): number {
  const prev = lastMs.get(kind) ?? 0;
  const ms = now > prev ? now : prev + 1;
  lastMs.set(kind, ms);
  return ms;
}

function randomTail(length: number): string {
  let s = '';
  while (s.length < length) s += Math.random().toString(36).slice(2);
  return s.slice(0, length);
}

export type OfflineKind = 'vente' | 'produit' | 'categorie';

const PREFIX: Record<OfflineKind, string> = { vente: 'off_', produit: 'off_prod_', categorie: 'off_cat_' };
const TAIL: Record<OfflineKind, number> = { vente: 6, produit: 6, categorie: 5 };

export function newOfflineId(kind: OfflineKind, now = Date.now()): string {
  return `${PREFIX[kind]}${uniqueMs('off:' + kind, now)}_${randomTail(TAIL[kind])}`;
}

/** A negative id for a record made offline; `taken` holds ids already in use in the store. */
export function newTempId(now = Date.now(), taken: ReadonlySet<number> = new Set()): number {
  let id = -(uniqueMs('temp', now) % 1_000_000_000);
  while (id === 0 || taken.has(id)) {
    id = -((Math.abs(id) + 1) % 1_000_000_000);
  }
  return id;
}

/** Default reference of an offline product: "OFF-" and the last five digits of its temporary id. */
export function offlineReference(tempId: number): string {
  return 'OFF-' + String(Math.abs(tempId)).slice(-5);
}
