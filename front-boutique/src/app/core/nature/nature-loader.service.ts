import { HttpClient } from '@angular/common/http';
import { Injectable, inject } from '@angular/core';
import { BehaviorSubject, Observable, catchError, finalize, map, of, shareReplay } from 'rxjs';
import { ApiEndpoints } from '../config/api-endpoints';
import { NetworkService } from '../offline/network.service';
import { SessionKeys, readStored, removeStored, usableShopId, writeStored } from '../session/session-store';
import { Boutique, FALLBACK_NATURE, Nature, ThemeKeys } from './nature.model';
import {
  DEFAULT_ACCENT,
  NatureTheme,
  THEME_VARIABLES,
  defaultProductImage,
  natureLink,
  natureTheme,
  productImage,
  themeVariables,
} from './nature-theme';

const SHOP_FIELDS = [
  'id', 'nom', 'couleur_principale', 'couleur_secondaire', 'logo', 'description_facture', 'description_bordereau',
  'description_recu', 'footer_facture', 'footer_bordereau', 'footer_recu',
] as const;

function readJson<T>(key: string): T | null {
  const raw = readStored(key);
  if (!raw) return null;
  try {
    return JSON.parse(raw) as T;
  } catch {
    return null;
  }
}

function blank(v: unknown): boolean {
  return v === null || v === undefined || String(v).trim() === '';
}

/** The current shop's record and business nature, its colours, and the route question. */
@Injectable({ providedIn: 'root' })
export class NatureLoaderService {
  private readonly http = inject(HttpClient);
  private readonly network = inject(NetworkService);

  private readonly nature = new BehaviorSubject<Nature | null>(null);
  private readonly boutique = new BehaviorSubject<Boutique | null>(null);
  readonly currentNature$ = this.nature.asObservable();
  readonly currentBoutique$ = this.boutique.asObservable();
  private loadedFor: string | null = null;
  private inFlight: { id: string; load: Observable<Nature> } | null = null;

  constructor() {
    const accent = readStored(ThemeKeys.accent);
    if (accent) this.paint(accent, readStored(ThemeKeys.secondary));
  }

  getCurrentNature(): Nature | null { return this.nature.value; }
  getCurrentBoutique(): Boutique | null { return this.boutique.value; }
  isNature(slug: string): boolean { return this.nature.value?.slug === slug; }

  loadNature(boutiqueId: unknown): Observable<Nature> {
    const id = String(boutiqueId);
    if (this.nature.value && this.loadedFor === id) return of(this.nature.value);
    if (!this.network.isOnline) return of(this.fromCache(id));
    if (this.inFlight && this.inFlight.id === id) return this.inFlight.load;
    const load = this.http.get<Record<string, unknown>>(`${ApiEndpoints.BOUTIQUES}/${id}`).pipe(
      map((answer) => this.adopt(id, answer)),
      catchError((err: unknown) => {
        console.error('Chargement de la nature impossible:', err);
        return of(this.fromCache(id));
      }),
      finalize(() => {
        if (this.inFlight?.load === load) this.inFlight = null;
      }),
      shareReplay({ bufferSize: 1, refCount: false }),
    );
    this.inFlight = { id, load };
    return load;
  }

  private adopt(id: string, answer: Record<string, unknown>): Nature {
    const inner = (answer['boutique'] ?? null) as Record<string, unknown> | null;
    const nature = ((answer['nature'] ?? inner?.['nature']) as Nature | undefined) || FALLBACK_NATURE;
    const shop: Boutique = { id, nature };
    for (const key of SHOP_FIELDS) {
      const v = answer[key] ?? inner?.[key];
      if (v !== undefined) (shop as Record<string, unknown>)[key] = v;
    }
    this.loadedFor = id;
    writeStored(ThemeKeys.shopCache(id), JSON.stringify(shop));
    this.boutique.next(shop);
    this.applyBoutiqueTheme(shop);
    this.nature.next(nature);
    return nature;
  }

  private fromCache(id: string): Nature {
    const cached = readJson<Boutique>(ThemeKeys.shopCache(id));
    const nature = cached?.nature || FALLBACK_NATURE;
    const shop: Boutique = cached
      ? { ...cached, nature }
      : { id, nom: readStored(SessionKeys.boutiqueNom) || 'Ma Boutique', nature };
    this.loadedFor = id;
    this.boutique.next(shop);
    this.nature.next(nature);
    this.applyBoutiqueTheme(shop);
    return nature;
  }

  /** Whether the current shop is of nature `slug`; drives the route table's nature sets. */
  isNatureObservable(slug: string): Observable<boolean> {
    const id = usableShopId(readStored(SessionKeys.boutiqueId));
    if (id === null) return of(slug === 'default' || slug === '');
    return this.loadNature(id).pipe(map((n) => (n?.slug || 'default') === slug));
  }

  getUnitLabel(): string {
    const n = this.nature.value;
    if (!n) return 'Unité';
    if (n.slug === 'carburant') return 'Litres';
    if (n.slug === 'vetement') return 'Mètres';
    return n.config?.unit_label || 'Unités';
  }

  getNatureTheme(slug?: string | null): NatureTheme {
    return natureTheme(slug ?? this.nature.value?.slug);
  }

  getNatureLink(path: string): string {
    return natureLink(path, this.nature.value?.slug);
  }

  getDefaultProductImage(slug?: string | null): string {
    return defaultProductImage(slug ?? this.nature.value?.slug);
  }

  getProductImage(image: string | null | undefined, slug?: string | null): string {
    return productImage(image, slug ?? this.nature.value?.slug);
  }

  applyBoutiqueTheme(shop: Boutique): void {
    if (this.boutique.value !== shop) this.boutique.next(shop);
    const row = natureTheme(shop.nature?.slug);
    const accent = blank(shop.couleur_principale) ? DEFAULT_ACCENT : String(shop.couleur_principale);
    const secondary = blank(shop.couleur_secondaire) ? row.accentPeek : String(shop.couleur_secondaire);
    writeStored(ThemeKeys.accent, accent);
    writeStored(ThemeKeys.secondary, secondary);
    this.paint(accent, secondary);
  }

  resetNature(): void {
    this.loadedFor = null;
    this.inFlight = null;
    this.nature.next(null);
    this.boutique.next(null);
    removeStored(ThemeKeys.accent);
    removeStored(ThemeKeys.secondary);
    const root = globalThis.document?.documentElement;
    for (const name of THEME_VARIABLES) root?.style.removeProperty(name);
  }

  private paint(accent: string, secondary: string | null): void {
    const root = globalThis.document?.documentElement;
    if (!root) return;
    for (const [name, value] of Object.entries(themeVariables(accent, secondary))) root.style.setProperty(name, value);
  }
}

