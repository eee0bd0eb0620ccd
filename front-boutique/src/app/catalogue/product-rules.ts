/**
 * Rules every product screen shares: how a product's quantity and prices are read (the current
 * shop's stock line first, then the product itself) and how a quantity is classed.
 *
 * Numbers may arrive as numeric text from older caches or forms, so every read goes through
 * `toAmount`; anything that is not a finite number counts as 0.
 */

export type NumberLike = number | string | null | undefined;

/** The current shop's stock line of a product, as far as these rules read it. */
export interface StockLineFigures {
  quantite?: NumberLike;
  prix_vente?: NumberLike;
  prix_achat?: NumberLike;
}

/** The product fields these rules read. */
export interface ProductFigures {
  prix_achat?: NumberLike;
  prix_vente?: NumberLike;
  prix_detail?: NumberLike;
  prix_master?: NumberLike;
  stock?: StockLineFigures | null;
}

export type StockStatus = 'Rupture' | 'Faible' | 'En stock';

/** At or below this quantity a product is running low. */
export const LOW_STOCK_THRESHOLD = 5;

export function toAmount(value: unknown): number {
  if (typeof value === 'number') return Number.isFinite(value) ? value : 0;
  if (typeof value === 'string' && value.trim() !== '') {
    const n = Number(value);
    return Number.isFinite(n) ? n : 0;
  }
  return 0;
}

/** First value that is a positive number; a zero or missing price means "not set". */
export function firstPrice(...candidates: NumberLike[]): number {
  for (const c of candidates) {
    const n = toAmount(c);
    if (n > 0) return n;
  }
  return 0;
}

export function stockStatus(quantity: NumberLike): StockStatus {
  const q = toAmount(quantity);
  if (q <= 0) return 'Rupture';
  if (q <= LOW_STOCK_THRESHOLD) return 'Faible';
  return 'En stock';
}

/** Quantity on hand in the current shop; a product without a stock line has none. */
export function stockQuantity(product: ProductFigures | null | undefined): number {
  return toAmount(product?.stock?.quantite);
}

export function purchasePrice(product: ProductFigures | null | undefined): number {
  return firstPrice(product?.stock?.prix_achat, product?.prix_achat);
}

export function salePrice(product: ProductFigures | null | undefined): number {
  return firstPrice(product?.stock?.prix_vente, product?.prix_detail, product?.prix_vente);
}
