import { HttpClient } from '@angular/common/http';
import { Injectable, inject } from '@angular/core';
import { Observable, defer, firstValueFrom, from } from 'rxjs';
import { ApiEndpoints } from '../core/config/api-endpoints';
import { ApiError, errorStatus } from '../core/http/api-error';
import { ErrorTexts } from '../core/http/error-text';
import { DataService } from '../core/data/data.service';
import { NetworkService } from '../core/offline/network.service';
import { OfflineStorageService } from '../core/offline/offline-storage.service';
import { Produit } from './produit.model';

/** Answer of a product write: the record (or a part of it) and the server's optional message. */
export interface ProduitAnswer extends Partial<Produit> {
  message?: string;
  is_offline?: boolean;
  produit?: Produit;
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

  /** Creates a product from its multipart form; queued while the network is away. */
  createProduit(url: string, form: FormData): Observable<ProduitAnswer> {
    return this.data.add<ProduitAnswer>(url, form);
  }

  /** Multipart update, sent as POST like the creation. */
  updateProd(id: number | string, form: FormData): Observable<ProduitAnswer> {
    return this.http.post<ProduitAnswer>(`${ApiEndpoints.PRODUITS}/${id}`, form, {
      headers: this.data.getHeaders(),
    });
  }

  postReappro<T = unknown>(url: string, body: unknown): Observable<T> {
    return this.http.post<T>(url, body, { headers: this.data.getHeaders().set('Content-Type', 'application/json') });
  }
}
