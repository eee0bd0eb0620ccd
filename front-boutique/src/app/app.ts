import { Component, DestroyRef, OnInit, inject } from '@angular/core';
import { RouterOutlet } from '@angular/router';
import { NgxSpinnerComponent } from 'ngx-spinner';
import { UpdateService } from './core/desktop/update.service';
import { NetworkService } from './core/offline/network.service';
import { OfflineSyncService } from './core/offline/offline-sync.service';
import { ModalHostComponent } from './core/shared/modal/modal-host.component';
import { OVERLAY_SELECTOR } from './core/shared/modal/modal.component';
import { SpinnerService } from './core/shared/spinner.service';
import { ThemeService } from './core/shared/theme.service';

@Component({
  selector: 'app-root',
  imports: [RouterOutlet, NgxSpinnerComponent, ModalHostComponent],
  template: `
    <router-outlet />
    <ngx-spinner bdColor="rgba(248, 249, 252, 0.85)" color="#7f4bfe" size="small" type="ball-scale-multiple" [fullScreen]="true">
      @if (spinner.text()) { <p class="vd-spinner-text">{{ spinner.text() }}</p> }
    </ngx-spinner>
    <app-modal-host />
  `,
})
export class App implements OnInit {
  protected readonly spinner = inject(SpinnerService);
  private readonly network = inject(NetworkService);
  private readonly sync = inject(OfflineSyncService);
  private readonly updates = inject(UpdateService);
  private readonly destroyRef = inject(DestroyRef);

  constructor() {
    inject(ThemeService);
  }

  ngOnInit(): void {
    void this.updates.checkAtStart();
    this.network.checkInitialStatus();
    this.sync.start();
    void globalThis.navigator?.storage?.persist?.().catch(() => false);
    this.observeDialogs();
  }

  /** Keeps the page behind any open overlay from scrolling. */
  private observeDialogs(): void {
    const doc = globalThis.document;
    if (!doc?.body || typeof MutationObserver === 'undefined') return;
    let scheduled = false;
    const check = () => {
      scheduled = false;
      doc.body.classList.toggle('vd-modal-open', !!doc.querySelector(OVERLAY_SELECTOR));
    };
    const observer = new MutationObserver(() => {
      if (scheduled) return;
      scheduled = true;
      (globalThis.requestAnimationFrame ?? ((f: () => void) => setTimeout(f, 16)))(check);
    });
    observer.observe(doc.body, { childList: true, subtree: true, attributes: true, attributeFilter: ['class'] });
    this.destroyRef.onDestroy(() => observer.disconnect());
  }
}
