import { Injectable, inject } from '@angular/core';
import { ToastrService } from 'ngx-toastr';
import { DesktopBridgeService } from './desktop-bridge.service';

export const UpdateTexts = {
  installed: 'Mise à jour installée. Redémarrage requis.',
  autoFailed: 'Erreur de verification de nouvelle mise a jour',
  desktopOnly: "Les mises à jour sont disponibles uniquement dans l'application bureau.",
  upToDate: 'Vous avez la dernière version.',
  manualFailed: 'Erreur lors de la vérification des mises à jour.',
} as const;

/** Update checks through the shell's updater; the new version takes effect at the next start. */
@Injectable({ providedIn: 'root' })
export class UpdateService {
  private readonly bridge = inject(DesktopBridgeService);
  private readonly toastr = inject(ToastrService);

  /** At start, inside the shell only; installs without asking. */
  async checkAtStart(): Promise<void> {
    if (!this.bridge.isDesktop) return;
    try {
      const update = await this.bridge.checkForUpdate();
      if (!update) return;
      console.log('Update found: ' + update.version);
      this.toastr.info('Mise à jour disponible: ' + update.version, 'Mise à jour');
      await this.bridge.downloadAndInstall();
      this.toastr.success(UpdateTexts.installed, 'Succès');
    } catch {
      this.toastr.error(UpdateTexts.autoFailed);
    }
  }

  /** From the profile menu. */
  async checkManually(): Promise<void> {
    if (!this.bridge.isDesktop) {
      this.toastr.warning(UpdateTexts.desktopOnly, 'Info');
      return;
    }
    try {
      const update = await this.bridge.checkForUpdate();
      if (!update) {
        this.toastr.info(UpdateTexts.upToDate, 'Vendra');
        return;
      }
      this.toastr.info('Mise à jour disponible : v' + update.version, 'Mise à jour');
      await this.bridge.downloadAndInstall();
      this.toastr.success(UpdateTexts.installed, 'Succès');
    } catch {
      this.toastr.error(UpdateTexts.manualFailed, 'Erreur');
    }
  }
}
