import { Component, OnInit, inject, signal } from '@angular/core';
import { Router } from '@angular/router';
import { DataService } from '../../data/data.service';
import { BoutiqueListService } from '../../nature/boutique-list.service';
import { NatureLoaderService } from '../../nature/nature-loader.service';
import { Boutique } from '../../nature/nature.model';
import { SessionKeys, removeStored } from '../../session/session-store';
import { SpinnerService } from '../../shared/spinner.service';

@Component({
  selector: 'app-boutique-selection',
  templateUrl: './boutique-selection.component.html',
})
export class BoutiqueSelectionComponent implements OnInit {
  private readonly shops = inject(BoutiqueListService);
  private readonly data = inject(DataService);
  private readonly loader = inject(NatureLoaderService);
  private readonly router = inject(Router);
  private readonly spinner = inject(SpinnerService);

  protected readonly boutiques = signal<Boutique[]>([]);
  protected readonly loaded = signal(false);

  async ngOnInit(): Promise<void> {
    this.spinner.show('Chargement des établissements...');
    try {
      this.boutiques.set(await this.shops.load());
    } finally {
      this.loaded.set(true);
      this.spinner.hide();
    }
    const list = this.boutiques();
    if (list.length === 1) this.select(list[0]);
  }

  protected select(shop: Boutique): void {
    this.loader.resetNature();
    this.data.setBoutique(String(shop.id), shop.nom);
    this.loader.applyBoutiqueTheme(shop);
    void this.router.navigateByUrl('/accueil');
  }

  protected logout(): void {
    removeStored(SessionKeys.token);
    this.data.setBoutique(null, null);
    this.loader.resetNature();
    void this.router.navigateByUrl('/login');
  }
}
