import { DatePipe, DecimalPipe } from '@angular/common';
import { ChangeDetectorRef, Component, ElementRef, HostListener, OnInit, computed, inject, signal, viewChild } from '@angular/core';
import { FormsModule } from '@angular/forms';
import { ActivatedRoute, Router } from '@angular/router';
import { ToastrService } from 'ngx-toastr';
import { firstValueFrom } from 'rxjs';
import { pageAfter, pageCount as countPages, pageSlice } from '../../catalogue/prod-list/prod-list.logic';
import { stockQuantity } from '../../catalogue/product-rules';
import { ApiEndpoints } from '../../core/config/api-endpoints';
import { DataService } from '../../core/data/data.service';
import { NatureLoaderService } from '../../core/nature/nature-loader.service';
import { AuthService } from '../../core/session/auth.service';
import { ModalService } from '../../core/shared/modal/modal.service';
import { SpinnerService } from '../../core/shared/spinner.service';
import {
  AMOUNT_RECEIVED_PRESETS,
  BarcodeScanBuffer,
  CartLine,
  PAYMENT_MODES,
  PERCENT_PRESETS,
  PricingMode,
  RemiseType,
  Till,
  TillMessage,
  TillProduct,
  addScannedProduct,
  buildProformaRecord,
  CatalogueSearch,
  buildSaleRecord,
  getPrice,
  isTypingTarget,
  lineDisplay,
  pickedDay,
  stockBadgeClass,
} from '../till';
import { playTone } from './scanner-tone';

/** What `VENTES` answers to a post (or what the offline queue answers in its place). */
export interface SaleAnswer {
  venteID?: number | string | null;
  factID?: number | string | null;
  numero_facture?: string | null;
  is_offline?: boolean;
  message?: string;
}

/**
 * The till: the shop's catalogue on the left, the cart panel on demand. The cart arithmetic lives
 * in `Till`; this screen binds it, talks to the server and turns answers into navigation.
 */
@Component({
  selector: 'app-vente-create',
  imports: [FormsModule, DecimalPipe, DatePipe],
  templateUrl: './vente-create.component.html',
  styleUrl: './vente-create.component.scss',
})
export class VenteCreateComponent implements OnInit {
  private readonly data = inject(DataService);
  private readonly auth = inject(AuthService);
  private readonly toastr = inject(ToastrService);
  private readonly spinner = inject(SpinnerService);
  private readonly modal = inject(ModalService);
  private readonly router = inject(Router);
  private readonly route = inject(ActivatedRoute);
  private readonly cdr = inject(ChangeDetectorRef);
  protected readonly nature = inject(NatureLoaderService);

  readonly till = new Till(this.auth.canChangePrices());
  protected readonly canChangePrices = this.till.canChangePrices;
  protected readonly paymentModes = PAYMENT_MODES;
  protected readonly percentPresets = PERCENT_PRESETS;
  protected readonly amountPresets = AMOUNT_RECEIVED_PRESETS;
  protected readonly badge = stockBadgeClass;
  protected readonly display = lineDisplay;
  protected readonly stockOf = stockQuantity;

  readonly catalogue = signal<TillProduct[]>([]);
  readonly search = signal('');
  readonly page = signal(1);
  private readonly searchIndex = computed(() => new CatalogueSearch(this.catalogue()));
  readonly filtered = computed(() => this.searchIndex().filter(this.search()));
  readonly pageCount = computed(() => countPages(this.filtered().length));
  readonly rows = computed(() => pageSlice(this.filtered(), this.page()));
  protected readonly pages = computed(() => Array.from({ length: this.pageCount() }, (_, i) => i + 1));

  readonly cartOpen = signal(false);
  readonly shortcutsOpen = signal(false);
  protected readonly dateOpen = signal(false);
  protected dateField = '';
  private readonly scanner = new BarcodeScanBuffer();
  private readonly searchInput = viewChild<ElementRef<HTMLInputElement>>('searchInput');
  private busy = false;

  ngOnInit(): void {
    void this.loadCatalogue(true);
  }

  async loadCatalogue(first = false): Promise<void> {
    this.spinner.show();
    try {
      const list = await firstValueFrom(this.data.getAll<TillProduct[]>(ApiEndpoints.PRODUITS));
      this.catalogue.set(Array.isArray(list) ? list : []);
      if (first) this.addRequestedProduct();
    } catch {
      this.toastr.error('Erreur de chargement des produits');
    } finally {
      this.spinner.hide();
      this.cdr.markForCheck();
    }
  }

  /** The article sheet's "Effectuer une vente" opens the till with `?prod={id}`. */
  private addRequestedProduct(): void {
    const wanted = this.route.snapshot.queryParamMap.get('prod');
    const product = wanted ? this.catalogue().find((p) => String(p.id) === wanted) : undefined;
    if (product) this.show(this.till.onStock(product));
  }

  protected show(message: TillMessage | null): void {
    if (!message) return;
    const fn = { success: 'success', info: 'info', warning: 'warning', error: 'error' } as const;
    this.toastr[fn[message.kind]](message.text, message.title);
  }

  protected priceOf(p: TillProduct): number {
    return getPrice(p, this.till.pricingMode);
  }

  // ---- catalogue table -------------------------------------------------------------------

  applyFilter(event: Event): void {
    this.search.set((event.target as HTMLInputElement).value ?? '');
    this.page.set(1);
  }

  changePage(n: number): void {
    this.page.set(pageAfter(this.page(), n, this.pageCount()));
  }

  onStock(p: TillProduct): void {
    this.show(this.till.onStock(p));
  }

  // ---- cart ------------------------------------------------------------------------------

  protected onAdd(line: CartLine): void {
    this.show(this.till.onAdd(line.produits));
  }

  protected onRemove(line: CartLine): void {
    this.till.onRemove(line.produits);
  }

  protected onDelete(line: CartLine): void {
    this.till.onDelete(line.produits);
  }

  protected onQuantityChange(line: CartLine, value: unknown): void {
    this.show(this.till.onQuantityChange(line.produits, value));
  }

  protected onLineDiscount(line: CartLine, value: unknown): void {
    this.show(this.till.setLineDiscount(line.produits, value));
  }

  protected onLineSurcharge(line: CartLine, value: unknown): void {
    this.show(this.till.setLineSurcharge(line.produits, value));
  }

  changePricingMode(mode: PricingMode): void {
    this.show(this.till.changePricingMode(mode));
  }

  protected setRemiseType(type: RemiseType): void {
    this.till.setRemiseType(type);
  }

  protected onGlobalReductionChange(value: unknown): void {
    this.show(this.till.onGlobalReductionChange(value));
  }

  protected onPourcentageReductionChange(value: unknown): void {
    this.show(this.till.onPourcentageReductionChange(value));
  }

  setPaymentMethod(code: string): void {
    this.till.setPaymentMethod(code);
  }

  protected toggleCart(): void {
    this.cartOpen.update((v) => !v);
  }

  protected toggleShortcutsModal(): void {
    this.shortcutsOpen.update((v) => !v);
  }

  protected toggleDate(): void {
    this.dateOpen.update((v) => !v);
  }

  protected onDatePicked(value: string): void {
    this.till.datePicked = pickedDay(value);
  }

  async viderPanier(): Promise<void> {
    if (this.till.produitsVente.length === 0) return;
    const confirmed = await this.modal.confirm({
      title: 'Vider le panier ?',
      message: 'Voulez-vous supprimer tous les articles du panier en cours ?',
      confirmText: ' Vider ',
      cancelText: ' Annuler ',
      isDanger: true,
    });
    if (confirmed) this.show(this.till.viderPanier());
    this.cdr.markForCheck();
  }

  // ---- validation ------------------------------------------------------------------------

  async onVente(): Promise<void> {
    if (this.busy) return;
    const built = buildSaleRecord(this.till, new Date());
    if (!built.ok) {
      this.show(built.message);
      return;
    }
    const record = built.record;
    this.busy = true;
    this.spinner.show('Traitement du flux transactionnel...');
    let answer: SaleAnswer;
    try {
      answer = (await firstValueFrom(this.data.add<SaleAnswer>(ApiEndpoints.VENTES, record))) ?? {};
    } catch {
      this.toastr.error('Erreur lors de la validation');
      return;
    } finally {
      this.busy = false;
      this.spinner.hide();
      this.cdr.markForCheck();
    }
    this.cartOpen.set(false);
    this.till.resetForm();
    // Stock figures changed (locally when queued, on the server otherwise): read them again.
    void this.loadCatalogue();
    if (answer.is_offline) {
      this.toastr.success(
        answer.message || 'Vente enregistrée en mode hors-ligne. Elle sera synchronisée automatiquement dès le retour de la connexion.',
        'Mode Hors-Ligne',
      );
      return;
    }
    if (record.type_paiement === 'credit') {
      await this.router.navigateByUrl(`/credits/detail/${answer.venteID}`);
      return;
    }
    const invoice = answer.factID ?? answer.venteID;
    const wanted = await this.modal.confirm({
      title: 'Vente Réussie',
      message: 'La transaction a été enregistrée. Voulez-vous générer la facture client maintenant ?',
      confirmText: ' Facture ',
      cancelText: ' Plus Tard ',
      isDanger: false,
      icon: 'check_circle',
    });
    if (wanted && invoice != null) await this.router.navigateByUrl(`/clients/facture/${invoice}`);
  }

  async onProforma(): Promise<void> {
    if (this.busy) return;
    const built = buildProformaRecord(this.till, new Date());
    if (!built.ok) {
      this.show(built.message);
      return;
    }
    this.busy = true;
    this.spinner.show('Traitement du flux transactionnel...');
    try {
      const answer = (await firstValueFrom(this.data.add<SaleAnswer>(ApiEndpoints.VENTES, built.record))) ?? {};
      this.toastr.success('Bordereau / Pro-forma généré');
      this.cartOpen.set(false);
      this.till.resetForm();
      await this.router.navigateByUrl(`/credits/detail/${answer.venteID}`);
    } catch {
      this.toastr.error('Erreur génération pro-forma');
    } finally {
      this.busy = false;
      this.spinner.hide();
      this.cdr.markForCheck();
    }
  }

  // ---- keyboard and scanner --------------------------------------------------------------

  @HostListener('window:keydown', ['$event'])
  handleBarcodeScan(event: KeyboardEvent): void {
    switch (event.key) {
      case 'F1':
        event.preventDefault();
        this.toggleShortcutsModal();
        return;
      case 'F2': {
        event.preventDefault();
        const input = this.searchInput()?.nativeElement;
        input?.focus();
        input?.select();
        return;
      }
      case 'F3':
        event.preventDefault();
        this.toggleCart();
        return;
      case 'F4':
        event.preventDefault();
        if (this.cartOpen()) void this.onVente();
        else this.cartOpen.set(true);
        return;
      case 'F8':
        event.preventDefault();
        void this.viderPanier();
        return;
      case 'Escape':
        if (this.shortcutsOpen()) this.shortcutsOpen.set(false);
        else if (this.cartOpen()) this.cartOpen.set(false);
        else if (this.modal.current()) this.modal.close();
        return;
    }
    const code = this.scanner.press(event.key, performance.now(), isTypingTarget(document.activeElement));
    if (code === null) return;
    event.preventDefault();
    this.processScannedBarcode(code);
  }

  processScannedBarcode(code: string): void {
    const result = addScannedProduct(this.till, this.catalogue(), code);
    playTone(result.tone);
    this.show(result.message);
  }
}
