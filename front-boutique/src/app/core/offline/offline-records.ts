/** Shapes of what the offline store keeps, and the pure rules that build them. */
import { offlineReference } from './offline-ids';

export type Json = Record<string, unknown>;

export interface StockLine extends Json {
  id?: unknown;
  produit_id?: unknown;
  boutique_id?: unknown;
  quantite?: number;
  prix_vente?: number;
  prix_achat?: number;
}

export interface ProductRecord extends Json {
  id: number;
  offline_id?: string;
  is_offline?: boolean;
  boutique_id?: unknown;
  nom?: string;
  quantite?: number;
  prix_vente?: number;
  categorie_id?: number;
  categorie?: Json;
  stock?: StockLine;
}

export interface CategoryRecord extends Json {
  id: number;
  offline_id?: string;
  is_offline?: boolean;
  boutique_id?: unknown;
  nom?: string;
}

export interface ProductPayload extends Json {
  offline_id: string;
  temp_id: number;
  boutique_id: number;
  nom: string;
  reference: string;
  description: string;
  categorie_id: number;
  quantite: number;
  prix_vente: number;
  prix_achat: number;
  prix_detail: number;
  prix_master: number;
  config: string | null;
  image_base64: string | null;
  date_achat: string;
}

export interface QueuedProduct {
  offline_id: string;
  temp_id: number;
  boutique_id: number;
  created_offline_at: string;
  produit_obj: ProductRecord;
  payload: ProductPayload;
}

export interface QueuedCategory {
  offline_id: string;
  temp_id: number;
  boutique_id: number;
  created_offline_at: string;
  payload: { nom: string; description: string; boutique_id: number; offline_id: string };
  categorie_obj: CategoryRecord;
}

export interface SaleLine extends Json {
  id?: unknown;
  produits?: Json & { id?: unknown; nom?: string; reference?: string; prix_vente?: unknown; stock?: Json };
  quantite?: unknown;
  prix_vendu?: unknown;
  prix?: unknown;
  remise_unitaire?: unknown;
}

export interface QueuedSale extends Json {
  offline_id: string;
  boutique_id: number;
  created_offline_at: string;
  produits?: SaleLine[];
}

export function num(v: unknown, fallback = 0): number {
  if (v === null || v === undefined || v === '') return fallback;
  const n = Number(v);
  return Number.isFinite(n) ? n : fallback;
}

function text(v: unknown): string | null {
  if (v === null || v === undefined) return null;
  const s = String(v);
  return s.trim() === '' ? null : s;
}

export function today(now = new Date()): string {
  return now.toISOString().slice(0, 10);
}

/** A product as the offline store keeps it: always with a shop and a stock line. */
export function normalizeCachedProduct(p: Json, shop: number): ProductRecord {
  const id = num(p['id']);
  const stock = (p['stock'] && typeof p['stock'] === 'object' ? p['stock'] : null) as StockLine | null;
  const boutique = p['boutique_id'] ?? stock?.boutique_id ?? shop;
  return {
    ...p,
    id,
    boutique_id: boutique,
    stock: stock ?? {
      produit_id: id,
      boutique_id: shop,
      quantite: num(p['quantite']),
      prix_vente: num(p['prix_vente'] ?? p['prix_detail']),
      prix_achat: num(p['prix_achat']),
    },
  };
}

/** The shop a stored product belongs to (its own, else its stock line's). */
export function productShop(p: ProductRecord): unknown {
  return p.boutique_id ?? p.stock?.boutique_id;
}

/** Offline-created first, then the largest |id| first. */
export function sortCatalogue<T extends { id: number; is_offline?: boolean }>(list: T[]): T[] {
  return [...list].sort((a, b) => {
    const ao = a.is_offline ? 1 : 0;
    const bo = b.is_offline ? 1 : 0;
    if (ao !== bo) return bo - ao;
    return Math.abs(b.id) - Math.abs(a.id);
  });
}

export function sortCategories<T extends { id: number; is_offline?: boolean }>(list: T[]): T[] {
  return [...list].sort((a, b) => {
    const ao = a.is_offline ? 1 : 0;
    const bo = b.is_offline ? 1 : 0;
    if (ao !== bo) return bo - ao;
    return b.id - a.id;
  });
}

export interface ProductInput extends Json {
  nom?: unknown;
  reference?: unknown;
  description?: unknown;
  categorie_id?: unknown;
  categorie_nom?: unknown;
  quantite?: unknown;
  prix_vente?: unknown;
  prix_achat?: unknown;
  prix_detail?: unknown;
  prix_master?: unknown;
  config?: unknown;
  image_base64?: unknown;
  date_achat?: unknown;
  dateAchat?: unknown;
}

function parseConfig(config: unknown): unknown {
  if (config === null || config === undefined || config === '') return null;
  if (typeof config !== 'string') return config;
  try {
    return JSON.parse(config);
  } catch {
    return null;
  }
}

function configText(config: unknown): string | null {
  if (config === null || config === undefined || config === '') return null;
  return typeof config === 'string' ? config : JSON.stringify(config);
}

export function buildOfflineProduct(
  input: ProductInput,
  ids: { tempId: number; offlineId: string },
  shop: number,
  categories: CategoryRecord[],
  now = new Date(),
): QueuedProduct {
  const { tempId, offlineId } = ids;
  const categorieId = num(input.categorie_id, 0) || 1;
  const localCategory = categories.find((c) => Number(c.id) === categorieId);
  const prixVente = num(input.prix_vente ?? input.prix_detail);
  const prixDetail = num(input.prix_detail, prixVente);
  const iso = now.toISOString();
  const image = text(input.image_base64);
  const record: ProductRecord = {
    id: tempId,
    offline_id: offlineId,
    is_offline: true,
    boutique_id: shop,
    nom: text(input.nom) ?? 'Produit Hors-Ligne',
    reference: text(input.reference) ?? offlineReference(tempId),
    description: text(input.description) ?? '',
    categorie_id: categorieId,
    categorie: localCategory
      ? { ...localCategory }
      : { id: categorieId, nom: text(input.categorie_nom) ?? 'Général', boutique_id: shop },
    prix_vente: prixVente,
    prix_achat: num(input.prix_achat),
    prix_detail: prixDetail,
    prix_master: num(input.prix_master),
    quantite: num(input.quantite),
    image,
    config: parseConfig(input.config),
    created_at: iso,
    updated_at: iso,
    stock: {
      id: tempId,
      produit_id: tempId,
      boutique_id: shop,
      quantite: num(input.quantite),
      prix_vente: prixVente,
      prix_achat: num(input.prix_achat),
      date_reapprovisionnement: today(now),
      description: text(input.description) ?? '',
    },
  };
  const payload: ProductPayload = {
    offline_id: offlineId,
    temp_id: tempId,
    boutique_id: shop,
    nom: record.nom as string,
    reference: record['reference'] as string,
    description: record['description'] as string,
    categorie_id: categorieId,
    quantite: record.quantite as number,
    prix_vente: prixVente,
    prix_achat: num(input.prix_achat),
    prix_detail: prixDetail,
    prix_master: num(input.prix_master),
    config: configText(input.config),
    image_base64: image,
    date_achat: text(input.date_achat) ?? text(input.dateAchat) ?? today(now),
  };
  return { offline_id: offlineId, temp_id: tempId, boutique_id: shop, created_offline_at: iso, produit_obj: record, payload };
}


export function buildOfflineCategory(
  input: Json,
  ids: { tempId: number; offlineId: string },
  shop: number,
  now = new Date(),
): QueuedCategory {
  const iso = now.toISOString();
  const nom = text(input['nom']) ?? 'Catégorie Hors-Ligne';
  const description = text(input['description']) ?? '';
  return {
    offline_id: ids.offlineId,
    temp_id: ids.tempId,
    boutique_id: shop,
    created_offline_at: iso,
    payload: { nom, description, boutique_id: shop, offline_id: ids.offlineId },
    categorie_obj: {
      id: ids.tempId,
      offline_id: ids.offlineId,
      is_offline: true,
      nom,
      description,
      boutique_id: shop,
      created_at: iso,
      updated_at: iso,
    },
  };
}

/** Product id a sale line points at: its product's id, else its own. */
export function lineProductId(line: SaleLine): number | null {
  const raw = line.produits?.id ?? line.id;
  if (raw === null || raw === undefined || raw === '') return null;
  const n = Number(raw);
  return Number.isFinite(n) ? n : null;
}

/** A queued sale shaped like a row of the backend's sales history. */
export function saleAsHistoryRow(sale: QueuedSale, now = new Date()): Json {
  const clientNom = text(sale['client_nom']) ?? 'ANONYME';
  const typePaiement = text(sale['type_paiement']) ?? 'contant';
  const date = text(sale['date']);
  const lines = Array.isArray(sale.produits) ? sale.produits : [];
  return {
    id: sale.offline_id,
    offline_id: sale.offline_id,
    is_offline: true,
    client_nom: clientNom,
    client: { nom: clientNom, telephone: text(sale['client_numero']) ?? '' },
    user: { name: 'Hors-Ligne (En attente sync)' },
    montant_total: num(sale['montant_total']),
    remise: num(sale['remise']),
    type_paiement: typePaiement,
    moyen_paiement: text(sale['moyen_paiement']) ?? 'especes',
    statut: typePaiement === 'credit' ? 'credit' : 'payee',
    date_vente: date ? date.slice(0, 10) : today(now),
    created_at: text(sale.created_offline_at) ?? now.toISOString(),
    detail_ventes: lines.map((line, k) => {
      const q = num(line.quantite, 1);
      const product = line.produits ?? {};
      const stock = (product['stock'] ?? {}) as Json;
      const p = num(line.prix_vendu ?? line.prix ?? stock['prix_vente'] ?? product['prix_vente']);
      const r = num(line.remise_unitaire) * q;
      return {
        id: -(k + 1),
        produit_id: lineProductId(line),
        quantite: q,
        prix_unitaire: p,
        prix_base: p,
        remise: r,
        montant: p * q,
        montant_total: p * q,
        montant_paye: p * q - r,
        produit: {
          id: lineProductId(line),
          nom: text(product['nom']) ?? 'Article Hors-Ligne',
          reference: text(product['reference']) ?? '',
        },
      };
    }),
  };
}
