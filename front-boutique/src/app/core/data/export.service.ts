import { HttpClient } from '@angular/common/http';
import { Injectable, inject } from '@angular/core';
import { ToastrService } from 'ngx-toastr';
import { firstValueFrom } from 'rxjs';
import { ApiEndpoints } from '../config/api-endpoints';
import { SessionKeys, readStored, usableShopId } from '../session/session-store';
import { SpinnerService } from '../shared/spinner.service';
import { DataService } from './data.service';

export type PdfType =
  | 'facture' | 'proforma' | 'recu_credit' | 'bordereau' | 'inventaire'
  | 'journal' | 'grand_livre' | 'balance' | 'compte_resultat' | 'bilan';

function shopNumber(v: unknown): number | null {
  const text = usableShopId(v === undefined || v === null ? null : String(v));
  if (text === null) return null;
  const n = Number(text);
  return Number.isFinite(n) ? n : null;
}

/** The shop a document is rendered for: the caller's, an inventory's own, else the current one. */
export function pdfShopId(type: string, id: number, extra: Record<string, unknown>, current: string | null): number | null {
  return (
    shopNumber(extra['boutique_id']) ??
    (type === 'inventaire' && id > 0 ? id : null) ??
    shopNumber(current) ??
    shopNumber(readStored(SessionKeys.boutiqueId))
  );
}

export function pdfBody(type: string, id: number, extra: Record<string, unknown>, current: string | null): Record<string, unknown> {
  const shop = pdfShopId(type, id, extra, current);
  const body: Record<string, unknown> = { type, id, ...extra };
  if (shop !== null) body['boutique_id'] = shop;
  else delete body['boutique_id'];
  return body;
}

/** Hands a file to the browser's download. */
export function saveFile(blob: Blob, fileName: string): void {
  const url = URL.createObjectURL(blob);
  const a = document.createElement('a');
  a.href = url;
  a.download = fileName;
  document.body.appendChild(a);
  a.click();
  a.remove();
  setTimeout(() => URL.revokeObjectURL(url), 10_000);
}

/** Documents rendered by the backend as PDF, saved or printed. */
@Injectable({ providedIn: 'root' })
export class ExportService {
  private readonly http = inject(HttpClient);
  private readonly data = inject(DataService);
  private readonly toastr = inject(ToastrService);
  private readonly spinner = inject(SpinnerService);

  private fetchPdf(type: string, id: number, extra: Record<string, unknown>): Promise<Blob> {
    const body = pdfBody(type, id, extra, this.data.getCurrentBoutique().id);
    return firstValueFrom(
      this.http.post(ApiEndpoints.PDF_GENERATE, body, {
        headers: this.data.getHeaders().set('Content-Type', 'application/json'),
        responseType: 'blob',
      }),
    ).then((bytes) => new Blob([bytes], { type: 'application/pdf' }));
  }

  async downloadPdf(type: PdfType | string, id = 0, fileName?: string, extra: Record<string, unknown> = {}): Promise<void> {
    this.spinner.show();
    this.toastr.info('Génération du PDF...', 'Export');
    try {
      const blob = await this.fetchPdf(type, id, extra);
      saveFile(blob, fileName || `${type}-${id || 'export'}.pdf`);
      this.toastr.success('PDF téléchargé avec succès', 'Succès');
    } catch {
      this.toastr.error('Erreur lors de la génération du PDF.', 'Erreur');
    } finally {
      this.spinner.hide();
    }
  }

  async printPdf(type: PdfType | string, id = 0, extra: Record<string, unknown> = {}): Promise<void> {
    this.spinner.show();
    this.toastr.info("Préparation de l'impression...", 'Impression');
    try {
      const blob = await this.fetchPdf(type, id, extra);
      const url = URL.createObjectURL(blob);
      const win = window.open(url, '_blank');
      if (!win) throw new Error('Fenêtre bloquée');
      win.addEventListener('load', () => win.print(), { once: true });
      this.toastr.success('Document prêt à imprimer', 'Succès');
    } catch {
      this.toastr.error("Erreur lors de la préparation de l'impression", 'Erreur');
    } finally {
      this.spinner.hide();
    }
  }
}
