import { Component, DestroyRef, HostListener, OnInit, computed, inject, signal } from '@angular/core';
import { takeUntilDestroyed, toSignal } from '@angular/core/rxjs-interop';
import { NavigationEnd, Router, RouterLink, RouterLinkActive, RouterOutlet } from '@angular/router';
import { ToastrService } from 'ngx-toastr';
import { filter, firstValueFrom } from 'rxjs';
import { ApiEndpoints } from '../config/api-endpoints';
import { SUPPORT_CONTACT } from '../config/environment';
import { DataService } from '../data/data.service';
import { DesktopBridgeService } from '../desktop/desktop-bridge.service';
import { UpdateService } from '../desktop/update.service';
import { NatureLoaderService } from '../nature/nature-loader.service';
import { ThemeKeys } from '../nature/nature.model';
import { NetworkService } from '../offline/network.service';
import { OfflineSyncService } from '../offline/offline-sync.service';
import { AuthService, roleLabel } from '../session/auth.service';
import { SessionKeys, readStored, removeStored, writeStored } from '../session/session-store';
import { SpinnerService } from '../shared/spinner.service';
import { ThemeMode, ThemeService } from '../shared/theme.service';
import { AccordionKey, MenuLink, SIDE_MENU, TOP_MENU, accordionFor, roleCode, visibleMenu } from './menu';
import { GlobalSearchModalComponent } from './search/global-search-modal.component';
import { TopMenuController } from './top-menu';

interface UserRecord {
  name?: string;
  email?: string;
  permissions?: unknown;
}

const SIDEBAR_HIDDEN = 'vd_sidebar_hidden';
const SIDEBAR_COLLAPSED = 'vd_sidebar_collapsed';

@Component({
  selector: 'app-accueil',
  imports: [RouterOutlet, RouterLink, RouterLinkActive, GlobalSearchModalComponent],
  templateUrl: './accueil.component.html',
})
export class AccueilComponent implements OnInit {
  private readonly auth = inject(AuthService);
  private readonly data = inject(DataService);
  private readonly natures = inject(NatureLoaderService);
  private readonly router = inject(Router);
  private readonly toastr = inject(ToastrService);
  private readonly spinner = inject(SpinnerService);
  private readonly updates = inject(UpdateService);
  private readonly destroyRef = inject(DestroyRef);
  protected readonly bridge = inject(DesktopBridgeService);
  protected readonly theme = inject(ThemeService);
  protected readonly sync = inject(OfflineSyncService);

  protected readonly role = signal(this.auth.getRole());
  protected readonly roleCode = computed(() => roleCode(this.role()));
  protected readonly isAdminLike = computed(() => this.roleCode() === 'A' || this.roleCode() === 'A1');
  protected readonly roleLabel = computed(() => roleLabel(this.role()));
  protected readonly user = signal<UserRecord | null>(null);
  protected readonly boutiqueNom = signal<string | null>(null);
  protected readonly boutiqueId = signal<string | null>(null);
  protected readonly nature = toSignal(this.natures.currentNature$, { initialValue: null });
  protected readonly shop = toSignal(this.natures.currentBoutique$, { initialValue: null });
  protected readonly online = toSignal(inject(NetworkService).isOnline$, { initialValue: true });
  protected readonly pending = toSignal(this.sync.pendingCount$, { initialValue: 0 });
  protected readonly syncing = toSignal(this.sync.isSyncing$, { initialValue: false });
  /** Bumped when stored permissions change, so the menus recompute. */
  private readonly permissionsVersion = signal(0);

  protected readonly openAccordion = signal<AccordionKey | null>(null);
  protected readonly top = new TopMenuController();
  protected readonly sidebarCollapsed = signal(readStored(SIDEBAR_COLLAPSED) === 'true');
  protected readonly sidebarHidden = signal(readStored(SIDEBAR_HIDDEN) === 'true');
  protected readonly searchOpen = signal(false);
  protected readonly profileOpen = signal(false);
  protected readonly displayOpen = signal(false);
  protected readonly maximized = signal(false);
  protected readonly isMac = this.bridge.isMac;

  private readonly menuContext = computed(() => {
    this.permissionsVersion();
    return {
      role: this.roleCode(),
      nature: this.nature()?.slug ?? null,
      hasPermission: (name: string) => this.auth.hasPermission(name),
    };
  });
  protected readonly sideMenu = computed(() => visibleMenu(SIDE_MENU, this.menuContext()));
  protected readonly topMenu = computed(() => visibleMenu(TOP_MENU, this.menuContext()));

  protected readonly shopColor = computed(() => {
    const c = this.shop()?.couleur_principale;
    if (c && String(c).trim()) return String(c);
    return readStored(ThemeKeys.accent) || 'var(--vd-accent, #6B3AFD)';
  });
  protected readonly initial = computed(() => {
    const u = this.user();
    return ((u?.name || u?.email || 'U').trim().charAt(0) || 'U').toUpperCase();
  });

  private nameAskedFor: string | null = null;

  ngOnInit(): void {
    const body = globalThis.document?.body;
    if (this.bridge.isDesktop) {
      body?.classList.add('vd-desktop-shell');
      if (this.isMac) body?.classList.add('platform-mac');
      void this.bridge.isMaximized().then((m) => this.maximized.set(!!m)).catch(() => undefined);
    }
    this.spinner.show();
    this.data.currentBoutique$.pipe(takeUntilDestroyed(this.destroyRef)).subscribe((shop) => this.followShop(shop.id, shop.nom));
    void this.loadUser();
    this.openAccordion.set(accordionFor(this.router.url));
    this.router.events
      .pipe(filter((e) => e instanceof NavigationEnd), takeUntilDestroyed(this.destroyRef))
      .subscribe((e) => {
        const key = accordionFor((e as NavigationEnd).urlAfterRedirects);
        if (key) this.openAccordion.set(key);
      });
    void this.sync.refreshPendingCount();
    this.spinner.hide();
  }

  private followShop(id: string | null, nom: string | null): void {
    this.boutiqueId.set(id);
    this.boutiqueNom.set(nom);
    if (!id) {
      this.natures.resetNature();
      return;
    }
    this.natures.loadNature(id).subscribe();
    // One read per shop: an answer without `nom` must not trigger another one.
    if (!nom && this.nameAskedFor !== id) {
      this.nameAskedFor = id;
      this.data.getById<{ nom?: string } | null>(ApiEndpoints.BOUTIQUES, id).subscribe({
        next: (shop) => {
          if (shop?.nom && this.data.getCurrentBoutique().id === id) this.data.setBoutique(id, shop.nom);
        },
        error: () => undefined,
      });
    }
  }

  private async loadUser(): Promise<void> {
    const id = this.auth.getUserId();
    if (!id) return;
    try {
      const user = await firstValueFrom(this.data.getAll<UserRecord>(`${ApiEndpoints.USER}/${id}`));
      if (user && typeof user === 'object' && !Array.isArray(user)) {
        this.user.set(user);
        if (user.permissions !== undefined) {
          this.auth.setPermissions(user.permissions);
          this.permissionsVersion.update((v) => v + 1);
        }
      }
    } catch {
      // the layout shows the role label instead
    }
  }

  protected link(item: MenuLink): string {
    return item.raw ? item.path : this.natures.getNatureLink(item.path);
  }

  protected toggleAccordion(key: AccordionKey): void {
    this.openAccordion.set(this.openAccordion() === key ? null : key);
    this.profileOpen.set(false);
  }

  protected toggleCollapse(): void {
    if (this.sidebarHidden()) {
      this.sidebarHidden.set(false);
      writeStored(SIDEBAR_HIDDEN, 'false');
      return;
    }
    const next = !this.sidebarCollapsed();
    this.sidebarCollapsed.set(next);
    writeStored(SIDEBAR_COLLAPSED, String(next));
  }

  protected toggleHidden(): void {
    const next = !this.sidebarHidden();
    this.sidebarHidden.set(next);
    writeStored(SIDEBAR_HIDDEN, String(next));
    this.top.closeAll();
  }

  protected collapseLabel(): string {
    if (this.sidebarHidden()) return 'Réancrer le menu sur le côté gauche';
    return this.sidebarCollapsed() ? 'Développer le menu latéral' : 'Réduire le menu latéral';
  }

  protected syncNow(): void {
    void this.sync.syncNow(false);
  }

  protected toggleProfile(): void {
    this.profileOpen.set(!this.profileOpen());
    this.displayOpen.set(false);
    this.top.closeAll();
  }

  protected toggleDisplay(): void {
    this.displayOpen.set(!this.displayOpen());
    this.profileOpen.set(false);
    this.top.closeAll();
  }

  protected setTheme(mode: ThemeMode): void {
    this.theme.setMode(mode);
    this.displayOpen.set(false);
  }

  protected checkUpdates(): void {
    this.profileOpen.set(false);
    void this.updates.checkManually();
  }

  protected switchBoutique(): void {
    this.profileOpen.set(false);
    this.top.closeAll();
    this.openAccordion.set(null);
    this.data.setBoutique(null, null);
    this.natures.resetNature();
    void this.router.navigateByUrl('/admin/select-boutique');
  }

  protected logout(): void {
    removeStored(SessionKeys.token);
    this.data.setBoutique(null, null);
    this.natures.resetNature();
    void this.router.navigateByUrl('/login');
    this.toastr.error('Vous êtes déconnecté.', 'Déconnexion', {
      timeOut: 1500,
      progressBar: true,
      positionClass: 'toast-top-center',
    });
  }

  protected onLayoutClick(event: MouseEvent): void {
    const target = event.target as HTMLElement | null;
    if (!target?.closest('.vd-topmenu')) this.top.closeAll();
    if (!target?.closest('.vd-profile')) this.profileOpen.set(false);
    if (!target?.closest('.vd-display')) this.displayOpen.set(false);
  }

  protected onTitleBarMouseDown(event: MouseEvent): void {
    if (!this.bridge.isDesktop || event.button !== 0) return;
    if ((event.target as HTMLElement | null)?.closest('button, a, input, .vd-no-drag')) return;
    void this.bridge.startDragging().catch(() => undefined);
  }

  protected minimize(): void {
    void this.bridge.minimize().catch(() => undefined);
  }

  protected toggleMaximize(): void {
    void this.bridge
      .toggleMaximize()
      .then(() => this.bridge.isMaximized())
      .then((m) => this.maximized.set(!!m))
      .catch(() => undefined);
  }

  protected closeWindow(): void {
    void this.bridge.close().catch(() => undefined);
  }

  protected openSupport(): void {
    globalThis.open?.(SUPPORT_CONTACT, '_blank');
  }

  @HostListener('document:keydown', ['$event'])
  protected onKeydown(event: KeyboardEvent): void {
    if ((event.ctrlKey || event.metaKey) && event.key.toLowerCase() === 'k') {
      event.preventDefault();
      this.searchOpen.set(!this.searchOpen());
    }
  }
}
