import { Injectable } from '@angular/core';
import { isDesktopShell } from '../config/environment';

interface VendraInternals {
  invoke(cmd: string, args?: object): Promise<unknown>;
}

/** An offered update, as the shell's updater answers a check. */
export interface UpdateDescription {
  version: string;
  currentVersion?: string;
  date?: string;
  body?: string;
  rawJson?: unknown;
}

/** The page's only door to the desktop shell's native commands. */
@Injectable({ providedIn: 'root' })
export class DesktopBridgeService {
  private get internals(): VendraInternals | null {
    const w = globalThis as unknown as { __VENDRA_INTERNALS__?: VendraInternals };
    return isDesktopShell(globalThis) && w.__VENDRA_INTERNALS__ ? w.__VENDRA_INTERNALS__ : null;
  }

  get isDesktop(): boolean {
    return this.internals !== null;
  }

  get isMac(): boolean {
    const nav = globalThis.navigator as (Navigator & { userAgentData?: { platform?: string } }) | undefined;
    const platform = nav?.userAgentData?.platform || nav?.platform || nav?.userAgent || '';
    return /mac/i.test(platform);
  }

  invoke<T = unknown>(cmd: string, args?: object): Promise<T> {
    const internals = this.internals;
    if (!internals) return Promise.reject(new Error("Commande indisponible hors de l'application bureau."));
    return internals.invoke(cmd, args) as Promise<T>;
  }

  minimize(): Promise<unknown> { return this.invoke('plugin:window|minimize'); }
  toggleMaximize(): Promise<unknown> { return this.invoke('plugin:window|internal_toggle_maximize'); }
  close(): Promise<unknown> { return this.invoke('plugin:window|close'); }
  startDragging(): Promise<unknown> { return this.invoke('plugin:window|start_dragging'); }
  isMaximized(): Promise<boolean> { return this.invoke<boolean>('plugin:window|is_maximized'); }
  setTitle(title: string): Promise<unknown> { return this.invoke('plugin:window|set_title', { title }); }

  checkForUpdate(): Promise<UpdateDescription | null> {
    return this.invoke<UpdateDescription | null>('plugin:updater|check');
  }

  downloadAndInstall(): Promise<unknown> {
    return this.invoke('plugin:updater|download_and_install');
  }
}
