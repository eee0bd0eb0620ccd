/** Rules of the till's catalogue table: the search and the stock badge of each row. */
import { toAmount } from '../../catalogue/product-rules';
import { TillProduct } from './till-types';

/**
 * The field separator of a search key cannot be typed in the search box, so a query never matches
 * across two fields.
 */
const SEPARATOR = '\u0000';

function searchKey(p: TillProduct): string {
  const field = (v: unknown) => (v == null ? '' : String(v).toLowerCase());
  return field(p.nom) + SEPARATOR + field(p.reference) + SEPARATOR + field(p.categorie?.nom);
}

/**
 * The catalogue table's search over one loaded catalogue. The till filters on every keystroke, so
 * the lower-cased keys are built once per catalogue, and a query that extends the previous one
 * (the cashier typing on) only narrows the previous result.
 */
export class CatalogueSearch<P extends TillProduct> {
  private readonly keys: string[];
  private last: { q: string; matches: number[] } | null = null;

  constructor(readonly products: readonly P[]) {
    this.keys = products.map(searchKey);
  }

  /** Products whose name, reference or category name contains the text (letter case ignored). */
  filter(text: string): P[] {
    const q = text.trim().toLowerCase();
    if (q === '') {
      this.last = null;
      return [...this.products];
    }
    const matches: number[] = [];
    if (this.last && q.startsWith(this.last.q)) {
      for (const i of this.last.matches) if (this.keys[i].includes(q)) matches.push(i);
    } else {
      for (let i = 0; i < this.keys.length; i++) if (this.keys[i].includes(q)) matches.push(i);
    }
    this.last = { q, matches };
    return matches.map((i) => this.products[i]);
  }
}

/** Search rule of the catalogue table: the text inside the name, the reference or the category. */
export function filterCatalogue<P extends TillProduct>(products: readonly P[], text: string): P[] {
  return new CatalogueSearch(products).filter(text);
}

export type StockBadge = 'vd-badge-success' | 'vd-badge-warning' | 'vd-badge-danger';

/** Stock badge of a catalogue row: above 10, above 0, or empty. */
export function stockBadgeClass(quantity: unknown): StockBadge {
  const q = toAmount(quantity);
  if (q > 10) return 'vd-badge-success';
  if (q > 0) return 'vd-badge-warning';
  return 'vd-badge-danger';
}
