import { DatePipe, DecimalPipe } from '@angular/common';
import { Component, OnInit, computed, inject, signal } from '@angular/core';
import { ActivatedRoute, RouterLink } from '@angular/router';
import { firstValueFrom } from 'rxjs';
import { ApiEndpoints } from '../../core/config/api-endpoints';
import { DataService } from '../../core/data/data.service';
import { NatureLoaderService } from '../../core/nature/nature-loader.service';
import { AuthService } from '../../core/session/auth.service';
import { purchasePrice, salePrice, toAmount } from '../product-rules';
import { Produit } from '../produit.model';
import { ProduitService, isUnsyncedProductId } from '../produit.service';
import { movementRow, natureBlock } from './prod-detail.logic';

/** Article sheet: stock, prices, nature attributes and the product's movements. */
@Component({
  selector: 'app-prod-detail',
  imports: [RouterLink, DatePipe, DecimalPipe],
  templateUrl: './prod-detail.component.html',
  styleUrl: './prod-detail.component.scss',
})
export class ProdDetailComponent implements OnInit {
  private readonly route = inject(ActivatedRoute);
  private readonly data = inject(DataService);
  private readonly auth = inject(AuthService);
  protected readonly nature = inject(NatureLoaderService);
  protected readonly produits = inject(ProduitService);

  protected readonly loading = signal(true);
  protected readonly produit = signal<Produit | null>(null);
  protected readonly canViewFinancials = this.auth.canViewFinancials();
  protected readonly unitLabel = this.nature.getUnitLabel();
  protected readonly image = signal<string>('');

  /** Made offline and not replayed yet: the server has nothing to edit under its id. */
  protected readonly unsynced = computed(() => {
    const p = this.produit();
    return !!p && isUnsyncedProductId(p.id);
  });
  protected readonly quantity = computed(() => toAmount(this.produit()?.stock?.quantite));
  protected readonly barWidth = computed(() => Math.max(0, Math.min(this.quantity(), 100)));
  protected readonly stockSale = computed(() => salePrice(this.produit()));
  protected readonly stockPurchase = computed(() => purchasePrice(this.produit()));
  /** The last restocking day (the stock line's last change of any kind is not a restocking). */
  protected readonly lastRestock = computed(() => {
    const stock = this.produit()?.stock;
    const value = stock?.date_reapprovisionnement || stock?.updated_at || null;
    return value ? { value, hasTime: /\d{2}:\d{2}/.test(value) } : null;
  });
  protected readonly movements = computed(() => (this.produit()?.inventaires ?? []).map(movementRow));
  protected readonly block = computed(() => {
    const p = this.produit();
    return p ? natureBlock(this.nature.getCurrentNature()?.slug, p.config) : null;
  });

  ngOnInit(): void {
    void this.load(this.route.snapshot.paramMap.get('desc') ?? '');
  }

  private async load(id: string): Promise<void> {
    try {
      const p = await firstValueFrom(this.data.getById<Produit>(`${ApiEndpoints.PRODUITS}/editProd`, id));
      this.produit.set(p);
      this.image.set(this.nature.getProductImage(p?.image));
    } catch (err) {
      console.error('Chargement du produit impossible', err);
    } finally {
      this.loading.set(false);
    }
  }

  protected onImageError(): void {
    this.image.set(this.nature.getDefaultProductImage());
  }
}
