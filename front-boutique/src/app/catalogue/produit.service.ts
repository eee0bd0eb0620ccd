import { HttpClient } from '@angular/common/http';
import { Injectable, inject } from '@angular/core';
import { ToastrService } from 'ngx-toastr';
import { Observable, defer, firstValueFrom, from, throwError } from 'rxjs';
import { ApiEndpoints } from '../core/config/api-endpoints';
import { ApiError, errorStatus } from '../core/http/api-error';
import { ErrorTexts } from '../core/http/error-text';
import { DataService } from '../core/data/data.service';
import { NetworkService } from '../core/offline/network.service';
import { newOfflineId } from '../core/offline/offline-ids';
import { OfflineStorageService } from '../core/offline/offline-storage.service';
import { Produit } from './produit.model';

/** Answer of a product write: the record (or a part of it) and the server's optional message. */
export interface ProduitAnswer extends Partial<Produit> {
  message?: string;
  is_offline?: boolean;
  produit?: Produit;
}

export const UNSYNCED_EDIT_TEXT =
  "Ce produit a été créé hors-ligne et n'est pas encore synchronisé avec le serveur. Synchronisez-le avant de le modifier.";
export const UNSYNCED_EDIT_TITLE = 'Synchronisation requise';

/** Raised instead of sending an update the server could only refuse. */
export class UnsyncedProductError extends Error {
  constructor() {
    super(UNSYNCED_EDIT_TEXT);
    this.name = 'UnsyncedProductError';
  }
}

/** A product made offline still has its temporary negative id (or is named by its offline id). */
export function isUnsyncedProductId(id: number | string): boolean {
  const n = Number(id);
  return Number.isFinite(n) ? n < 0 : String(id).startsWith('off_');
}

/**
 * Product calls shared by every catalogue screen. Reads and creation fall back on the offline
 * store (creation through `DataService`, which owns the queues); updates and restocking need the
 * server, since the stock they change must be judged against sales made meanwhile.
 */
@Injectable({ providedIn: 'root' })
export class ProduitService {
  private readonly http = inject(HttpClient);
  private readonly data = inject(DataService);
  private readonly network = inject(NetworkService);
  private readonly storage = inject(OfflineStorageService);
  private readonly toastr = inject(ToastrService);

  /** One product with its movements; offline (or unreachable) the cached copy by id or offline id. */
  editProd(id: number | string): Observable<Produit> {
    const address = `${ApiEndpoints.PRODUITS}/editProd/${id}`;
    const cached = async (err: unknown): Promise<Produit> => {
      const found = await this.storage.getProduitById(id);
      if (found) return found as unknown as Produit;
      throw err;
    };
    return defer(() =>
      from(
        (async () => {
          if (!this.network.isOnline) return cached(new ApiError(ErrorTexts.unreachable, 0, null, address));
          try {
            return await firstValueFrom(this.http.get<Produit>(address, { headers: this.data.getHeaders() }));
          } catch (err) {
            if (errorStatus(err) === 0) return cached(err);
            throw err;
          }
        })(),
      ),
    );
  }

  /**
   * Creates a product from its multipart form; queued while the network is away. The form gets
   * its `offline_id` before the first attempt: a request lost after the server recorded it is
   * queued under the same id, and the server answers its replay with the product already made.
   * Sending the same form again keeps the id it was given.
   */
  createProduit(url: string, form: FormData): Observable<ProduitAnswer> {
    return defer(() => {
      if (!String(form.get('offline_id') ?? '').trim()) form.set('offline_id', newOfflineId('produit'));
      return this.data.add<ProduitAnswer>(url, form);
    });
  }

  /**
   * Warns and answers false for a product the server does not know yet: its temporary id would
   * name nothing there, and its queued creation is what the server will receive.
   */
  editableOrWarn(id: number | string): boolean {
    if (!isUnsyncedProductId(id)) return true;
    this.toastr.warning(UNSYNCED_EDIT_TEXT, UNSYNCED_EDIT_TITLE);
    return false;
  }

  /** Multipart update, sent as POST like the creation. */
  updateProd(id: number | string, form: FormData): Observable<ProduitAnswer> {
    return defer(() =>
      this.editableOrWarn(id)
        ? this.http.post<ProduitAnswer>(`${ApiEndpoints.PRODUITS}/${id}`, form, { headers: this.data.getHeaders() })
        : throwError(() => new UnsyncedProductError()),
    );
  }

  postReappro<T = unknown>(url: string, body: unknown): Observable<T> {
    return this.http.post<T>(url, body, { headers: this.data.getHeaders().set('Content-Type', 'application/json') });
  }
}
