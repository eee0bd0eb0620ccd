import { Injectable, signal } from '@angular/core';

export type StatusType = 'info' | 'success' | 'danger' | 'warning';

export interface ConfirmOptions {
  title?: string;
  subtitle?: string;
  message?: string;
  entityName?: string;
  confirmText?: string;
  cancelText?: string;
  isDanger?: boolean;
  isWarning?: boolean;
  icon?: string;
}

export interface AlertOptions {
  title?: string;
  message?: string;
  type?: StatusType;
  metadata?: string;
  buttonText?: string;
  icon?: string;
}

export interface ModalRequest {
  id: string;
  variant: 'confirm' | 'status';
  title?: string;
  subtitle?: string;
  message?: string;
  entityName?: string;
  confirmText: string;
  cancelText: string;
  isDanger: boolean;
  isWarning: boolean;
  type: StatusType;
  metadata?: string;
  buttonText: string;
  icon?: string;
  settle: (confirmed: boolean) => void;
}

/**
 * Shared confirm and alert dialogs. One dialog shows at a time; a request that
 * is replaced or dropped settles as dismissed, so no caller waits forever.
 */
@Injectable({ providedIn: 'root' })
export class ModalService {
  readonly current = signal<ModalRequest | null>(null);

  confirm(options: ConfirmOptions = {}): Promise<boolean> {
    return new Promise<boolean>((resolve) => {
      const isDanger = options.isDanger ?? true;
      this.show({
        id: 'confirm_' + Date.now(),
        variant: 'confirm',
        title: options.title,
        subtitle: options.subtitle,
        message: options.message,
        entityName: options.entityName,
        confirmText: options.confirmText ?? (isDanger ? 'Supprimer définitivement' : 'Confirmer'),
        cancelText: options.cancelText ?? 'Annuler',
        isDanger,
        isWarning: options.isWarning ?? false,
        type: 'warning',
        buttonText: 'Compris',
        icon: options.icon,
        settle: resolve,
      });
    });
  }

  alert(options: AlertOptions = {}): Promise<void> {
    return new Promise<void>((resolve) => {
      this.show({
        id: 'alert_' + Date.now(),
        variant: 'status',
        title: options.title,
        message: options.message,
        confirmText: 'Compris',
        cancelText: 'Annuler',
        isDanger: false,
        isWarning: false,
        type: options.type ?? 'info',
        metadata: options.metadata,
        buttonText: options.buttonText ?? 'Compris',
        icon: options.icon,
        settle: () => resolve(),
      });
    });
  }

  /** Settles the shown dialog with the user's answer and closes it. */
  resolve(confirmed: boolean): void {
    const request = this.current();
    this.current.set(null);
    request?.settle(confirmed);
  }

  /** Drops the shown dialog as dismissed. */
  close(): void {
    this.resolve(false);
  }

  private show(request: ModalRequest): void {
    const previous = this.current();
    this.current.set(request);
    previous?.settle(false);
  }
}
