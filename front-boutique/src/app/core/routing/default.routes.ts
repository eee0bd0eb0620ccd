import { Routes } from '@angular/router';
import { PRODUITS_ROUTE } from '../../catalogue/catalogue.routes';
import { SALES_ROUTES } from '../../sales/sales.routes';

const redirect = (path: string, redirectTo: string) => ({ path, redirectTo, pathMatch: 'full' as const });

/**
 * The default nature's route set and the fallback of every other set. Each
 * screen takes its place here with the data of SCREEN_ACCESS for its address.
 */
export const DEFAULT_ROUTES: Routes = [
  // The dashboard address shows the bare layout until the dashboard screen is added.
  { path: 'accueil', pathMatch: 'full', children: [] },
  PRODUITS_ROUTE,
  ...SALES_ROUTES,
  redirect('ventes', 'ventes/historique'),
  redirect('vente', 'ventes/historique'),
  redirect('vente/historique', 'ventes/historique'),
  redirect('historique-ventes', 'ventes/historique'),
  redirect('vente/proformas', 'ventes/proformas'),
  redirect('proformas', 'ventes/proformas'),
  redirect('proforma', 'ventes/proformas'),
  redirect('vente/bordereaux', 'ventes/bordereaux'),
  redirect('bordereaux', 'ventes/bordereaux'),
  redirect('credits', 'credits/list'),
  redirect('expenses', 'expenses/dashboard'),
  redirect('caisse', 'caisse/cloture'),
];
