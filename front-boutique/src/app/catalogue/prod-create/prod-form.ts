/**
 * The product form's rules, apart from the component: which mode an address opens, the live
 * figures, and the multipart bodies of a creation and of an update.
 */
import { toAmount } from '../product-rules';

/** The product id an address edits: its last non-empty segment (query removed) when a number > 0. */
export function editIdFromUrl(url: string): number | null {
  const path = url.split(/[?#]/)[0];
  const last = path.split('/').filter((s) => s.trim() !== '').pop() ?? '';
  if (!/^\d+$/.test(last)) return null;
  const id = Number(last);
  return Number.isSafeInteger(id) && id > 0 ? id : null;
}

/** Quantity the live figures use: an empty or zero quantity counts as one unit. */
function unitsForFigures(quantity: unknown): number {
  const q = toAmount(quantity);
  return q === 0 ? 1 : q;
}

/** "Total Investi" on screen. */
export function investedTotal(quantity: unknown, purchase: unknown): number {
  return unitsForFigures(quantity) * toAmount(purchase);
}

/** "Bénéfice Prévu" on screen. */
export function expectedMargin(quantity: unknown, sale: unknown, purchase: unknown): number {
  return unitsForFigures(quantity) * toAmount(sale) - investedTotal(quantity, purchase);
}

export const WHOLESALE_ABOVE_RETAIL = 'Le prix de gros ne peut pas être supérieur au prix de détail';

export function wholesaleAboveRetail(retail: unknown, wholesale: unknown): boolean {
  const r = toAmount(retail);
  return r > 0 && toAmount(wholesale) > r;
}

export interface ProductFormValues {
  nom: string;
  categorie_id: number | string | null;
  reference: string | null;
  description: string | null;
  quantite: number | string | null;
  prix_achat: number | string | null;
  prix_vente: number | string | null;
  prix_detail: number | string | null;
  prix_master: number | string | null;
  date_achat: string | null;
}

const textOf = (v: unknown) => (v == null ? '' : String(v).trim());
const numberText = (v: unknown) => String(toAmount(v));
const zeroAsEmpty = (v: unknown) => (toAmount(v) === 0 ? '' : String(toAmount(v)));

/** "YYYY-MM-DD" or "" (a date field may hold nothing or a full timestamp). */
function dayText(v: unknown): string {
  const m = /^\d{4}-\d{2}-\d{2}/.exec(textOf(v));
  return m ? m[0] : '';
}

/**
 * The fields both bodies carry. The retail and wholesale prices go through `optionalPrice`: an
 * update sends an unset one as empty rather than 0.
 */
function productForm(v: ProductFormValues, quantite: number, optionalPrice: (v: unknown) => string): FormData {
  const form = new FormData();
  form.append('nom', textOf(v.nom));
  form.append('categorie_id', textOf(v.categorie_id));
  form.append('quantite', String(quantite));
  form.append('prix_vente', numberText(v.prix_vente));
  form.append('prix_detail', optionalPrice(v.prix_detail));
  form.append('prix_master', optionalPrice(v.prix_master));
  form.append('prix_achat', numberText(v.prix_achat));
  form.append('reference', textOf(v.reference));
  form.append('description', textOf(v.description));
  return form;
}

/**
 * Creation body. The invested amount and the expected margin describe the units really received
 * (quantity × price), not the one-unit figure the screen shows for an empty quantity.
 */
export function buildCreateForm(v: ProductFormValues, image: File | null): FormData {
  const quantite = toAmount(v.quantite);
  const paye = quantite * toAmount(v.prix_achat);
  const form = productForm(v, quantite, numberText);
  form.append('montantPaye', String(paye));
  form.append('montantEstime', String(quantite * toAmount(v.prix_vente) - paye));
  form.append('date_achat', dayText(v.date_achat));
  if (image) form.append('image', image);
  return form;
}

/**
 * Update body. `quantite_initiale` is the quantity the form loaded: the server applies only the
 * difference, so sales made while the form was open are not undone.
 */
export function buildUpdateForm(v: ProductFormValues, image: File | null, quantiteInitiale: number): FormData {
  const form = productForm(v, toAmount(v.quantite), zeroAsEmpty);
  form.append('quantite_initiale', String(quantiteInitiale));
  if (image) form.append('image', image);
  return form;
}
