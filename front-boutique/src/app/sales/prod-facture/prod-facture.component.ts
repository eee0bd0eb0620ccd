import { DatePipe, DecimalPipe } from '@angular/common';
import { Component, OnInit, ViewEncapsulation, inject, signal } from '@angular/core';
import { ActivatedRoute, RouterLink } from '@angular/router';
import { firstValueFrom } from 'rxjs';
import { ApiEndpoints } from '../../core/config/api-endpoints';
import { DataService } from '../../core/data/data.service';
import { ExportService } from '../../core/data/export.service';
import { InvoiceData, InvoiceView, buildInvoiceView } from '../invoice/invoice-view';

export type PrintMode = 'a4' | 'ticket';

/** Printed under the receipt after the software's name. */
export const RECEIPT_WEB_ADDRESS = 'vendra.cloud';

/**
 * One sale as an A4 commercial invoice or an 80 mm receipt. The number shown is the one the
 * server issued, so the screen, the window print and the official PDF always agree.
 */
@Component({
  selector: 'app-prod-facture',
  imports: [DatePipe, DecimalPipe, RouterLink],
  templateUrl: './prod-facture.component.html',
  styleUrl: './prod-facture.component.scss',
  // The print rules must hide the application around the document.
  encapsulation: ViewEncapsulation.None,
})
export class ProdFactureComponent implements OnInit {
  private readonly route = inject(ActivatedRoute);
  private readonly data = inject(DataService);
  private readonly exporter = inject(ExportService);

  protected readonly loading = signal(true);
  readonly view = signal<InvoiceView | null>(null);
  readonly printMode = signal<PrintMode>('a4');
  protected readonly webAddress = RECEIPT_WEB_ADDRESS;
  readonly idVente = this.route.snapshot.paramMap.get('idVente') ?? '';

  ngOnInit(): void {
    void this.load();
  }

  private async load(): Promise<void> {
    try {
      const answer = await firstValueFrom(this.data.getById<InvoiceData[] | InvoiceData>(ApiEndpoints.FACTURE, this.idVente));
      const view = buildInvoiceView(answer);
      this.view.set(view && view.lines.length > 0 ? view : null);
    } catch (err) {
      console.error('Chargement de la facture impossible', err);
    } finally {
      this.loading.set(false);
    }
  }

  /** The document number, or the sale id while the server has issued none. */
  protected number(): string {
    return this.view()?.numeroFacture ?? this.idVente;
  }

  setPrintMode(mode: PrintMode): void {
    this.printMode.set(mode);
  }

  /** A4: the server's official PDF; receipt: the window's own print of the 80 mm layout. */
  async print(): Promise<void> {
    if (this.printMode() === 'a4') await this.exporter.printPdf('facture', Number(this.idVente));
    else this.printBrowser();
  }

  printBrowser(): void {
    window.print();
  }

  async exportPDF(): Promise<void> {
    await this.exporter.downloadPdf('facture', Number(this.idVente), `Facture_${this.number()}.pdf`);
  }
}
