export type SearchFilter = 'all' | 'produits' | 'clients' | 'factures';

export interface Filiale {
  boutique_id: number;
  nom: string;
  adresse?: string | null;
  telephone?: string | null;
  quantite: number;
  prix_vente?: number | null;
}

export interface SearchProduit {
  id: number;
  nom: string;
  reference?: string | null;
  categorie_nom?: string | null;
  prix_detail?: number | null;
  stock_status: 'disponible' | 'faible' | 'rupture';
  stock_restant: number;
  filiales_disponibles?: Filiale[];
  total_stock_filiales?: number;
}

export interface SearchClient {
  id: number;
  nom: string;
  telephone?: string | null;
  adresse?: string | null;
  has_credit?: boolean;
  total_dette?: number;
  count_credits?: number;
}

export interface SearchFacture {
  id: number;
  numero: string;
  client_nom?: string | null;
  date?: string | null;
  montant_total: number;
  statut: 'credit' | 'paye';
  montant_restant?: number;
}

export interface SearchResult {
  mode?: string;
  query?: string;
  produits: SearchProduit[];
  clients: SearchClient[];
  factures: SearchFacture[];
  total_count?: number;
}

export const EMPTY_RESULT: SearchResult = { produits: [], clients: [], factures: [] };

/**
 * The filter a typed text selects by its first character. Words such as
 * "Facom" stay ordinary searches: only the symbol prefixes switch the filter.
 */
export function filterForText(text: string, current: SearchFilter): SearchFilter {
  const t = text.trim();
  if (t.startsWith('#')) return 'produits';
  if (t.startsWith('@')) return 'clients';
  if (t.startsWith('!') || t.startsWith('$')) return 'factures';
  return current;
}

const CHIP_PREFIX: Record<SearchFilter, string> = { all: '', produits: '#', clients: '@', factures: '!' };

/** The text after a chip was chosen: the old prefix removed, the chip's own written in front. */
export function textForChip(text: string, filter: SearchFilter): string {
  const rest = text.trim().replace(/^[#@!]\s*/, '');
  const prefix = CHIP_PREFIX[filter];
  return prefix ? `${prefix} ${rest}` : rest;
}

/** Search address: `q` encoded once, `type` only for a chosen filter. */
export function searchUrl(base: string, text: string, filter: SearchFilter): string {
  const q = encodeURIComponent(text.trim());
  return filter === 'all' ? `${base}?q=${q}` : `${base}?q=${q}&type=${filter}`;
}

/** Up and Down through one list, wrapping at both ends. */
export function moveSelection(index: number, delta: 1 | -1, total: number): number {
  if (total <= 0) return -1;
  if (index < 0) return delta > 0 ? 0 : total - 1;
  return (index + delta + total) % total;
}

export function frenchNumber(n: number): string {
  return new Intl.NumberFormat('fr-FR').format(n).replace(/[\u202f\u00a0]/g, ' ');
}

/** What "Copier pour client" puts on the clipboard. */
export function availabilityText(product: SearchProduit, filiale: Filiale): string {
  const price = filiale.prix_vente ? `Prix : ${frenchNumber(filiale.prix_vente)} F` : 'Prix : Non précisé';
  return [
    'Information Disponibilité Vendra :',
    `Produit : ${product.nom}`,
    `Filiale : ${filiale.nom}`,
    `Adresse : ${filiale.adresse ?? ''}`,
    `Téléphone : ${filiale.telephone ?? ''}`,
    `Stock disponible : ${filiale.quantite}`,
    price,
  ].join('\n');
}

export type SearchRow =
  | { kind: 'produit'; item: SearchProduit }
  | { kind: 'client'; item: SearchClient }
  | { kind: 'facture'; item: SearchFacture };

export function rowsOf(result: SearchResult, filter: SearchFilter): SearchRow[] {
  const show = (f: SearchFilter) => filter === 'all' || filter === f;
  return [
    ...(show('produits') ? result.produits.map((item) => ({ kind: 'produit' as const, item })) : []),
    ...(show('clients') ? result.clients.map((item) => ({ kind: 'client' as const, item })) : []),
    ...(show('factures') ? result.factures.map((item) => ({ kind: 'facture' as const, item })) : []),
  ];
}

/** Shop address a chosen row opens (before the nature link rule). */
export function rowTarget(row: SearchRow): string {
  switch (row.kind) {
    case 'produit':
      return `produits/detail/${row.item.id}`;
    case 'client':
      return row.item.has_credit ? 'credits/debtors' : 'clients/index';
    case 'facture':
      return `clients/facture/${row.item.id}`;
  }
}
