export type ReadKind = 'produits' | 'categories' | 'clients' | 'historique' | 'generic';
export type WriteKind = 'vente' | 'produit' | 'categorie';

function pathOf(url: string): string {
  const cut = url.search(/[?#]/);
  return (cut >= 0 ? url.slice(0, cut) : url).replace(/\/+$/, '');
}

/**
 * How the offline store treats a list read. The restocking list is a subset of the
 * catalogue, so it is cached like any other answer rather than replacing the
 * till's offline catalogue.
 */
export function readKind(url: string): ReadKind {
  const path = pathOf(url);
  if ((path.endsWith('/produits') || path.endsWith('/stock')) && !path.includes('/trashed')) return 'produits';
  if (path.endsWith('/categories')) return 'categories';
  if (path.endsWith('/clients')) return 'clients';
  if (path.endsWith('/historique')) return 'historique';
  return 'generic';
}

/**
 * Which writes may be queued offline. A pro-forma is a quote, not a sale: it is
 * never queued, so it can neither lower the offline stock nor show as paid.
 */
export function writeKind(url: string, body: unknown): WriteKind | null {
  const path = pathOf(url);
  if (path.includes('/ventes') && !path.includes('/sync-offline')) {
    const proforma = !!body && typeof body === 'object' && !(body instanceof FormData) && isTrue((body as { is_proforma?: unknown }).is_proforma);
    return proforma ? null : 'vente';
  }
  if (path.endsWith('/produits')) return 'produit';
  if (path.endsWith('/categories')) return 'categorie';
  return null;
}

function isTrue(v: unknown): boolean {
  return v === true || v === 1 || v === '1' || v === 'true';
}
