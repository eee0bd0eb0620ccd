import { Component, HostListener, computed, effect, input, output } from '@angular/core';
import { StatusType } from './modal.service';

const FORM_WIDTHS: Record<string, string> = {
  xs: '20rem', sm: '24rem', md: '36rem', lg: '42rem', xl: '56rem', '2xl': '64rem', '3xl': '72rem', '4xl': '80rem', full: '100%',
};

/** Every element that darkens the page behind it; the root keeps the page still while one is present. */
export const OVERLAY_SELECTOR = '.vd-modal-overlay, .vd-modal-backdrop, .vd-search-backdrop, .modal-backdrop, [class*="modal-overlay"]';

/** Width of a dialog: confirm and status dialogs are narrow, forms follow `size`. */
export function modalWidth(variant: string, size: string): string {
  if (variant === 'confirm' || variant === 'status') return '28rem';
  return FORM_WIDTHS[size] ?? '42rem';
}

@Component({
  selector: 'app-modal',
  templateUrl: './modal.component.html',
})
export class ModalComponent {
  readonly isOpen = input(false);
  readonly title = input('');
  readonly subtitle = input('');
  readonly icon = input('');
  readonly variant = input<'form' | 'confirm' | 'status'>('form');
  readonly statusType = input<StatusType>('info');
  readonly size = input('md');
  readonly dense = input(true);
  readonly entityName = input('');
  readonly confirmText = input('Enregistrer');
  readonly cancelText = input('Annuler');
  readonly isDanger = input(false);
  readonly isWarning = input(false);
  readonly isLoading = input(false);
  readonly disabled = input(false);
  readonly statusTitle = input('');
  readonly statusMessage = input('');
  readonly statusMeta = input('');
  readonly statusButtonText = input('Compris');
  readonly showClose = input(true);
  readonly closeOnBackdrop = input(true);
  readonly closeOnEscape = input(true);

  readonly close = output<void>();
  readonly confirm = output<void>();
  readonly cancel = output<void>();

  protected readonly width = computed(() => modalWidth(this.variant(), this.size()));

  constructor() {
    effect(() => {
      const body = globalThis.document?.body;
      if (!body) return;
      if (this.isOpen()) body.classList.add('vd-modal-open');
      else queueMicrotask(() => {
        if (!globalThis.document.querySelector(OVERLAY_SELECTOR)) body.classList.remove('vd-modal-open');
      });
    });
  }

  @HostListener('document:keydown.escape')
  protected onEscape(): void {
    if (this.isOpen() && this.closeOnEscape() && !this.isLoading()) this.doClose();
  }

  protected onBackdrop(event: MouseEvent): void {
    if (event.target === event.currentTarget && this.closeOnBackdrop() && !this.isLoading()) this.doClose();
  }

  protected doClose(): void {
    this.close.emit();
    this.cancel.emit();
  }

  protected doConfirm(): void {
    if (!this.isLoading() && !this.disabled()) this.confirm.emit();
  }
}
