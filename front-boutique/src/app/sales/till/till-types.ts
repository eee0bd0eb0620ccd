import { NumberLike } from '../../catalogue/product-rules';

/** A catalogue product as the till reads it; the whole object travels in the sale record. */
export interface TillProduct {
  id: number;
  nom: string;
  reference?: string | null;
  code_barre?: string | null;
  image?: string | null;
  categorie?: { id?: number; nom?: string | null } | null;
  prix_detail?: NumberLike;
  prix_master?: NumberLike;
  prix_vente?: NumberLike;
  stock?: { quantite?: NumberLike; prix_vente?: NumberLike } | null;
  [field: string]: unknown;
}

export type PricingMode = 'detail' | 'gros';
export type RemiseType = 'montant' | 'pourcentage';
export type TypePaiement = 'contant' | 'credit';

/** One cart line, in the field order the server receives. `montant` is a unit amount. */
export interface CartLine {
  produits: TillProduct;
  prix: number;
  prix_vendu: number;
  remise_unitaire: number;
  surplus_unitaire: number;
  quantite: number;
  montant: number;
}

/** A message the screen shows as a toast; the till decides the text, the screen only shows it. */
export interface TillMessage {
  kind: 'success' | 'info' | 'warning' | 'error';
  text: string;
  title?: string;
}

export interface CustomerForm {
  client_nom: string | null;
  numero: string | null;
  adresse: string | null;
}
