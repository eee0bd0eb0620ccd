import { Component } from '@angular/core';
import { RouterLink } from '@angular/router';

@Component({
  selector: 'app-error-generale',
  imports: [RouterLink],
  template: `
    <div class="vd-error-page">
      <div class="vd-error-code">404</div>
      <h1>Oups ! Page Introuvable</h1>
      <p>Il semble que la page que vous recherchez n'existe pas ou a été déplacée.</p>
      <div class="vd-error-actions">
        <a routerLink="/accueil" class="vd-btn vd-btn--primary">Retour à l'Accueil</a>
        <button type="button" class="vd-btn vd-btn--ghost" (click)="back()">Page Précédente</button>
      </div>
    </div>
  `,
})
export class ErrorGeneraleComponent {
  protected back(): void {
    globalThis.history?.back();
  }
}
