import { DecimalPipe } from '@angular/common';
import { Component, HostListener, OnInit, computed, inject, signal } from '@angular/core';
import { RouterLink } from '@angular/router';
import { ToastrService } from 'ngx-toastr';
import { firstValueFrom } from 'rxjs';
import { ApiEndpoints } from '../../core/config/api-endpoints';
import { DataService } from '../../core/data/data.service';
import { saveFile } from '../../core/data/export.service';
import { ApiError } from '../../core/http/api-error';
import { NatureLoaderService } from '../../core/nature/nature-loader.service';
import { AuthService } from '../../core/session/auth.service';
import { ModalComponent } from '../../core/shared/modal/modal.component';
import { stockQuantity, toAmount } from '../product-rules';
import { Categorie, Produit } from '../produit.model';
import { ProduitService, isUnsyncedProductId } from '../produit.service';
import {
  CSV_TYPE,
  ExportKind,
  IMPORT_HEADER,
  ImportCheck,
  TEMPLATE_FILE_NAME,
  categoryName,
  checkImportCsv,
  exportFileName,
  exportedProducts,
  fileSizeKo,
  filterProducts,
  importFailureText,
  importSuccessText,
  importTemplateCsv,
  isCsvFile,
  listPrice,
  pageAfter,
  pageCount,
  pageSlice,
  quantityBadge,
  referenceText,
  restoreQuantityWarning,
  rowNumber,
  stockExportCsv,
} from './prod-list.logic';

/** One line of GET /topvente. */
export interface TopVente {
  produit?: { id: number; nom?: string | null; image?: string | null; description?: string | null } | null;
  total_quantite?: number | string | null;
  prix_unitaire?: number | string | null;
}

type View = 'catalogue' | 'trash';

const MANAGER_ROLES = ['admin', 'admin1', 'gestionnaire'];
const FALLBACK_IMPORT_CATEGORIES: Categorie[] = [{ id: 1, nom: 'Général' }];

/**
 * The shop's catalogue: browsing with stock status, the trash and its restoring, bulk import
 * from a CSV file, the stock export and the best sellers. Loading failures are only logged (the
 * HTTP layer has told the user) and leave what is shown; writes toast their own outcome.
 *
 * Each dialog is its own flag, so a stock dialog can join them without touching the others.
 */
@Component({
  selector: 'app-prod-list',
  imports: [RouterLink, DecimalPipe, ModalComponent],
  templateUrl: './prod-list.component.html',
  styleUrl: './prod-list.component.scss',
})
export class ProdListComponent implements OnInit {
  private readonly data = inject(DataService);
  private readonly toastr = inject(ToastrService);
  protected readonly nature = inject(NatureLoaderService);
  protected readonly produitService = inject(ProduitService);

  protected readonly isManager = MANAGER_ROLES.includes((inject(AuthService).getRole() ?? '').toLowerCase());
  protected readonly unitLabel = this.nature.getUnitLabel();

  protected readonly view = signal<View>('catalogue');
  protected readonly produits = signal<Produit[]>([]);
  protected readonly trashed = signal<Produit[]>([]);
  protected readonly query = signal('');
  protected readonly page = signal(1);

  protected readonly filtered = computed(() =>
    filterProducts(this.view() === 'trash' ? this.trashed() : this.produits(), this.query()),
  );
  protected readonly totalPages = computed(() => pageCount(this.filtered().length));
  protected readonly pageNumbers = computed(() => Array.from({ length: this.totalPages() }, (_, i) => i + 1));
  protected readonly rows = computed(() =>
    pageSlice(this.filtered(), this.page()).map((p, i) => ({
      p,
      n: rowNumber(this.page(), i),
      image: this.nature.getProductImage(p.image),
      badge: quantityBadge(stockQuantity(p), this.unitLabel),
      price: listPrice(p),
      unsynced: isUnsyncedProductId(p.id),
    })),
  );

  protected readonly topVentes = signal<TopVente[]>([]);
  protected readonly topCards = computed(() =>
    this.topVentes()
      .slice(0, 4)
      .map((t) => ({
        t,
        image: this.nature.getProductImage(t.produit?.image),
        revenue: toAmount(t.prix_unitaire) * toAmount(t.total_quantite),
      })),
  );

  protected readonly exportMenuOpen = signal(false);
  protected readonly deleteTarget = signal<Produit | null>(null);

  protected readonly restoreTarget = signal<Produit | null>(null);
  protected readonly restoreAvailable = signal(0);
  protected readonly restoreQty = signal(0);

  protected readonly categories = signal<Categorie[]>([]);
  protected readonly importOpen = signal(false);
  protected readonly importCategory = signal('');
  protected readonly importFile = signal<File | null>(null);
  protected readonly importCheck = signal<ImportCheck | null>(null);
  protected readonly importing = signal(false);
  protected readonly dragging = signal(false);
  protected readonly canImport = computed(
    () => this.importCategory() !== '' && !!this.importFile() && !!this.importCheck()?.valid,
  );

  protected readonly importHeader = IMPORT_HEADER;
  protected readonly categoryName = categoryName;
  protected readonly referenceText = referenceText;
  protected readonly fileSizeKo = fileSizeKo;

  ngOnInit(): void {
    void this.loadCatalogue();
    void this.loadTopVentes();
    void this.loadCategories();
  }

  // ---- loading ------------------------------------------------------------------------------

  private async loadList(url: string, into: typeof this.produits): Promise<void> {
    try {
      const list = await firstValueFrom(this.data.getAll<Produit[]>(url));
      if (Array.isArray(list)) into.set(list);
    } catch (err) {
      console.error('Chargement des produits impossible', err);
    }
    this.page.set(1);
  }

  protected loadCatalogue(): Promise<void> {
    return this.loadList(ApiEndpoints.PRODUITS, this.produits);
  }

  protected loadTrash(): Promise<void> {
    return this.loadList(ApiEndpoints.PRODUITS_TRASHED, this.trashed);
  }

  private async loadTopVentes(): Promise<void> {
    try {
      const list = await firstValueFrom(this.data.getAll<TopVente[]>(ApiEndpoints.TOPVENTE));
      if (Array.isArray(list)) this.topVentes.set(list);
    } catch (err) {
      console.error('Chargement des meilleures ventes impossible', err);
    }
  }

  private async loadCategories(): Promise<void> {
    let list: Categorie[] = [];
    try {
      const answer = await firstValueFrom(this.data.getAll<Categorie[]>(ApiEndpoints.CATEGORIES));
      if (Array.isArray(answer)) list = answer;
    } catch (err) {
      console.error('Chargement des catégories impossible', err);
    }
    this.categories.set(list.length ? list : FALLBACK_IMPORT_CATEGORIES);
  }

  // ---- list ---------------------------------------------------------------------------------

  protected onSearch(value: string): void {
    this.query.set(value);
    this.page.set(1);
  }

  protected goTo(target: number): void {
    this.page.set(pageAfter(this.page(), target, this.totalPages()));
  }

  protected toggleTrash(): void {
    this.query.set('');
    const next: View = this.view() === 'trash' ? 'catalogue' : 'trash';
    this.view.set(next);
    void (next === 'trash' ? this.loadTrash() : this.loadCatalogue());
  }

  protected onImageError(event: Event): void {
    const img = event.target as HTMLImageElement;
    const fallback = this.nature.getDefaultProductImage();
    if (!img.src.endsWith(fallback)) img.src = fallback;
  }

  // ---- trash --------------------------------------------------------------------------------

  protected async confirmDelete(): Promise<void> {
    const target = this.deleteTarget();
    this.deleteTarget.set(null);
    if (!target) return;
    try {
      await firstValueFrom(this.data.delete(ApiEndpoints.PRODUITS, target.id));
      this.toastr.success('Produit déplacé vers la corbeille', 'Succès');
      await this.loadCatalogue();
    } catch (err) {
      console.error('Mise en corbeille impossible', err);
      this.toastr.error('Erreur lors de la suppression', 'Erreur');
    }
  }

  protected openRestore(p: Produit): void {
    const available = stockQuantity(p);
    this.restoreAvailable.set(available);
    this.restoreQty.set(available);
    this.restoreTarget.set(p);
  }

  /** Warns while typing but lets the server have the last word on the quantity. */
  protected onRestoreQty(value: string): void {
    const typed = toAmount(value);
    this.restoreQty.set(typed);
    const warning = restoreQuantityWarning(typed, this.restoreAvailable());
    if (warning) this.toastr.warning(warning, 'Données manquantes');
  }

  protected async confirmRestore(): Promise<void> {
    const target = this.restoreTarget();
    this.restoreTarget.set(null);
    if (!target) return;
    try {
      await firstValueFrom(this.data.add(ApiEndpoints.PRODUITS_RESTORE_ONE(target.id), { quantite: this.restoreQty() }));
      this.toastr.success('Produit restauré avec succès', 'Succès');
      await this.loadTrash();
    } catch (err) {
      console.error('Restauration impossible', err);
      this.toastr.error('Erreur lors de la restauration', 'Erreur');
    }
  }

  // ---- CSV import ---------------------------------------------------------------------------

  private resetImport(): void {
    this.importFile.set(null);
    this.importCheck.set(null);
    this.importCategory.set('');
    this.dragging.set(false);
  }

  protected openImport(): void {
    this.resetImport();
    this.importOpen.set(true);
  }

  protected closeImport(): void {
    this.resetImport();
    this.importOpen.set(false);
  }

  protected downloadTemplate(): void {
    saveFile(new Blob([importTemplateCsv()], { type: CSV_TYPE }), TEMPLATE_FILE_NAME);
    this.toastr.success("Modèle CSV téléchargé. Remplissez-le sans modifier la ligne d'en-tête.", 'Modèle CSV');
  }

  protected onFilePicked(event: Event): void {
    const input = event.target as HTMLInputElement;
    const file = input.files?.[0];
    input.value = '';
    if (file) void this.chooseFile(file);
  }

  protected onDrop(event: DragEvent): void {
    event.preventDefault();
    this.dragging.set(false);
    const file = event.dataTransfer?.files?.[0];
    if (file) void this.chooseFile(file);
  }

  protected async chooseFile(file: File): Promise<void> {
    if (!isCsvFile(file)) {
      this.toastr.warning('Veuillez sélectionner un fichier au format .csv', 'Format non supporté');
      return;
    }
    const check = checkImportCsv(await file.text());
    this.importFile.set(file);
    this.importCheck.set(check);
  }

  protected removeFile(): void {
    this.importFile.set(null);
    this.importCheck.set(null);
  }

  protected async submitImport(): Promise<void> {
    const file = this.importFile();
    const categorie = this.importCategory();
    if (!file || categorie === '') {
      this.toastr.warning('Veuillez sélectionner une catégorie et un fichier CSV valide', 'Données manquantes');
      return;
    }
    if (!this.importCheck()?.valid) {
      this.toastr.error(
        'Le format du fichier CSV n\'est pas conforme. Veuillez télécharger le modèle ci-dessus.',
        'Format incorrect',
      );
      return;
    }
    const form = new FormData();
    form.append('file', file);
    form.append('categorie_id', categorie);
    this.importing.set(true);
    try {
      const answer = await firstValueFrom(this.data.add(ApiEndpoints.PRODUITS_IMPORT_CSV, form));
      this.toastr.success(importSuccessText(answer), 'Succès');
      this.closeImport();
      await this.loadCatalogue();
    } catch (err) {
      this.toastr.error(importFailureText(err instanceof ApiError ? err.body : null), "Erreur d'importation");
    } finally {
      this.importing.set(false);
    }
  }

  // ---- stock export -------------------------------------------------------------------------

  protected toggleExportMenu(event: Event): void {
    event.stopPropagation();
    this.exportMenuOpen.update((open) => !open);
  }

  @HostListener('document:click')
  protected closeExportMenu(): void {
    this.exportMenuOpen.set(false);
  }

  protected exportStock(kind: ExportKind): void {
    this.exportMenuOpen.set(false);
    const all = this.produits();
    if (all.length === 0) {
      this.toastr.warning("Aucun produit disponible pour l'exportation.", 'Export Stock');
      return;
    }
    const kept = exportedProducts(all, kind);
    if (kept.length === 0) {
      this.toastr.info('Aucun produit actuellement en stock (quantité > 0) à exporter.', 'Stock Vide');
      return;
    }
    saveFile(new Blob([stockExportCsv(kept, this.unitLabel)], { type: CSV_TYPE }), exportFileName(kind, new Date()));
    this.toastr.success(`${kept.length} produit(s) exporté(s) avec succès !`, 'Export Stock Réussi');
  }
}

