import { Component, inject } from '@angular/core';
import { ModalComponent } from './modal.component';
import { ModalService } from './modal.service';

/** Shows the ModalService's current request in one dialog. */
@Component({
  selector: 'app-modal-host',
  imports: [ModalComponent],
  template: `
    @if (modal.current(); as req) {
      <app-modal
        [isOpen]="true"
        [variant]="req.variant"
        [title]="req.title ?? ''"
        [statusTitle]="req.title ?? ''"
        [statusType]="req.type"
        [statusMessage]="req.variant === 'status' ? (req.message ?? '') : ''"
        [statusMeta]="req.metadata ?? ''"
        [statusButtonText]="req.buttonText"
        [entityName]="req.entityName ?? ''"
        [confirmText]="req.confirmText"
        [cancelText]="req.cancelText"
        [isDanger]="req.isDanger"
        [isWarning]="req.isWarning"
        [icon]="req.icon ?? ''"
        (confirm)="modal.resolve(true)"
        (close)="modal.resolve(false)"
      >
        @if (req.variant === 'confirm' && req.message) { <p modal-body>{{ req.message }}</p> }
      </app-modal>
    }
  `,
})
export class ModalHostComponent {
  protected readonly modal = inject(ModalService);
}
