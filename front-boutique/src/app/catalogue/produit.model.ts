import { NumberLike } from './product-rules';

/** The current shop's stock line of a product. */
export interface StockLine {
  id?: number;
  produit_id?: number;
  boutique_id?: number;
  quantite?: NumberLike;
  prix_vente?: NumberLike;
  prix_achat?: NumberLike;
  date_reapprovisionnement?: string | null;
  description?: string | null;
  updated_at?: string | null;
}

/** One stock movement of a product, newest first in `inventaires`. */
export interface Mouvement {
  id?: number;
  date?: string | null;
  created_at?: string | null;
  type?: string | null;
  quantite?: NumberLike;
  user?: { name?: string | null } | null;
  description?: string | null;
}

export interface Categorie {
  id: number | null;
  nom: string;
  description?: string | null;
  boutique_id?: number | string | null;
  created_at?: string | null;
  updated_at?: string | null;
  deleted_at?: string | null;
  is_offline?: boolean;
}

/** A product record as the server (or the offline cache) answers it. */
export interface Produit {
  id: number;
  nom: string;
  reference?: string | null;
  code_barre?: string | null;
  description?: string | null;
  image?: string | null;
  categorie_id?: number | null;
  categorie?: { id?: number; nom?: string | null } | null;
  prix_achat?: NumberLike;
  prix_vente?: NumberLike;
  prix_detail?: NumberLike;
  prix_master?: NumberLike;
  quantite?: NumberLike;
  config?: Record<string, unknown> | null;
  stock?: StockLine | null;
  boutique_id?: number;
  is_offline?: boolean;
  offline_id?: string;
  created_at?: string | null;
  updated_at?: string | null;
  inventaires?: Mouvement[];
  [field: string]: unknown;
}

/** Categories the product form offers when none can be loaded. */
export const FALLBACK_CATEGORIES: readonly Categorie[] = [
  { id: 1, nom: 'Général' },
  { id: 2, nom: 'Électronique' },
  { id: 3, nom: 'Mobilier' },
];
