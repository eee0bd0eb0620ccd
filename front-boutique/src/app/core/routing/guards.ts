import { inject } from '@angular/core';
import { ActivatedRouteSnapshot, CanActivateChildFn, CanActivateFn, CanMatchFn, Router, RouterStateSnapshot } from '@angular/router';
import { ToastrService } from 'ngx-toastr';
import { Observable, catchError, map, of } from 'rxjs';
import { errorStatus } from '../http/api-error';
import { NatureLoaderService } from '../nature/nature-loader.service';
import { NetworkService } from '../offline/network.service';
import { AuthService } from '../session/auth.service';
import { SessionKeys, readStored, usableShopId } from '../session/session-store';
import { screenVerdict } from './screen-access';

export const GuardTexts = {
  noSession: 'Accès refusé : Session expirée ou compte invalide.',
  role: 'Accès refusé : Rôle insuffisant.',
  notSignedIn: 'Accès refusé : Veuillez vous connecter.',
  permission: "Accès refusé : Vous n'avez pas l'autorisation pour cette fonctionnalité.",
  routeRoles: "Accès refusé : Vous n'avez pas les permissions nécessaires.",
  disabled: "Votre compte a été désactivé. Veuillez contacter l'administrateur.",
  blocked: "Votre boutique a été bloquée. Veuillez contacter l'administrateur.",
} as const;

export const SELECT_BOUTIQUE = '/admin/select-boutique';

function guardToast(toastr: ToastrService, text: string, title = 'Erreur', timeOut = 3000): void {
  toastr.error(text, title, { timeOut, progressBar: true, progressAnimation: 'increasing', positionClass: 'toast-top-center' });
}

function routeRoles(route: ActivatedRouteSnapshot): readonly string[] | null {
  const roles = route.data?.['roles'] as readonly string[] | undefined;
  return roles && roles.length ? roles : null;
}

export const authGuard: CanActivateFn = (route, state) => {
  const auth = inject(AuthService);
  const router = inject(Router);
  const toastr = inject(ToastrService);
  if (!auth.isActiveCompte()) {
    guardToast(toastr, GuardTexts.noSession);
    return router.parseUrl('/login');
  }
  const roles = routeRoles(route);
  if (roles && !auth.hasRole(roles)) {
    guardToast(toastr, GuardTexts.role);
    return false;
  }
  const role = (auth.getRole() ?? '').toLowerCase();
  const shop = readStored(SessionKeys.boutiqueId);
  const noShop = shop === null || shop.trim() === '' || shop === 'null';
  if ((role === 'admin' || role === 'admin1') && noShop && !state.url.includes(SELECT_BOUTIQUE)) {
    return router.parseUrl(SELECT_BOUTIQUE);
  }
  return true;
};

export const permissionGuard: CanActivateFn = (route) => {
  const auth = inject(AuthService);
  const router = inject(Router);
  const toastr = inject(ToastrService);
  const network = inject(NetworkService);
  if (!auth.getToken()) {
    guardToast(toastr, GuardTexts.notSignedIn);
    return router.parseUrl('/login');
  }
  const permission = route.data?.['permission'] as string | undefined;
  if (permission && !auth.hasPermission(permission)) {
    guardToast(toastr, GuardTexts.permission);
    return router.parseUrl('/accueil');
  }
  const roles = routeRoles(route);
  if (roles && !auth.hasRole(roles)) {
    guardToast(toastr, GuardTexts.routeRoles);
    return router.parseUrl('/accueil');
  }
  if (!network.isOnline) return true;
  return auth.checkUserActiveStatus().pipe(
    map((status) => {
      if (status && status.permissions !== undefined) auth.setPermissions(status.permissions);
      if (status?.is_active === false) {
        guardToast(toastr, GuardTexts.disabled, 'Compte Désactivé', 5000);
        auth.logout();
        return false;
      }
      if (status?.boutique_active === false) {
        guardToast(toastr, GuardTexts.blocked, 'Boutique Bloquée', 5000);
        auth.logout();
        return false;
      }
      return true;
    }),
    // The server enforces the account and shop state on every request; this check only informs early.
    catchError(() => of(true)),
  );
};

export const natureGuard: CanActivateFn = () => {
  const auth = inject(AuthService);
  const router = inject(Router);
  const loader = inject(NatureLoaderService);
  if (!auth.isActiveCompte()) return router.parseUrl('/login');
  const shop = usableShopId(readStored(SessionKeys.boutiqueId));
  if (shop === null) return router.parseUrl(SELECT_BOUTIQUE);
  if (loader.getCurrentNature()) return true;
  return loader.loadNature(shop).pipe(
    map((nature) => (nature ? true : router.parseUrl(SELECT_BOUTIQUE))),
    catchError((err: unknown) => of(router.parseUrl(errorStatus(err) === 401 ? '/login' : SELECT_BOUTIQUE))),
  );
};

/** Role and permission of the screen being opened, on every move inside the shop. */
export const screenCheckGuard: CanActivateChildFn = (child: ActivatedRouteSnapshot, state: RouterStateSnapshot) => {
  if (child.children.length > 0) return true; // judged once, at the screen itself
  const auth = inject(AuthService);
  const router = inject(Router);
  const toastr = inject(ToastrService);
  const verdict = screenVerdict(state.url, auth);
  if (verdict === 'permission') {
    guardToast(toastr, GuardTexts.permission);
    return router.parseUrl('/accueil');
  }
  if (verdict === 'role') {
    guardToast(toastr, GuardTexts.role);
    return false;
  }
  return true;
};

/** Admits an unprefixed address into a nature's route set only for a shop of that nature. */
export function natureMatch(slug: string): CanMatchFn {
  return (): Observable<boolean> => inject(NatureLoaderService).isNatureObservable(slug);
}
