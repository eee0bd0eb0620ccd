import { Component, OnDestroy, OnInit, inject } from '@angular/core';
import { RouterLink, RouterLinkActive, RouterOutlet } from '@angular/router';
import { AuthService } from '../../core/session/auth.service';
import { SpinnerService } from '../../core/shared/spinner.service';

/** Frame of the product module: its tab bar (managers only) above the child screen. */
@Component({
  selector: 'app-prod-index',
  imports: [RouterOutlet, RouterLink, RouterLinkActive],
  styleUrl: './prod-index.component.scss',
  template: `
    @if (showTabs) {
      <nav class="vd-tabs" data-testid="prod-tabs">
        <a routerLink="list" routerLinkActive="is-active">Catalogue</a>
        <a routerLink="new" routerLinkActive="is-active" [routerLinkActiveOptions]="{ exact: true }">Ajouter</a>
        <a routerLink="categories" routerLinkActive="is-active">Catégories</a>
        <a routerLink="reappro" routerLinkActive="is-active">Réappro</a>
      </nav>
    }
    <router-outlet />
  `,
})
export class ProdIndexComponent implements OnInit, OnDestroy {
  private readonly spinner = inject(SpinnerService);
  private timer: ReturnType<typeof setTimeout> | null = null;
  /** Exactly these two roles: `admin1` manages through the menu instead. */
  protected readonly showTabs = ['admin', 'gestionnaire'].includes((inject(AuthService).getRole() ?? '').toLowerCase());

  ngOnInit(): void {
    this.spinner.show('Accès au module produit...');
    this.timer = setTimeout(() => this.spinner.hide(), 1000);
  }

  ngOnDestroy(): void {
    if (this.timer) {
      clearTimeout(this.timer);
      this.spinner.hide();
    }
  }
}
