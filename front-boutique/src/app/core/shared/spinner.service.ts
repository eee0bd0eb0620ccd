import { Injectable, inject, signal } from '@angular/core';
import { NgxSpinnerService } from 'ngx-spinner';

/** Drives the one full-screen spinner of the root screen, with an optional caption. */
@Injectable({ providedIn: 'root' })
export class SpinnerService {
  private readonly spinner = inject(NgxSpinnerService);
  readonly text = signal('');

  show(text = ''): void {
    this.text.set(text);
    void this.spinner.show();
  }

  hide(): void {
    void this.spinner.hide();
  }
}
