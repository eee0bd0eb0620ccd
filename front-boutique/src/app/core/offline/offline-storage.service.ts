import { Injectable } from '@angular/core';
import { SessionKeys, readStored } from '../session/session-store';
import { newOfflineId, newTempId } from './offline-ids';
import { OfflineDb, StoreName, belongsToShop, promisify, storeShopId } from './offline-db';
import {
  CategoryRecord,
  Json,
  ProductInput,
  ProductRecord,
  QueuedCategory,
  QueuedProduct,
  QueuedSale,
  SaleLine,
  buildOfflineCategory,
  buildOfflineProduct,
  lineProductId,
  normalizeCachedProduct,
  num,
  productShop,
  saleAsHistoryRow,
  sortCatalogue,
  sortCategories,
} from './offline-records';

interface GenericEntry {
  cache_key: string;
  boutique_id: number;
  url: string;
  data: unknown;
  updated_at: number;
}

function isImageFile(v: unknown): v is Blob {
  return typeof Blob !== 'undefined' && v instanceof Blob && v.size > 0 && v.type.startsWith('image/');
}

export function blobToDataUrl(blob: Blob): Promise<string> {
  return new Promise((resolve, reject) => {
    const reader = new FileReader();
    reader.onload = () => resolve(String(reader.result));
    reader.onerror = () => reject(reader.error);
    reader.readAsDataURL(blob);
  });
}

/** A product creation as the screens send it (multipart form or object), as plain fields. */
export async function productInputFrom(body: unknown): Promise<ProductInput> {
  if (typeof FormData !== 'undefined' && body instanceof FormData) {
    const input: ProductInput = {};
    for (const [key, value] of body.entries()) {
      if (typeof value === 'string') input[key] = value;
      else if (isImageFile(value)) input.image_base64 = await blobToDataUrl(value);
    }
    return input;
  }
  return { ...((body ?? {}) as Json) };
}

/** The in-browser database that keeps the till selling without network. */
@Injectable({ providedIn: 'root' })
export class OfflineStorageService {
  readonly db = new OfflineDb();

  // ---- products -------------------------------------------------------------------------

  async cacheProduits(list: Json[]): Promise<void> {
    const shop = storeShopId();
    await this.db.run(['produits', 'produits_queue'], 'readwrite', async (tx) => {
      const store = tx.objectStore('produits');
      const stored = (await promisify(store.getAll())) as ProductRecord[];
      const pending = ((await promisify(tx.objectStore('produits_queue').getAll())) as QueuedProduct[]).filter((q) =>
        belongsToShop(q, shop),
      );
      for (const p of stored) {
        if (!p.is_offline && belongsToShop({ boutique_id: productShop(p) }, shop)) store.delete(p.id);
      }
      for (const p of list) store.put(normalizeCachedProduct(p, shop));
      for (const q of pending) store.put(q.produit_obj);
    });
  }

  async getProduits(): Promise<ProductRecord[]> {
    const shop = storeShopId();
    const [pending, stored] = await Promise.all([this.getPendingProduits(), this.db.readAll<ProductRecord>('produits')]);
    const result: ProductRecord[] = pending.map((q) => q.produit_obj);
    const seen = new Set(result.map((p) => String(p.id)));
    for (const p of stored) {
      if (seen.has(String(p.id))) continue;
      if (!belongsToShop({ boutique_id: productShop(p) }, shop)) continue;
      seen.add(String(p.id));
      result.push(p);
    }
    return sortCatalogue(result);
  }

  async getProduitById(id: unknown): Promise<ProductRecord | null> {
    const key = String(id);
    const stored = await this.db.readAll<ProductRecord>('produits');
    return stored.find((p) => String(p.id) === key || (p.offline_id !== undefined && p.offline_id === key)) ?? null;
  }

  /**
   * Queues a product creation. A creation that already tried the server carries its
   * `offline_id`: the queue keeps that one, so the replay of a creation the server did record
   * is answered with that record instead of making a second product.
   */
  async queueOfflineProduit(body: unknown): Promise<ProductRecord> {
    const shop = storeShopId();
    const input = await productInputFrom(body);
    const given = givenOfflineId(input);
    const categories = await this.getCategories();
    return this.db.run(['produits', 'produits_queue'], 'readwrite', async (tx) => {
      const queue = tx.objectStore('produits_queue');
      if (given) {
        const queued = (await promisify(queue.get(given))) as QueuedProduct | undefined;
        if (queued) return queued.produit_obj;
      }
      const store = tx.objectStore('produits');
      const taken = new Set(((await promisify(store.getAllKeys())) as IDBValidKey[]).map((k) => Number(k)));
      const ids = { tempId: newTempId(Date.now(), taken), offlineId: given || newOfflineId('produit') };
      const entry = buildOfflineProduct(input, ids, shop, categories);
      store.put(entry.produit_obj);
      queue.put(entry);
      return entry.produit_obj;
    });
  }

  getPendingProduits(): Promise<QueuedProduct[]> {
    return this.pending<QueuedProduct>('produits_queue');
  }

  async clearSyncedProduits(offlineIds: string[], tempIds: number[]): Promise<void> {
    await this.db.run(['produits', 'produits_queue'], 'readwrite', async (tx) => {
      for (const id of offlineIds) tx.objectStore('produits_queue').delete(id);
      for (const id of tempIds) tx.objectStore('produits').delete(id);
    });
  }

  // ---- categories -----------------------------------------------------------------------

  async cacheCategories(list: Json[]): Promise<void> {
    const shop = storeShopId();
    await this.db.run(['categories', 'categories_queue'], 'readwrite', async (tx) => {
      const store = tx.objectStore('categories');
      const stored = (await promisify(store.getAll())) as CategoryRecord[];
      const pending = ((await promisify(tx.objectStore('categories_queue').getAll())) as QueuedCategory[]).filter((q) =>
        belongsToShop(q, shop),
      );
      for (const c of stored) if (!c.is_offline && belongsToShop(c, shop)) store.delete(c.id);
      for (const c of list) store.put({ ...c, id: num(c['id']), boutique_id: c['boutique_id'] ?? shop });
      for (const q of pending) store.put(q.categorie_obj);
    });
  }

  async getCategories(): Promise<CategoryRecord[]> {
    const shop = storeShopId();
    const all = await this.db.readAll<CategoryRecord>('categories');
    return sortCategories(all.filter((c) => belongsToShop(c, shop)));
  }

  /** Queues a category creation, under the `offline_id` it was sent with (see queueOfflineProduit). */
  async queueOfflineCategorie(body: unknown): Promise<CategoryRecord> {
    const shop = storeShopId();
    const input = { ...((body ?? {}) as Json) };
    const given = givenOfflineId(input);
    return this.db.run(['categories', 'categories_queue'], 'readwrite', async (tx) => {
      const queue = tx.objectStore('categories_queue');
      if (given) {
        const queued = (await promisify(queue.get(given))) as QueuedCategory | undefined;
        if (queued) return queued.categorie_obj;
      }
      const store = tx.objectStore('categories');
      const taken = new Set(((await promisify(store.getAllKeys())) as IDBValidKey[]).map((k) => Number(k)));
      const ids = { tempId: newTempId(Date.now(), taken), offlineId: given || newOfflineId('categorie') };
      const entry = buildOfflineCategory(input, ids, shop);
      store.put(entry.categorie_obj);
      queue.put(entry);
      return entry.categorie_obj;
    });
  }

  getPendingCategories(): Promise<QueuedCategory[]> {
    return this.pending<QueuedCategory>('categories_queue');
  }

  async clearSyncedCategories(offlineIds: string[], tempIds: number[]): Promise<void> {
    await this.db.run(['categories', 'categories_queue'], 'readwrite', async (tx) => {
      for (const id of offlineIds) tx.objectStore('categories_queue').delete(id);
      for (const id of tempIds) tx.objectStore('categories').delete(id);
    });
  }

  // ---- customers ------------------------------------------------------------------------

  async cacheClients(list: Json[]): Promise<void> {
    await this.db.run(['clients'], 'readwrite', async (tx) => {
      const store = tx.objectStore('clients');
      store.clear();
      for (const c of list) if (c['id'] !== undefined && c['id'] !== null) store.put(c);
    });
  }

  getClients(): Promise<Json[]> {
    return this.db.readAll<Json>('clients');
  }

  // ---- sales ----------------------------------------------------------------------------

  /**
   * Queues a sale and lowers the local stock of what it sold; answers its offline id. A sale
   * that already tried the server keeps the `offline_id` it was sent with, and one already
   * queued under that id is neither queued nor taken out of the stock a second time.
   */
  async queueOfflineVente(body: Json): Promise<string> {
    const offlineId = givenOfflineId(body) || newOfflineId('vente');
    const userId = readStored(SessionKeys.userId);
    const entry: QueuedSale = {
      ...body,
      // The replay runs under whoever is signed in then; the cashier who sold is kept here.
      ...(body['user_id'] === undefined && userId ? { user_id: userId } : {}),
      boutique_id: storeShopId(),
      offline_id: offlineId,
      created_offline_at: new Date().toISOString(),
    };
    const added = await this.db.run(['ventes_queue'], 'readwrite', async (tx) => {
      const queue = tx.objectStore('ventes_queue');
      if (await promisify(queue.get(offlineId))) return false;
      queue.put(entry);
      return true;
    });
    if (!added) return offlineId;
    const lines: SaleLine[] = Array.isArray(body['produits']) ? (body['produits'] as SaleLine[]) : [];
    for (const line of lines) {
      const id = lineProductId(line);
      if (id !== null) await this.updateLocalStock(id, num(line.quantite, 1));
    }
    return offlineId;
  }

  getPendingVentes(): Promise<QueuedSale[]> {
    return this.pending<QueuedSale>('ventes_queue');
  }

  async clearSyncedVentes(offlineIds: string[]): Promise<void> {
    await this.db.run(['ventes_queue'], 'readwrite', async (tx) => {
      for (const id of offlineIds) tx.objectStore('ventes_queue').delete(id);
    });
  }

  /** Lowers a product's local stock, never below zero, in the cache and in its pending creation. */
  async updateLocalStock(productId: number, quantity: number): Promise<void> {
    const lower = (p: ProductRecord): ProductRecord => {
      const stockQty = Math.max(0, num(p.stock?.quantite ?? p.quantite) - quantity);
      const ownQty = Math.max(0, num(p.quantite ?? p.stock?.quantite) - quantity);
      return { ...p, quantite: ownQty, stock: { ...(p.stock ?? {}), quantite: stockQty } };
    };
    await this.db.run(['produits', 'produits_queue'], 'readwrite', async (tx) => {
      const store = tx.objectStore('produits');
      const product = (await promisify(store.get(productId))) as ProductRecord | undefined;
      if (product) store.put(lower(product));
      if (productId < 0) {
        const queue = tx.objectStore('produits_queue');
        const entries = (await promisify(queue.getAll())) as QueuedProduct[];
        for (const q of entries) {
          if (q.temp_id === productId) queue.put({ ...q, produit_obj: lower(q.produit_obj) });
        }
      }
    });
  }

  // ---- id remapping after a replay step -------------------------------------------------

  async remapTempCategoryIdsInProduitsQueue(map: ReadonlyMap<number, number>): Promise<void> {
    if (map.size === 0) return;
    await this.db.run(['produits', 'produits_queue'], 'readwrite', async (tx) => {
      const queue = tx.objectStore('produits_queue');
      const entries = (await promisify(queue.getAll())) as QueuedProduct[];
      for (const q of entries) {
        const next = map.get(Number(q.payload.categorie_id));
        if (next === undefined) continue;
        const categorie = { ...(q.produit_obj.categorie ?? {}), id: next };
        const produit_obj = { ...q.produit_obj, categorie_id: next, categorie };
        queue.put({ ...q, payload: { ...q.payload, categorie_id: next }, produit_obj });
        tx.objectStore('produits').put(produit_obj);
      }
    });
  }

  async remapTempProductIdsInVentesQueue(map: ReadonlyMap<number, number>): Promise<void> {
    if (map.size === 0) return;
    await this.db.run(['ventes_queue'], 'readwrite', async (tx) => {
      const queue = tx.objectStore('ventes_queue');
      const entries = (await promisify(queue.getAll())) as QueuedSale[];
      for (const sale of entries) {
        const lines = Array.isArray(sale.produits) ? sale.produits : [];
        let changed = false;
        const remapped = lines.map((line) => {
          const next = map.get(lineProductId(line) ?? NaN);
          if (next === undefined) return line;
          changed = true;
          const out: SaleLine = { ...line };
          if (line.produits) out.produits = { ...line.produits, id: next };
          if (line.id !== undefined || !line.produits) out.id = next;
          return out;
        });
        if (changed) queue.put({ ...sale, produits: remapped });
      }
    });
  }

  // ---- generic cache and history --------------------------------------------------------

  /** Never fails: a cache that cannot be written only costs the offline copy. */
  async setGenericCache(url: string, data: unknown): Promise<void> {
    const shop = storeShopId();
    const entry: GenericEntry = { cache_key: `${shop}:${url}`, boutique_id: shop, url, data, updated_at: Date.now() };
    try {
      await this.db.run(['generic_cache'], 'readwrite', async (tx) => {
        tx.objectStore('generic_cache').put(entry);
      });
    } catch {
      // ignored on purpose
    }
  }

  /** The cached answer of an address for the current shop, or undefined. */
  async getGenericCache(url: string): Promise<unknown> {
    try {
      const key = `${storeShopId()}:${url}`;
      const entry = await this.db.run(['generic_cache'], 'readonly', (tx) =>
        promisify(tx.objectStore('generic_cache').get(key) as IDBRequest<GenericEntry | undefined>),
      );
      return entry?.data;
    } catch {
      return undefined;
    }
  }

  /** Pending sales of the current shop shown ahead of the backend's history rows. */
  async mergeHistorique(rows: unknown[]): Promise<unknown[]> {
    const pending = await this.getPendingVentes().catch(() => [] as QueuedSale[]);
    return [...pending.map((s) => saleAsHistoryRow(s)), ...rows];
  }

  /** A queue's entries of the current shop, oldest first: the order they are replayed in. */
  private async pending<T extends { boutique_id?: unknown; created_offline_at?: unknown }>(store: StoreName): Promise<T[]> {
    const shop = storeShopId();
    const all = await this.db.readAll<T>(store);
    return all.filter((q) => belongsToShop(q, shop)).sort(byCreation);
  }

  async getPendingCount(): Promise<number> {
    try {
      const [v, p, c] = await Promise.all([this.getPendingVentes(), this.getPendingProduits(), this.getPendingCategories()]);
      return v.length + p.length + c.length;
    } catch {
      return 0;
    }
  }
}

/** The `offline_id` a creation already carries from an earlier attempt, else ''. */
function givenOfflineId(input: Json): string {
  const id = input['offline_id'];
  return typeof id === 'string' ? id.trim() : '';
}

function byCreation(a: { created_offline_at?: unknown }, b: { created_offline_at?: unknown }): number {
  return String(a.created_offline_at ?? '').localeCompare(String(b.created_offline_at ?? ''));
}
