import { Injectable, OnDestroy, inject } from '@angular/core';
import { ActiveToast, ToastrService } from 'ngx-toastr';
import { BehaviorSubject, Observable, distinctUntilChanged } from 'rxjs';

export const NetworkTexts = {
  online: 'Connexion Internet rétablie. Vos données se synchronisent.',
  offline: 'Mode Hors-Ligne activé. La caisse reste opérationnelle et synchronisera dès le retour du réseau.',
} as const;

/** Browser online state, announced to the user on every change. */
@Injectable({ providedIn: 'root' })
export class NetworkService implements OnDestroy {
  private readonly toastr = inject(ToastrService);
  private readonly state = new BehaviorSubject<boolean>(browserOnline());
  private offlineToast: ActiveToast<unknown> | null = null;
  private readonly onOnline = () => this.update(true);
  private readonly onOffline = () => this.update(false);

  readonly isOnline$: Observable<boolean> = this.state.pipe(distinctUntilChanged());

  constructor() {
    globalThis.addEventListener?.('online', this.onOnline);
    globalThis.addEventListener?.('offline', this.onOffline);
    this.announce(this.state.value);
  }

  get isOnline(): boolean {
    return this.state.value;
  }

  checkInitialStatus(): void {
    if (!browserOnline()) this.showOfflineWarning();
  }

  private update(online: boolean): void {
    this.announce(online);
    this.state.next(online);
  }

  private announce(online: boolean): void {
    if (online) {
      if (this.offlineToast) this.toastr.clear(this.offlineToast.toastId);
      this.offlineToast = null;
      this.toastr.success(NetworkTexts.online, 'En Ligne', { timeOut: 4000, progressBar: true });
    } else {
      this.showOfflineWarning();
    }
  }

  private showOfflineWarning(): void {
    if (this.offlineToast) this.toastr.clear(this.offlineToast.toastId);
    this.offlineToast = this.toastr.warning(NetworkTexts.offline, 'Hors-Ligne', {
      timeOut: 6000,
      closeButton: true,
      progressBar: true,
    });
  }

  ngOnDestroy(): void {
    globalThis.removeEventListener?.('online', this.onOnline);
    globalThis.removeEventListener?.('offline', this.onOffline);
  }
}

export function browserOnline(): boolean {
  return globalThis.navigator?.onLine ?? true;
}
