import { SessionKeys, readStored } from '../session/session-store';

export const DB_NAME = 'vendra_pos_offline';
export const DB_VERSION = 2;

export const STORE_KEYS = {
  produits: 'id',
  categories: 'id',
  clients: 'id',
  ventes_queue: 'offline_id',
  produits_queue: 'offline_id',
  categories_queue: 'offline_id',
  generic_cache: 'cache_key',
} as const;

export type StoreName = keyof typeof STORE_KEYS;

export const NO_INDEXED_DB = 'IndexedDB non disponible';

export function promisify<T>(request: IDBRequest<T>): Promise<T> {
  return new Promise((resolve, reject) => {
    request.onsuccess = () => resolve(request.result);
    request.onerror = () => reject(request.error);
  });
}

export function transactionDone(tx: IDBTransaction): Promise<void> {
  return new Promise((resolve, reject) => {
    tx.oncomplete = () => resolve();
    tx.onerror = () => reject(tx.error);
    tx.onabort = () => reject(tx.error ?? new Error('Transaction annulée'));
  });
}

/**
 * The shop the offline store files entries under: the stored shop id as a
 * number, 1 when there is none usable (matches what the server's own default is).
 */
export function storeShopId(): number {
  const n = Number(readStored(SessionKeys.boutiqueId));
  return Number.isFinite(n) && n !== 0 && readStored(SessionKeys.boutiqueId)?.trim() ? n : 1;
}

/** Entries without a shop belong to every shop. */
export function belongsToShop(record: { boutique_id?: unknown } | null | undefined, shop: number): boolean {
  const b = record?.boutique_id;
  if (b === undefined || b === null || b === '') return true;
  return Number(b) === shop;
}

/** One shared connection per page; a failed open is retried by the next operation. */
export class OfflineDb {
  private connection: Promise<IDBDatabase> | null = null;

  open(): Promise<IDBDatabase> {
    if (this.connection) return this.connection;
    const factory = globalThis.indexedDB;
    if (!factory) return Promise.reject(new Error(NO_INDEXED_DB));
    const opening = new Promise<IDBDatabase>((resolve, reject) => {
      const request = factory.open(DB_NAME, DB_VERSION);
      request.onupgradeneeded = () => {
        const db = request.result;
        for (const [name, keyPath] of Object.entries(STORE_KEYS)) {
          if (!db.objectStoreNames.contains(name)) db.createObjectStore(name, { keyPath });
        }
      };
      request.onsuccess = () => {
        const db = request.result;
        db.onversionchange = () => {
          db.close();
          this.connection = null;
        };
        resolve(db);
      };
      request.onerror = () => reject(request.error ?? new Error(NO_INDEXED_DB));
    });
    this.connection = opening;
    opening.catch((err: unknown) => {
      console.error('Erreur IndexedDB Vendra:', err);
      this.connection = null;
    });
    return opening;
  }

  /**
   * Runs `work` inside one transaction and resolves with its result once the
   * transaction has committed. `work` may await IndexedDB requests only.
   */
  async run<T>(stores: StoreName[], mode: IDBTransactionMode, work: (tx: IDBTransaction) => Promise<T>): Promise<T> {
    const db = await this.open();
    const tx = db.transaction(stores, mode);
    const done = transactionDone(tx);
    let result: T;
    try {
      result = await work(tx);
    } catch (err) {
      try {
        tx.abort();
      } catch {
        // already finished
      }
      await done.catch(() => undefined);
      throw err;
    }
    await done;
    return result;
  }

  async readAll<T>(store: StoreName): Promise<T[]> {
    return this.run([store], 'readonly', (tx) => promisify(tx.objectStore(store).getAll() as IDBRequest<T[]>));
  }

  close(): void {
    void this.connection?.then((db) => db.close()).catch(() => undefined);
    this.connection = null;
  }
}
