/** Rules of the till's catalogue table: the search and the stock badge of each row. */
import { toAmount } from '../../catalogue/product-rules';
import { TillProduct } from './till-types';

/** Search rule of the catalogue table: the text inside the name, the reference or the category. */
export function filterCatalogue<P extends TillProduct>(products: readonly P[], text: string): P[] {
  const q = text.trim().toLowerCase();
  if (q === '') return [...products];
  const has = (v: unknown) => v != null && String(v).toLowerCase().includes(q);
  return products.filter((p) => has(p.nom) || has(p.reference) || has(p.categorie?.nom));
}

export type StockBadge = 'vd-badge-success' | 'vd-badge-warning' | 'vd-badge-danger';

/** Stock badge of a catalogue row: above 10, above 0, or empty. */
export function stockBadgeClass(quantity: unknown): StockBadge {
  const q = toAmount(quantity);
  if (q > 10) return 'vd-badge-success';
  if (q > 0) return 'vd-badge-warning';
  return 'vd-badge-danger';
}
