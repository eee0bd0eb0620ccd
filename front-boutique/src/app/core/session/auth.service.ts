import { HttpClient } from '@angular/common/http';
import { Injectable, inject, signal } from '@angular/core';
import { Router } from '@angular/router';
import { ToastrService } from 'ngx-toastr';
import { Observable, firstValueFrom, timeout } from 'rxjs';
import { ApiEndpoints } from '../config/api-endpoints';
import { ApiError, bodyText } from '../http/api-error';
import { SpinnerService } from '../shared/spinner.service';
import { PermissionName, Permissions, SessionKeys, readStored, removeStored, writeStored } from './session-store';

export interface LoginAnswer {
  access_token: string;
  user: { id: number | string; role: string; permissions?: unknown; name?: string; email?: string };
  permissions?: unknown;
  boutique_id?: number | string | null;
}

export interface UserStatus {
  is_active: boolean;
  boutique_active: boolean;
  permissions?: unknown;
}

const LOGIN_TIMEOUT_MS = 10_000;

export function isPermissionObject(p: unknown): p is Permissions {
  return typeof p === 'object' && p !== null && !Array.isArray(p);
}

export function roleLabel(role: string | null | undefined): string {
  switch ((role ?? '').toLowerCase()) {
    case 'admin':
    case 'admin1':
      return 'Administrateur';
    case 'gestionnaire':
      return 'Gestionnaire';
    case 'vendeur':
      return 'Vendeur';
    case 'comptable':
      return 'Comptable';
    default:
      return 'Utilisateur';
  }
}

@Injectable({ providedIn: 'root' })
export class AuthService {
  private readonly http = inject(HttpClient);
  private readonly router = inject(Router);
  private readonly toastr = inject(ToastrService);
  private readonly spinner = inject(SpinnerService);

  /** Error body of the last failed login, for the login screen's notice. */
  readonly lastLoginError = signal<unknown>(null);

  async login(credentials: { email: string; password: string }): Promise<void> {
    this.lastLoginError.set(null);
    try {
      const answer = await firstValueFrom(
        this.http.post<LoginAnswer>(ApiEndpoints.LOGIN, credentials).pipe(timeout(LOGIN_TIMEOUT_MS)),
      );
      this.toastr.success('Connexion réussie.', 'Bienvenue', {
        timeOut: 2000,
        progressBar: true,
        progressAnimation: 'increasing',
        positionClass: 'toast-top-center',
      });
      this.storeSession(answer);
      const target = answer.user?.role === 'admin' ? '/admin/select-boutique' : '/';
      await this.router.navigateByUrl(target);
    } catch (err) {
      const body = err instanceof ApiError ? err.body : null;
      this.lastLoginError.set(body ?? {});
      const text = bodyText(body, ['message', 'error']) ?? 'Information Invalide : Veuillez réessayer !';
      this.toastr.error(text, 'Erreur', {
        timeOut: 3000,
        progressBar: true,
        progressAnimation: 'increasing',
        positionClass: 'toast-top-center',
      });
    } finally {
      this.spinner.hide();
    }
  }

  storeSession(answer: LoginAnswer): void {
    writeStored(SessionKeys.token, answer.access_token);
    writeStored(SessionKeys.userId, String(answer.user?.id ?? ''));
    writeStored(SessionKeys.role, String(answer.user?.role ?? ''));
    const perms = answer.permissions ?? answer.user?.permissions ?? {};
    this.setPermissions(perms);
    const shop = answer.boutique_id;
    writeStored(SessionKeys.boutiqueId, shop == null ? '' : String(shop));
  }

  /** Ends the session locally; the server's token expires on its own. */
  logout(): void {
    removeStored(SessionKeys.token);
    void this.router.navigateByUrl('/login');
  }

  getToken(): string | null {
    return readStored(SessionKeys.token);
  }

  isActiveCompte(): boolean {
    return !!this.getToken();
  }

  getRole(): string | null {
    return readStored(SessionKeys.role);
  }

  private lowerRole(): string {
    return (this.getRole() ?? '').toLowerCase();
  }

  hasRole(roles: readonly string[] | null | undefined): boolean {
    const role = this.getRole();
    if (!role) return false;
    const lower = role.toLowerCase();
    if (lower === 'admin' || lower === 'admin1') return true;
    return (roles ?? []).some((r) => r.toLowerCase() === lower);
  }

  isGestionnaire(): boolean {
    return this.hasRole(['gestionnaire', 'admin']);
  }

  getPermissions(): Permissions {
    const raw = readStored(SessionKeys.permissions);
    if (!raw) return {};
    try {
      const parsed: unknown = JSON.parse(raw);
      return isPermissionObject(parsed) ? parsed : {};
    } catch {
      return {};
    }
  }

  setPermissions(p: unknown): void {
    writeStored(SessionKeys.permissions, isPermissionObject(p) ? JSON.stringify(p) : '{}');
  }

  hasPermission(name: PermissionName | string): boolean {
    const role = this.lowerRole();
    if (role === 'admin' || role === 'super_admin') return true;
    const perms = this.getPermissions();
    if (Object.prototype.hasOwnProperty.call(perms, name)) return !!perms[name];
    return name === 'can_view_ca' && role === 'comptable';
  }

  canReappro(): boolean { return this.hasPermission('can_reappro'); }
  canChangePrices(): boolean { return this.hasPermission('can_change_prices'); }
  canViewCA(): boolean { return this.hasPermission('can_view_ca'); }
  canViewMargins(): boolean { return this.hasPermission('can_view_margins'); }
  canViewFinancials(): boolean { return this.canViewCA() || this.canViewMargins(); }

  getUserId(): string | null { return readStored(SessionKeys.userId); }
  getBoutiqueId(): string | null { return readStored(SessionKeys.boutiqueId); }

  checkUserActiveStatus(): Observable<UserStatus> {
    return this.http.get<UserStatus>(ApiEndpoints.CHECK_USER_STATUS);
  }
}
