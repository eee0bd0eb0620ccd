import { HttpClient, HttpHeaders } from '@angular/common/http';
import { Injectable, inject } from '@angular/core';
import { ToastrService } from 'ngx-toastr';
import { BehaviorSubject, firstValueFrom } from 'rxjs';
import { apiBase } from '../config/environment';
import { SessionKeys, readStored } from '../session/session-store';
import { NetworkService } from './network.service';
import { Json, QueuedProduct, QueuedSale, lineProductId } from './offline-records';
import { OfflineStorageService } from './offline-storage.service';

export interface SyncTally {
  categories: number;
  produits: number;
  ventes: number;
  failures: number;
}

/** "{parts}" of the replay report, e.g. "1 produit(s), 2 vente(s)". */
export function syncParts(t: SyncTally): string {
  const parts: string[] = [];
  if (t.produits) parts.push(`${t.produits} produit(s)`);
  if (t.categories) parts.push(`${t.categories} catégorie(s)`);
  if (t.ventes) parts.push(`${t.ventes} vente(s)`);
  return parts.length ? parts.join(', ') : '0 élément';
}

function createdId(answer: unknown, wrapper: 'categorie' | 'produit'): number | null {
  const a = (answer ?? {}) as Json;
  const raw = a['id'] ?? ((a[wrapper] ?? {}) as Json)['id'];
  const n = Number(raw);
  return raw !== undefined && raw !== null && Number.isFinite(n) && n > 0 ? n : null;
}

function dataUrlToBlob(dataUrl: string): { blob: Blob; subtype: string } | null {
  const match = /^data:(image\/([a-zA-Z0-9.+-]+));base64,(.*)$/s.exec(dataUrl);
  if (!match) return null;
  const bytes = Uint8Array.from(atob(match[3]), (c) => c.charCodeAt(0));
  return { blob: new Blob([bytes], { type: match[1] }), subtype: match[2] || 'png' };
}

export function productForm(q: QueuedProduct, now = Date.now()): FormData {
  const p = q.payload;
  const form = new FormData();
  form.append('nom', p.nom || 'Produit');
  form.append('categorie_id', String(p.categorie_id || 1));
  form.append('quantite', String(p.quantite ?? 0));
  form.append('prix_vente', String(p.prix_vente ?? 0));
  form.append('prix_achat', String(p.prix_achat ?? 0));
  form.append('prix_detail', String(p.prix_detail || p.prix_vente || 0));
  form.append('prix_master', String(p.prix_master ?? 0));
  // Lets the server answer a repeated creation with the record it already made.
  form.append('offline_id', q.offline_id);
  if (p.reference) form.append('reference', p.reference);
  if (p.description) form.append('description', p.description);
  if (p.date_achat) form.append('date_achat', p.date_achat);
  if (p.config) form.append('config', p.config);
  if (p.image_base64) {
    const image = dataUrlToBlob(p.image_base64);
    if (image) form.append('image', image.blob, `offline_prod_${now}.${image.subtype}`);
  }
  return form;
}

/** A line still pointing at a product that has no server id yet. */
function waitsForProduct(sale: QueuedSale): boolean {
  return (sale.produits ?? []).some((line) => (lineProductId(line) ?? 0) < 0);
}

/** Replays what was recorded offline, in dependency order: categories, products, then sales. */
@Injectable({ providedIn: 'root' })
export class OfflineSyncService {
  private readonly http = inject(HttpClient);
  private readonly storage = inject(OfflineStorageService);
  private readonly network = inject(NetworkService);
  private readonly toastr = inject(ToastrService);

  private readonly count = new BehaviorSubject<number>(0);
  private readonly syncing = new BehaviorSubject<boolean>(false);
  readonly pendingCount$ = this.count.asObservable();
  readonly isSyncing$ = this.syncing.asObservable();
  private started = false;

  /** Starts the automatic replays: now when online, and on every return of the network. */
  start(): void {
    if (this.started) return;
    this.started = true;
    this.network.isOnline$.subscribe((online) => {
      if (online) void this.autoReplay();
    });
  }

  private async autoReplay(): Promise<void> {
    const n = await this.refreshPendingCount();
    // Without a session the replay would only earn a 401 on the login screen.
    if (n > 0 && !this.syncing.value && readStored(SessionKeys.token)) await this.syncNow(true);
  }

  async refreshPendingCount(): Promise<number> {
    const n = await this.storage.getPendingCount();
    this.count.next(n);
    return n;
  }

  private headers(json: boolean): HttpHeaders {
    let h = new HttpHeaders({ Accept: 'application/json' });
    if (json) h = h.set('Content-Type', 'application/json');
    return h;
  }

  async syncNow(silent = false): Promise<SyncTally | null> {
    if (this.syncing.value) return null;
    if (!this.network.isOnline) {
      if (!silent) this.toastr.warning('Impossible de synchroniser : vous êtes hors-ligne.', 'Mode Hors-Ligne');
      return null;
    }
    const [cats, prods, sales] = await Promise.all([
      this.storage.getPendingCategories(),
      this.storage.getPendingProduits(),
      this.storage.getPendingVentes(),
    ]);
    const total = cats.length + prods.length + sales.length;
    if (total === 0) {
      this.count.next(0);
      if (!silent) this.toastr.info('Toutes vos opérations hors-ligne sont déjà synchronisées.', 'À jour');
      return null;
    }
    this.syncing.next(true);
    if (!silent) {
      this.toastr.info(`Synchronisation de ${total} opération(s) hors-ligne en cours...`, 'Synchronisation');
    }
    const tally: SyncTally = { categories: 0, produits: 0, ventes: 0, failures: 0 };
    const base = apiBase();
    try {
      await this.replayCategories(base, tally);
      await this.replayProducts(base, tally);
      await this.replaySales(base, tally);
    } catch (err) {
      console.error('Synchronisation hors-ligne interrompue:', err);
      this.syncing.next(false);
      await this.refreshPendingCount();
      if (!silent) {
        this.toastr.error('Échec de synchronisation avec le serveur. Nouvelle tentative ultérieure.', 'Erreur Réseau');
      }
      return tally;
    }
    await this.refreshPendingCount();
    this.syncing.next(false);
    const parts = syncParts(tally);
    if (tally.failures > 0) {
      this.toastr.warning(`${parts} synchronisé(s), mais ${tally.failures} opération(s) en attente.`, 'Synchronisation Partielle');
    } else if (tally.categories + tally.produits + tally.ventes > 0) {
      this.toastr.success(`${parts} synchronisé(s) avec succès avec le serveur !`, 'Synchronisation Réussie');
    }
    return tally;
  }

  private async replayCategories(base: string, tally: SyncTally): Promise<void> {
    const ids = new Map<number, number>();
    const done: string[] = [];
    for (const entry of await this.storage.getPendingCategories()) {
      try {
        const answer = await firstValueFrom(
          this.http.post(`${base}/categories`, { ...entry.payload, offline_id: entry.offline_id }, { headers: this.headers(true) }),
        );
        const id = createdId(answer, 'categorie');
        if (id === null) throw new Error('Réponse sans identifiant');
        ids.set(entry.temp_id, id);
        done.push(entry.offline_id);
        tally.categories++;
      } catch (err) {
        console.error('Catégorie hors-ligne non synchronisée:', err);
        tally.failures++;
      }
    }
    await this.storage.remapTempCategoryIdsInProduitsQueue(ids);
    if (done.length) await this.storage.clearSyncedCategories(done, [...ids.keys()]);
  }

  private async replayProducts(base: string, tally: SyncTally): Promise<void> {
    const ids = new Map<number, number>();
    const done: string[] = [];
    for (const entry of await this.storage.getPendingProduits()) {
      // Its category was not created: sending the temporary id would file it wrongly.
      if (Number(entry.payload.categorie_id) < 0) {
        tally.failures++;
        continue;
      }
      try {
        const answer = await firstValueFrom(
          this.http.post(`${base}/produits`, productForm(entry), { headers: this.headers(false) }),
        );
        const id = createdId(answer, 'produit');
        if (id === null) throw new Error('Réponse sans identifiant');
        ids.set(entry.temp_id, id);
        done.push(entry.offline_id);
        tally.produits++;
      } catch (err) {
        console.error('Produit hors-ligne non synchronisé:', err);
        tally.failures++;
      }
    }
    await this.storage.remapTempProductIdsInVentesQueue(ids);
    if (done.length) await this.storage.clearSyncedProduits(done, [...ids.keys()]);
    try {
      const list = await firstValueFrom(this.http.get(`${base}/produits`, { headers: this.headers(false) }));
      if (Array.isArray(list)) await this.storage.cacheProduits(list as Json[]);
    } catch {
      // the catalogue refresh is a convenience; the next list read refreshes it anyway
    }
  }

  private async replaySales(base: string, tally: SyncTally): Promise<void> {
    const pending = await this.storage.getPendingVentes();
    const ready = pending.filter((s) => !waitsForProduct(s));
    tally.failures += pending.length - ready.length;
    if (ready.length === 0) return;
    const answer = (await firstValueFrom(
      this.http.post(`${base}/ventes/sync-offline`, { ventes: ready }, { headers: this.headers(true) }),
    )) as { synced?: { offline_id?: string }[]; errors?: unknown[] } | null;
    const synced = (answer?.synced ?? []).map((s) => s?.offline_id).filter((id): id is string => !!id);
    const known = new Set(ready.map((s) => s.offline_id));
    const accepted = synced.filter((id) => known.has(id));
    if (accepted.length) await this.storage.clearSyncedVentes(accepted);
    tally.ventes += accepted.length;
    tally.failures += ready.length - accepted.length;
  }
}
