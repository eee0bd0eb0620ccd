export interface NatureConfig {
  units?: string[];
  unit_label?: string;
  [key: string]: unknown;
}

export interface Nature {
  id: number;
  name: string;
  slug: string;
  description?: string | null;
  is_active?: boolean;
  config?: NatureConfig | null;
}

export interface Boutique {
  id: number | string;
  nom?: string | null;
  adresse?: string | null;
  telephone?: string | null;
  couleur_principale?: string | null;
  couleur_secondaire?: string | null;
  logo?: string | null;
  description_facture?: string | null;
  description_bordereau?: string | null;
  description_recu?: string | null;
  footer_facture?: string | null;
  footer_bordereau?: string | null;
  footer_recu?: string | null;
  nature?: Nature | null;
  [key: string]: unknown;
}

export const NATURE_SLUGS = [
  'vetement', 'carburant', 'alimentation', 'quincaillerie', 'telephonie', 'librairie', 'accessoire',
] as const;
export type NatureSlug = (typeof NATURE_SLUGS)[number] | 'default';

export const FALLBACK_NATURE: Nature = {
  id: 1,
  name: 'Commerce Général',
  slug: 'default',
  config: { units: ['unité'], unit_label: 'Unités' },
};

export const ThemeKeys = {
  accent: 'vd_boutique_accent',
  secondary: 'vd_boutique_secondary',
  shopList: 'vd_boutiques_list_cache',
  shopCache: (id: unknown) => `vd_boutique_cache_${id}`,
} as const;
