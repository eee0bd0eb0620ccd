import { Routes } from '@angular/router';

const till = () => import('./vente-create/vente-create.component').then((m) => m.VenteCreateComponent);

/** The till under each of its addresses, and the invoice opened after a cash sale. */
export const SALES_ROUTES: Routes = [
  { path: 'ventes/new', loadComponent: till },
  { path: 'ventes/new/:id', loadComponent: till },
  { path: 'vente/create', loadComponent: till },
  { path: 'vente/new', loadComponent: till },
  {
    path: 'clients/facture/:idVente',
    loadComponent: () => import('./prod-facture/prod-facture.component').then((m) => m.ProdFactureComponent),
  },
];
