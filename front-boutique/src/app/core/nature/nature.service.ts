import { HttpClient } from '@angular/common/http';
import { Injectable, inject } from '@angular/core';
import { Observable } from 'rxjs';
import { ApiEndpoints } from '../config/api-endpoints';
import { Nature } from './nature.model';

export interface NatureBody {
  name: string;
  description: string;
  is_active: boolean;
  config: { units: string[] };
}

/** Units typed as "pièce, mètre" become ["pièce", "mètre"]. */
export function splitUnits(text: string): string[] {
  return text.split(',').map((u) => u.trim()).filter((u) => u !== '');
}

@Injectable({ providedIn: 'root' })
export class NatureService {
  private readonly http = inject(HttpClient);

  getAllNatures(): Observable<Nature[] | { data: Nature[] }> {
    return this.http.get<Nature[] | { data: Nature[] }>(ApiEndpoints.NATURES);
  }

  createNature(body: NatureBody): Observable<unknown> {
    return this.http.post(ApiEndpoints.NATURES, body);
  }

  updateNature(id: number, body: NatureBody): Observable<unknown> {
    return this.http.put(`${ApiEndpoints.NATURES}/${id}`, body);
  }

  deleteNature(id: number): Observable<unknown> {
    return this.http.delete(`${ApiEndpoints.NATURES}/${id}`);
  }
}
