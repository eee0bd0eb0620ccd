/**
 * The catalogue list's rules that need no screen: search and pages, the stock badge, the stock
 * export file, and the check of a CSV file before it is sent for import.
 */
import { purchasePrice, salePrice, stockQuantity, stockStatus, toAmount } from '../product-rules';
import { Produit } from '../produit.model';

export const PAGE_SIZE = 10;

/** Marks the files as UTF-8 for spreadsheets that would otherwise guess another encoding. */
export const BOM = '\uFEFF';
export const CSV_TYPE = 'text/csv;charset=utf-8;';
const CRLF = '\r\n';

// ---- search and pages ---------------------------------------------------------------------

export function categoryName(p: Pick<Produit, 'categorie'>): string {
  return p.categorie?.nom || 'Général';
}

export function referenceText(p: Pick<Produit, 'id' | 'reference'>): string {
  return p.reference || `#PROD-${p.id}`;
}

/** Products whose name, reference or category name contains the query, case aside. */
export function filterProducts<T extends Produit>(list: readonly T[], query: string): T[] {
  const q = query.toLowerCase();
  if (q === '') return [...list];
  return list.filter((p) =>
    [p.nom, p.reference, p.categorie?.nom].some((field) => (field ?? '').toLowerCase().includes(q)),
  );
}

export function pageCount(total: number, size = PAGE_SIZE): number {
  return Math.max(1, Math.ceil(total / size));
}

export function pageSlice<T>(list: readonly T[], page: number, size = PAGE_SIZE): T[] {
  return list.slice((page - 1) * size, page * size);
}

/** The page to show after asking for `target`: a page that does not exist leaves `current`. */
export function pageAfter(current: number, target: number, total: number): number {
  return Number.isInteger(target) && target >= 1 && target <= total ? target : current;
}

/** Running number of a row across pages, from 1. */
export function rowNumber(page: number, index: number, size = PAGE_SIZE): number {
  return (page - 1) * size + index + 1;
}

// ---- row figures --------------------------------------------------------------------------

export interface QuantityBadge {
  tone: 'accent' | 'warning';
  text: string;
}

/** Plenty of stock reads calm; low stock and shortage stand out. */
export function quantityBadge(quantity: number, unitLabel: string): QuantityBadge {
  return {
    tone: quantity > 5 ? 'accent' : 'warning',
    text: quantity <= 0 ? 'Rupture (0)' : `${quantity} ${unitLabel}`,
  };
}

/** The list shows the shop's own price only: a product never stocked here has none yet. */
export function listPrice(p: Produit): number {
  return toAmount(p.stock?.prix_vente);
}

// ---- stock export -------------------------------------------------------------------------

export type ExportKind = 'en_stock' | 'catalogue_complet';

/** Between double quotes, inner quotes doubled; nothing at all still takes its column. */
export function csvQuoted(value: unknown): string {
  if (value === null || value === undefined) return '""';
  return `"${String(value).replace(/"/g, '""')}"`;
}

export function exportedProducts(list: readonly Produit[], kind: ExportKind): Produit[] {
  return kind === 'en_stock' ? list.filter((p) => stockQuantity(p) > 0) : [...list];
}

/** The stock day is the UTC one, so a file made at night does not carry tomorrow's local date. */
export function exportFileName(kind: ExportKind, now: Date): string {
  return `inventaire_stock_${kind}_${now.toISOString().slice(0, 10)}.csv`;
}

export function stockExportCsv(list: readonly Produit[], unitLabel: string): string {
  const header = [
    'Référence',
    'Désignation',
    'Catégorie',
    `Stock Actuel (${unitLabel || 'Unités'})`,
    'Prix Achat (FCFA)',
    'Prix Vente (FCFA)',
    'Valeur Stock Achat (FCFA)',
    'Valeur Stock Vente (FCFA)',
    'Marge Potentielle (FCFA)',
    'Statut Stock',
  ].map(csvQuoted);
  const lines = list.map((p) => {
    const q = stockQuantity(p);
    const buying = q * purchasePrice(p);
    const selling = q * salePrice(p);
    return [
      csvQuoted(referenceText(p)),
      csvQuoted(p.nom ?? ''),
      csvQuoted(categoryName(p)),
      q,
      purchasePrice(p),
      salePrice(p),
      buying,
      selling,
      selling - buying,
      csvQuoted(stockStatus(q)),
    ].join(';');
  });
  return BOM + [header.join(';'), ...lines].join(CRLF);
}

// ---- CSV import ---------------------------------------------------------------------------

export const IMPORT_COLUMNS = ['nom', 'reference', 'prix_achat', 'prix_vente', 'prix_master', 'quantite', 'description'] as const;
export const IMPORT_HEADER = IMPORT_COLUMNS.join(';');
export const TEMPLATE_FILE_NAME = 'modele_import_produits_vendra.csv';

const TEMPLATE_ROWS = [
  ['Marteau de menuisier 300g', 'REF-MART-01', '3500', '5000', '4500', '25', 'Manche en bois ergonomique'],
  ['Jeu de tournevis 6 pièces', 'REF-TOUR-02', '4000', '6500', '6000', '15', 'Tournevis isolés électricien'],
  ['Mètre ruban 5m professionnel', 'REF-METR-03', '1500', '2500', '2200', '40', 'Boîtier résistant aux chocs'],
];

export function importTemplateCsv(): string {
  return BOM + [IMPORT_HEADER, ...TEMPLATE_ROWS.map((r) => r.join(';'))].join(CRLF);
}

/** A file is taken on its name or its type: some systems give CSV files no type, others a text one. */
export function isCsvFile(file: { name: string; type?: string }): boolean {
  const type = file.type ?? '';
  return file.name.toLowerCase().endsWith('.csv') || type.includes('csv') || type.includes('text');
}

export function fileSizeKo(bytes: number): string {
  return (bytes / 1024).toFixed(1);
}

export interface PreviewRow {
  nom: string;
  reference: string;
  prix_achat: string;
  prix_vente: string;
  prix_master: string;
  quantite: string;
  description: string;
}

export type ImportCheck =
  | { valid: true; count: number; preview: PreviewRow[] }
  | { valid: false; error: string };

export const EMPTY_FILE_TEXT = 'Le fichier sélectionné est vide.';
export const BAD_HEADER_TEXT = `En-têtes incorrects. Format attendu : ${IMPORT_HEADER}`;

/**
 * What the dialog says of a file before it is sent: its header must be the template's, and
 * the first data lines are shown back so a wrong separator or column order is seen at once.
 * The server decides what each line becomes.
 */
export function checkImportCsv(text: string): ImportCheck {
  const lines = text
    .replace(/^\uFEFF/, '')
    .split(/\r?\n/)
    .filter((l) => l.trim() !== '');
  if (lines.length === 0) return { valid: false, error: EMPTY_FILE_TEXT };
  const names = lines[0].split(';').map((n) => n.trim().toLowerCase());
  if (names.length !== IMPORT_COLUMNS.length || names.some((n, i) => n !== IMPORT_COLUMNS[i])) {
    return { valid: false, error: BAD_HEADER_TEXT };
  }
  const preview = lines
    .slice(1, 4)
    .map((l) => l.split(';').map((f) => f.trim()))
    .filter((f) => f.length >= 6)
    .map((f) => ({
      nom: f[0] || '—',
      reference: f[1] || '—',
      prix_achat: f[2] || '0',
      prix_vente: f[3] || '0',
      prix_master: f[4] || '—',
      quantite: f[5] || '0',
      description: f[6] || '',
    }));
  return { valid: true, count: lines.length - 1, preview };
}

// ---- answers ------------------------------------------------------------------------------

function text(v: unknown): string | null {
  return typeof v === 'string' && v.trim() !== '' ? v : null;
}

export function importSuccessText(answer: unknown): string {
  return text((answer as { message?: unknown } | null)?.message) ?? 'Importation réussie avec succès !';
}

/** The server's reason first, then its detail; the defaults point at the usual mistake. */
export function importFailureText(body: unknown): string {
  const b = (body && typeof body === 'object' ? body : {}) as { message?: unknown; error?: unknown };
  const message = text(b.message) ?? "Échec de l'importation.";
  const detail = text(b.error) ?? 'Vérifiez que le séparateur utilisé est bien un point-virgule (;).';
  return `${message} ${detail}`;
}

/** The restore dialog's warning for a typed quantity, or null when it is within bounds. */
export function restoreQuantityWarning(typed: number, available: number): string | null {
  if (typed < 0) return 'Veuillez entrer une quantité positive';
  if (typed > available) return 'Veuillez entrer une quantité inférieure ou égale à la quantité disponible';
  return null;
}
