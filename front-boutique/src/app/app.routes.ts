import { Routes } from '@angular/router';
import { authGuard, natureGuard, natureMatch, permissionGuard, screenCheckGuard } from './core/routing/guards';
import { LoginComponent } from './core/screens/login/login.component';
import { ErrorGeneraleComponent } from './core/screens/error/error-generale.component';
import { AccueilComponent } from './core/layout/accueil.component';

const NATURE_SETS = {
  vetement: () => import('./catalogue/natures/vetement/vetement.routes').then((m) => m.VETEMENT_ROUTES),
  carburant: () => import('./catalogue/natures/carburant/carburant.routes').then((m) => m.CARBURANT_ROUTES),
  alimentation: () => import('./catalogue/natures/alimentation/alimentation.routes').then((m) => m.ALIMENTATION_ROUTES),
  quincaillerie: () =>
    import('./catalogue/natures/quincaillerie/quincaillerie.routes').then((m) => m.QUINCAILLERIE_ROUTES),
  telephonie: () => import('./catalogue/natures/telephonie/telephonie.routes').then((m) => m.TELEPHONIE_ROUTES),
  librairie: () => import('./catalogue/natures/librairie/librairie.routes').then((m) => m.LIBRAIRIE_ROUTES),
  accessoire: () => import('./catalogue/natures/accessoire/accessoire.routes').then((m) => m.ACCESSOIRE_ROUTES),
};

const natureEntries = Object.entries(NATURE_SETS);

export const routes: Routes = [
  { path: 'login', component: LoginComponent },
  { path: 'error', component: ErrorGeneraleComponent },
  {
    path: 'admin/natures',
    loadComponent: () =>
      import('./core/screens/nature-management/nature-management.component').then((m) => m.NatureManagementComponent),
    canActivate: [authGuard, permissionGuard],
    data: { roles: ['admin'] },
  },
  {
    path: 'admin/select-boutique',
    loadComponent: () =>
      import('./core/screens/boutique-selection/boutique-selection.component').then((m) => m.BoutiqueSelectionComponent),
    canActivate: [authGuard],
    data: { roles: ['admin', 'admin1'] },
  },
  {
    path: '',
    canActivate: [authGuard, permissionGuard, natureGuard],
    children: [
      {
        path: '',
        component: AccueilComponent,
        canActivateChild: [screenCheckGuard],
        children: [
          ...natureEntries.map(([slug, load]) => ({ path: slug, loadChildren: load })),
          ...natureEntries.map(([slug, load]) => ({ path: '', canMatch: [natureMatch(slug)], loadChildren: load })),
          { path: '', loadChildren: () => import('./core/routing/default.routes').then((m) => m.DEFAULT_ROUTES) },
        ],
      },
    ],
  },
  { path: '**', redirectTo: 'error' },
];
