import { Component, OnInit, inject, signal } from '@angular/core';
import { FormControl, FormGroup, ReactiveFormsModule, Validators } from '@angular/forms';
import { Router } from '@angular/router';
import { ToastrService } from 'ngx-toastr';
import { firstValueFrom } from 'rxjs';
import { ApiEndpoints } from '../../core/config/api-endpoints';
import { DataService } from '../../core/data/data.service';
import { NatureLoaderService } from '../../core/nature/nature-loader.service';
import { AuthService } from '../../core/session/auth.service';
import { SpinnerService } from '../../core/shared/spinner.service';
import { purchasePrice, salePrice, toAmount } from '../product-rules';
import { Categorie, FALLBACK_CATEGORIES, Produit } from '../produit.model';
import { ProduitService } from '../produit.service';
import {
  ProductFormValues,
  WHOLESALE_ABOVE_RETAIL,
  buildCreateForm,
  buildUpdateForm,
  editIdFromUrl,
  expectedMargin,
  investedTotal,
  wholesaleAboveRetail,
} from './prod-form';

const PRICE_FIELDS = ['prix_achat', 'prix_vente', 'prix_detail', 'prix_master'] as const;

/** Generic product form: creation, or edition when the address ends with a product id. */
@Component({
  selector: 'app-prod-create',
  imports: [ReactiveFormsModule],
  templateUrl: './prod-create.component.html',
  styleUrl: './prod-create.component.scss',
})
export class ProdCreateComponent implements OnInit {
  private readonly router = inject(Router);
  private readonly data = inject(DataService);
  private readonly produits = inject(ProduitService);
  private readonly auth = inject(AuthService);
  private readonly nature = inject(NatureLoaderService);
  private readonly toastr = inject(ToastrService);
  private readonly spinner = inject(SpinnerService);

  /** Fixed when the form opens. */
  readonly editId = editIdFromUrl(this.router.url);
  protected readonly isEdit = this.editId !== null;
  /** Prices already on record are kept from users without the right; a new product sets its own. */
  protected readonly pricesLocked = this.isEdit && !this.auth.canChangePrices();
  protected readonly showCosts = !this.isEdit || this.auth.canViewMargins();
  protected readonly categories = signal<readonly Categorie[]>([]);
  protected readonly preview = signal<string | null>(null);
  protected readonly invested = signal(0);
  protected readonly margin = signal(0);
  /** Stock the form loaded, sent back so the server applies only the change typed here. */
  private loadedQuantity = 0;
  private image: File | null = null;

  readonly form = new FormGroup({
    nom: new FormControl('', { nonNullable: true, validators: [Validators.required] }),
    categorie_id: new FormControl<number | string | null>(null, [Validators.required]),
    reference: new FormControl<string | null>(''),
    description: new FormControl<string | null>(''),
    quantite: new FormControl<number | string | null>(1),
    prix_achat: new FormControl<number | string | null>(0),
    prix_vente: new FormControl<number | string | null>(0),
    prix_detail: new FormControl<number | string | null>({ value: 0, disabled: true }),
    prix_master: new FormControl<number | string | null>(0),
    date_achat: new FormControl<string | null>({ value: '', disabled: this.isEdit }),
  });

  ngOnInit(): void {
    if (this.pricesLocked) for (const f of PRICE_FIELDS) this.form.controls[f].disable();
    void this.loadCategories();
    if (this.editId !== null) void this.loadProduct(this.editId);
  }

  protected async loadCategories(): Promise<void> {
    try {
      const list = await firstValueFrom(this.data.getAll<Categorie[]>(ApiEndpoints.CATEGORIES));
      this.categories.set(Array.isArray(list) && list.length > 0 ? list : FALLBACK_CATEGORIES);
    } catch {
      this.categories.set(FALLBACK_CATEGORIES);
    }
  }

  private async loadProduct(id: number): Promise<void> {
    try {
      const p = await firstValueFrom(this.produits.editProd(id));
      const quantity = toAmount(p.stock?.quantite ?? p.quantite);
      this.loadedQuantity = quantity;
      this.form.patchValue({
        nom: p.nom ?? '',
        reference: p.reference ?? '',
        categorie_id: p.categorie?.id ?? p.categorie_id ?? null,
        quantite: quantity,
        prix_vente: salePrice(p),
        prix_achat: purchasePrice(p),
        prix_detail: toAmount(p.prix_detail),
        prix_master: toAmount(p.prix_master),
        description: p.description ?? '',
      });
      this.preview.set(this.nature.getProductImage(p.image));
      this.refreshFigures();
    } catch (err) {
      console.error('Chargement du produit impossible', err);
    }
  }

  protected controlInvalid(name: 'nom' | 'categorie_id'): boolean {
    const c = this.form.controls[name];
    return c.touched && c.invalid;
  }

  /** Quantity or purchase price typed. */
  protected refreshFigures(): void {
    const v = this.form.getRawValue();
    this.invested.set(investedTotal(v.quantite, v.prix_achat));
    this.margin.set(expectedMargin(v.quantite, v.prix_vente, v.prix_achat));
  }

  /** The retail price follows the standard sale price. */
  protected onSalePriceChange(): void {
    this.form.controls.prix_detail.setValue(this.form.controls.prix_vente.value);
    this.refreshFigures();
    this.checkWholesale();
  }

  protected checkWholesale(): void {
    const v = this.form.getRawValue();
    if (wholesaleAboveRetail(v.prix_detail, v.prix_master)) this.toastr.warning(WHOLESALE_ABOVE_RETAIL, 'Attention');
  }

  protected onFile(event: Event): void {
    const file = (event.target as HTMLInputElement).files?.[0] ?? null;
    this.image = file;
    if (!file || !file.type.startsWith('image/')) return;
    const reader = new FileReader();
    reader.onload = () => this.preview.set(String(reader.result));
    reader.readAsDataURL(file);
  }

  protected onImageError(): void {
    this.preview.set(this.nature.getDefaultProductImage());
  }

  protected reset(): void {
    this.form.reset({ nom: '', categorie_id: null, reference: '', description: '', quantite: 1, prix_achat: 0, prix_vente: 0, prix_detail: 0, prix_master: 0, date_achat: '' });
    this.image = null;
    this.preview.set(null);
    this.refreshFigures();
  }

  async submit(): Promise<void> {
    if (this.form.invalid) {
      this.form.markAllAsTouched();
      this.toastr.error("Le formulaire n'est pas valide!", 'Erreur');
      return;
    }
    // Disabled price fields still travel with their loaded values.
    const values = this.form.getRawValue() as ProductFormValues;
    this.spinner.show();
    try {
      if (this.editId === null) {
        await firstValueFrom(this.produits.createProduit(ApiEndpoints.PRODUITS, buildCreateForm(values, this.image)));
        this.toastr.success('Produit créé avec succès!', 'Succès', { timeOut: 10000 });
      } else {
        await firstValueFrom(this.produits.updateProd(this.editId, buildUpdateForm(values, this.image, this.loadedQuantity)));
        this.toastr.success('Produit ' + values.nom + ' modifié avec succès!', 'Succès', { timeOut: 20000 });
      }
      await this.router.navigateByUrl('/produits/list');
    } catch {
      if (this.editId === null) this.toastr.error('Erreur lors de la création du produit!', 'Erreur');
      else this.toastr.error('Erreur lors de la modification du produit: ' + values.nom + ' ', 'Erreur');
    } finally {
      this.spinner.hide();
    }
  }
}
