import { Route, Routes } from '@angular/router';

const prodCreate = () => import('./prod-create/prod-create.component').then((m) => m.ProdCreateComponent);
const catCreate = () => import('./cat-create/cat-create.component').then((m) => m.CatCreateComponent);
const facture = () => import('../sales/prod-facture/prod-facture.component').then((m) => m.ProdFactureComponent);

/** Screens of the product module, shown inside its frame; who may open each is in SCREEN_ACCESS. */
export const PRODUITS_CHILDREN: Routes = [
  { path: 'list', loadComponent: () => import('./prod-list/prod-list.component').then((m) => m.ProdListComponent) },
  { path: 'new', loadComponent: prodCreate },
  { path: 'new/:id', loadComponent: prodCreate },
  {
    path: 'detail/:desc',
    loadComponent: () => import('./prod-detail/prod-detail.component').then((m) => m.ProdDetailComponent),
  },
  { path: 'categories', loadComponent: catCreate },
  { path: 'categorie/:id/edit', loadComponent: catCreate },
  { path: 'categorie/:id/delete', loadComponent: catCreate },
  { path: 'facture/:idVente', loadComponent: facture },
];

export const PRODUITS_ROUTE: Route = {
  path: 'produits',
  loadComponent: () => import('./prod-index/prod-index.component').then((m) => m.ProdIndexComponent),
  children: PRODUITS_CHILDREN,
};

/**
 * The generic form under the addresses hardware and accessory shops use; it tells creation from
 * edition by the last segment alone.
 */
export const PRODUCT_FORM_ALIASES: Routes = [
  { path: 'produits/create', loadComponent: prodCreate },
  { path: 'produits/edit/:id', loadComponent: prodCreate },
];
