import { HttpClient } from '@angular/common/http';
import { Injectable, inject } from '@angular/core';
import { firstValueFrom, timeout } from 'rxjs';
import { ApiEndpoints } from '../config/api-endpoints';
import { NetworkService } from '../offline/network.service';
import { readStored, writeStored } from '../session/session-store';
import { Boutique, ThemeKeys } from './nature.model';

const LIST_TIMEOUT_MS = 10_000;

export function cachedBoutiques(): Boutique[] {
  try {
    const parsed: unknown = JSON.parse(readStored(ThemeKeys.shopList) ?? '[]');
    return Array.isArray(parsed) ? (parsed as Boutique[]) : [];
  } catch {
    return [];
  }
}

/** The shops the user may enter, with the copy that serves an offline start. */
@Injectable({ providedIn: 'root' })
export class BoutiqueListService {
  private readonly http = inject(HttpClient);
  private readonly network = inject(NetworkService);

  async load(): Promise<Boutique[]> {
    if (!this.network.isOnline) return cachedBoutiques();
    try {
      const answer = await firstValueFrom(
        this.http.get<Boutique[] | { data?: Boutique[] }>(ApiEndpoints.BOUTIQUES).pipe(timeout(LIST_TIMEOUT_MS)),
      );
      const list = Array.isArray(answer) ? answer : Array.isArray(answer?.data) ? answer.data : [];
      if (list.length) {
        writeStored(ThemeKeys.shopList, JSON.stringify(list));
        for (const shop of list) if (shop?.id != null) writeStored(ThemeKeys.shopCache(shop.id), JSON.stringify(shop));
      }
      return list;
    } catch {
      return cachedBoutiques();
    }
  }
}
