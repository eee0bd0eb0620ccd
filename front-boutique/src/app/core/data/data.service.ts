import { HttpClient, HttpHeaders } from '@angular/common/http';
import { Injectable, inject } from '@angular/core';
import { BehaviorSubject, Observable, defer, firstValueFrom, from } from 'rxjs';
import { ApiError, errorStatus } from '../http/api-error';
import { ErrorTexts } from '../http/error-text';
import { sessionHeaders } from '../http/request.interceptor';
import { NetworkService } from '../offline/network.service';
import { newOfflineId } from '../offline/offline-ids';
import { Json } from '../offline/offline-records';
import { OfflineStorageService } from '../offline/offline-storage.service';
import { OfflineSyncService } from '../offline/offline-sync.service';
import { SessionKeys, readStored, removeStored, writeStored } from '../session/session-store';
import { WriteKind, readKind, writeKind } from './address-kind';

export interface CurrentBoutique {
  id: string | null;
  nom: string | null;
}

export const OfflineTexts = {
  vente: 'Vente enregistrée en local (mode hors-ligne). Elle sera synchronisée au retour du réseau.',
  produit:
    'Produit enregistré en mode hors-ligne. Il est immédiatement disponible et sera synchronisé dès le retour de la connexion.',
  categorie: 'Catégorie enregistrée en mode hors-ligne. Elle sera synchronisée dès le retour de la connexion.',
} as const;

function presentText(v: unknown): string | null {
  if (v === null || v === undefined) return null;
  const s = String(v);
  return s.trim() === '' ? null : s;
}

/** The request path of every screen: JSON calls, offline fallbacks and queues, and the current shop. */
@Injectable({ providedIn: 'root' })
export class DataService {
  private readonly http = inject(HttpClient);
  private readonly network = inject(NetworkService);
  private readonly storage = inject(OfflineStorageService);
  private readonly sync = inject(OfflineSyncService);

  private readonly boutique = new BehaviorSubject<CurrentBoutique>({
    id: presentText(readStored(SessionKeys.boutiqueId)),
    nom: presentText(readStored(SessionKeys.boutiqueNom)),
  });
  readonly currentBoutique$ = this.boutique.asObservable();

  // ---- current shop ---------------------------------------------------------------------

  setBoutique(id: unknown, nom: unknown): void {
    const idText = presentText(id);
    const nomText = presentText(nom);
    if (idText === null) removeStored(SessionKeys.boutiqueId);
    else writeStored(SessionKeys.boutiqueId, idText);
    if (nomText === null) removeStored(SessionKeys.boutiqueNom);
    else writeStored(SessionKeys.boutiqueNom, nomText);
    this.boutique.next({ id: idText, nom: nomText });
  }

  getCurrentBoutique(): CurrentBoutique {
    return this.boutique.value;
  }

  getHeaders(): HttpHeaders {
    return new HttpHeaders(sessionHeaders());
  }

  // ---- reads ----------------------------------------------------------------------------

  getAll<T = unknown>(url: string): Observable<T> {
    return defer(() => from(this.readList(url))) as Observable<T>;
  }

  getById<T = unknown>(url: string, id: unknown): Observable<T> {
    return defer(() => from(this.readOne(url, id))) as Observable<T>;
  }

  getByAnnee<T = unknown>(url: string, year: unknown): Observable<T> {
    return this.periodRead<T>(`${url}/${year}`, []);
  }

  getByJour<T = unknown>(url: string, a: unknown, b: unknown, c?: unknown): Observable<T> {
    const address = c === undefined || c === null ? `${url}/${a}/${b}` : `${url}/${a}/${b}/${c}`;
    return this.periodRead<T>(address, [{ nombre: 0, total: 0 }]);
  }

  getByIntervalle<T = unknown>(url: string, from_: unknown, to: unknown): Observable<T> {
    return this.periodRead<T>(`${url}/${from_}/${to}`, []);
  }

  getByLimit<T = unknown>(url: string, n: unknown): Observable<T> {
    return this.periodRead<T>(`${url}/${n}`, []);
  }

  // ---- writes ---------------------------------------------------------------------------

  add<T = unknown>(url: string, body: unknown): Observable<T> {
    return defer(() => from(this.write(url, body))) as Observable<T>;
  }

  update<T = unknown, B extends { id?: unknown } = { id?: unknown }>(url: string, body: B): Observable<T> {
    return this.http.put<T>(`${url}/${body.id}`, body, { headers: this.writeHeaders(body) });
  }

  updateCat<T = unknown>(url: string, id: unknown, body: unknown): Observable<T> {
    return this.http.put<T>(`${url}/${id}`, body, { headers: this.writeHeaders(body) });
  }

  delete<T = unknown>(url: string, id: unknown): Observable<T> {
    return this.http.delete<T>(`${url}/${id}`, { headers: this.getHeaders() });
  }

  patch<T = unknown>(url: string, idOrBody: unknown, body?: unknown): Observable<T> {
    if (body !== undefined) return this.http.patch<T>(`${url}/${idOrBody}`, body, { headers: this.writeHeaders(body) });
    return this.http.patch<T>(url, idOrBody, { headers: this.writeHeaders(idOrBody) });
  }

  private writeHeaders(body: unknown): HttpHeaders {
    const headers = this.getHeaders();
    // A multipart form needs the browser to write its own type with the boundary.
    return typeof FormData !== 'undefined' && body instanceof FormData ? headers : headers.set('Content-Type', 'application/json');
  }

  private async write(url: string, body: unknown): Promise<unknown> {
    const kind = writeKind(url, body);
    if (kind === 'vente' || kind === 'categorie') withOfflineId(body, kind);
    if (kind && !this.network.isOnline) return this.queue(kind, body);
    try {
      return await firstValueFrom(this.http.post(url, body, { headers: this.writeHeaders(body) }));
    } catch (err) {
      if (kind && this.networkFailed(err)) return this.queue(kind, body);
      throw err;
    }
  }

  private async queue(kind: WriteKind, body: unknown): Promise<unknown> {
    let answer: unknown;
    if (kind === 'vente') {
      const offlineId = await this.storage.queueOfflineVente({ ...((body ?? {}) as Json) });
      answer = { message: OfflineTexts.vente, venteID: `local_${offlineId}`, factID: null, is_offline: true };
    } else if (kind === 'produit') {
      const record = await this.storage.queueOfflineProduit(body);
      answer = { ...record, message: OfflineTexts.produit, is_offline: true };
    } else {
      const record = await this.storage.queueOfflineCategorie(body);
      answer = { ...record, message: OfflineTexts.categorie, is_offline: true };
    }
    void this.sync.refreshPendingCount();
    return answer;
  }

  // ---- offline read rules ---------------------------------------------------------------

  private async readList(url: string): Promise<unknown> {
    const kind = readKind(url);
    if (!this.network.isOnline) return this.offlineList(kind, url);
    let answer: unknown;
    try {
      answer = await firstValueFrom(this.http.get(url, { headers: this.getHeaders() }));
    } catch (err) {
      // The offline stores answer their lists on any failure; another read
      // falls back to its cached copy only when the network is the cause.
      if (kind !== 'generic') return this.offlineList(kind, url);
      if (this.networkFailed(err)) {
        const cached = await this.storage.getGenericCache(url);
        if (cached !== undefined) return cached;
      }
      throw err;
    }
    if (kind !== 'generic' && !Array.isArray(answer)) return answer;
    switch (kind) {
      case 'produits':
        await this.storage.cacheProduits(answer as Json[]).catch(() => undefined);
        return this.storage.getProduits().catch(() => answer);
      case 'categories':
        await this.storage.cacheCategories(answer as Json[]).catch(() => undefined);
        return this.storage.getCategories().catch(() => answer);
      case 'clients':
        void this.storage.cacheClients(answer as Json[]).catch(() => undefined);
        return answer;
      case 'historique':
        await this.storage.setGenericCache(url, answer);
        return this.storage.mergeHistorique(answer as unknown[]);
      default:
        void this.storage.setGenericCache(url, answer);
        return answer;
    }
  }

  private async offlineList(kind: ReturnType<typeof readKind>, url: string): Promise<unknown> {
    switch (kind) {
      case 'produits':
        return this.storage.getProduits();
      case 'categories':
        return this.storage.getCategories();
      case 'clients':
        return this.storage.getClients();
      case 'historique':
        return this.storage.mergeHistorique(asList(await this.storage.getGenericCache(url)));
      default: {
        const cached = await this.storage.getGenericCache(url);
        return cached === undefined ? [] : cached;
      }
    }
  }

  private readOne(url: string, id: unknown): Promise<unknown> {
    const address = `${url}/${id}`;
    const isProduct = url.includes('/produits');
    // A product is also looked up in the offline catalogue whatever the failure.
    return this.readThrough(
      address,
      async (err) => {
        const found = isProduct ? await this.storage.getProduitById(id) : await this.storage.getGenericCache(address);
        if (found !== undefined && found !== null) return found;
        throw err;
      },
      isProduct,
    );
  }

  private periodRead<T>(address: string, fallback: unknown): Observable<T> {
    return defer(() =>
      from(
        this.readThrough(address, async () => {
          const cached = await this.storage.getGenericCache(address);
          return cached === undefined ? fallback : cached;
        }),
      ),
    ) as Observable<T>;
  }

  /**
   * Reads one address and keeps the answer as its offline copy; `offline` answers
   * without network, on a network failure, or on any failure when `anyFailure`.
   */
  private async readThrough(
    address: string,
    offline: (err: unknown) => Promise<unknown>,
    anyFailure = false,
  ): Promise<unknown> {
    if (!this.network.isOnline) return offline(new ApiError(ErrorTexts.unreachable, 0, null, address));
    try {
      const answer = await firstValueFrom(this.http.get(address, { headers: this.getHeaders() }));
      void this.storage.setGenericCache(address, answer);
      return answer;
    } catch (err) {
      if (anyFailure || this.networkFailed(err)) return offline(err);
      throw err;
    }
  }

  /** The request failed for want of network (or the network went away meanwhile). */
  private networkFailed(err: unknown): boolean {
    return errorStatus(err) === 0 || !this.network.isOnline;
  }
}

/**
 * Names a sale or category creation before its first attempt. A request whose answer is lost
 * may still have been recorded: queued under the id it was sent with, its replay is answered
 * with the stored record instead of making a second one. The body keeps the id, so sending the
 * same body again is the same creation.
 */
function withOfflineId(body: unknown, kind: 'vente' | 'categorie'): void {
  if (!body || typeof body !== 'object' || Array.isArray(body) || body instanceof FormData) return;
  const json = body as Json;
  const given = json['offline_id'];
  if (typeof given !== 'string' || given.trim() === '') json['offline_id'] = newOfflineId(kind);
}

function asList(v: unknown): unknown[] {
  return Array.isArray(v) ? v : [];
}
