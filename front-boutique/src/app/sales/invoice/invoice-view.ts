/**
 * What the invoice screen shows of one `FACTURE` answer, with the shop's defaults applied and the
 * derived figures computed once for all four renderings (A4 and receipt, on screen and printed).
 *
 * The totals rows add up: the first row is the gross before surcharges (Σ base price × quantity),
 * then the surcharge (+) and the discount (−) lead to the net. The invoice number is the one the
 * server issued (`numeroFacture`); the screen never builds one.
 */
import { NumberLike, toAmount } from '../../catalogue/product-rules';
import { getPaymentLabel } from './payment-label';

/** One element of the `FACTURE` answer, as far as the screen reads it. */
export interface InvoiceData {
  produitAchat?: InvoiceLineData[] | null;
  numeroFacture?: string | null;
  nomClient?: string | null;
  numeroClient?: string | null;
  adresseClient?: string | null;
  dateFacture?: string | null;
  montant_total?: NumberLike;
  montant_remis?: NumberLike;
  surplus?: NumberLike;
  montant_avance?: NumberLike;
  montant_restant?: NumberLike;
  nomBoutique?: string | null;
  adresseBoutique?: string | null;
  telephoneBoutique?: string | null;
  couleurPrincipale?: string | null;
  couleurSecondaire?: string | null;
  logo?: string | null;
  descriptionFacture?: string | null;
  nifBoutique?: string | null;
  rccmBoutique?: string | null;
  moyen_paiement?: string | null;
  statut?: string | null;
  montant_recu?: NumberLike;
  monnaie_rendue?: NumberLike;
  nomCaissier?: string | null;
  footerFacture?: string | null;
}

export interface InvoiceLineData {
  nomProduit?: string | null;
  quantite?: NumberLike;
  prixUnitaire?: NumberLike;
  montant?: NumberLike;
  prixBase?: NumberLike;
  surplus?: NumberLike;
}

export interface InvoiceLine {
  rang: number;
  nomProduit: string;
  quantite: number;
  prixUnitaire: number;
  montant: number;
  prixBase: number;
  /** The line's surcharge per unit, or null when it has none (no base-price note). */
  surplusUnitaire: number | null;
}

export type TotalsRowKey =
  'brut' | 'surplus' | 'remise' | 'net' | 'avance' | 'regle' | 'reste' | 'encaisse';

export interface TotalsRow {
  key: TotalsRowKey;
  /** Label of the A4 layout on screen; other renderings relabel by `key`. */
  label: string;
  amount: number;
  sign: '+' | '-' | null;
}

export interface InvoiceView {
  numeroFacture: string | null;
  lines: InvoiceLine[];
  nomClient: string | null;
  numeroClient: string | null;
  adresseClient: string | null;
  dateFacture: string | null;
  montantTotal: number;
  montantRemis: number;
  surplus: number;
  montantAvance: number;
  montantRestant: number;
  /** Net + discount: what the lines add up to, surcharges included. */
  brutTotal: number;
  /** The gross before surcharges. */
  sousTotal: number;
  /** Nothing is owed any more. */
  isPaid: boolean;
  statusLabel: 'PAYÉ / SOLDÉ' | 'EN CRÉDIT (SOLDE DÛ)';
  totals: TotalsRow[];
  nomBoutique: string;
  adresseBoutique: string;
  telephoneBoutique: string;
  couleurPrincipale: string;
  couleurSecondaire: string;
  logo: string | null;
  descriptionFacture: string;
  nifBoutique: string | null;
  rccmBoutique: string | null;
  moyenPaiement: string;
  paymentLabel: string;
  montantRecu: number;
  monnaieRendue: number;
  nomCaissier: string;
  footerFacture: string;
}

function text(value: string | null | undefined, fallback: string): string;
function text(value: string | null | undefined, fallback: null): string | null;
function text(value: string | null | undefined, fallback: string | null): string | null {
  return value != null && String(value).trim() !== '' ? String(value) : fallback;
}

/**
 * Names the tills give a sale without a customer. They are shown as a walk-in customer, like the
 * official PDF does, rather than as somebody called "ANONYME".
 */
const WALK_IN_NAMES = new Set(['anonyme', 'session pompe', 'client vetement', 'client de passage']);

function customerName(value: string | null | undefined): string | null {
  const name = text(value, null);
  if (name === null) return null;
  const folded = name.normalize('NFD').replace(/[\u0300-\u036f]/g, '').trim().toLowerCase();
  return WALK_IN_NAMES.has(folded) ? null : name;
}

function isList(answer: unknown): answer is readonly InvoiceData[] {
  return Array.isArray(answer);
}

/** The view of the answer's first element, or null when there is nothing to show. */
export function buildInvoiceView(
  answer: readonly InvoiceData[] | InvoiceData | null | undefined,
): InvoiceView | null {
  const data: InvoiceData | null | undefined = isList(answer) ? answer[0] : answer;
  if (!data || typeof data !== 'object') return null;

  const montantTotal = toAmount(data.montant_total);
  const montantRemis = toAmount(data.montant_remis);
  const surplus = toAmount(data.surplus);
  const montantAvance = toAmount(data.montant_avance);
  const montantRestant = toAmount(data.montant_restant);
  const brutTotal = montantTotal + montantRemis;
  const sousTotal = brutTotal - surplus;
  const isPaid = montantRestant <= 0;
  const moyenPaiement = text(data.moyen_paiement, null) ?? text(data.statut, 'especes');

  const totals: TotalsRow[] = [
    { key: 'brut', label: 'Sous-Total Brut :', amount: sousTotal, sign: null },
  ];
  if (surplus > 0)
    totals.push({
      key: 'surplus',
      label: 'Surplus / Majoration (+) :',
      amount: surplus,
      sign: '+',
    });
  if (montantRemis > 0)
    totals.push({
      key: 'remise',
      label: 'Remise Commerciale (-) :',
      amount: montantRemis,
      sign: '-',
    });
  totals.push({ key: 'net', label: 'Montant Net Vente :', amount: montantTotal, sign: null });
  if (montantAvance > 0) {
    totals.push({
      key: 'avance',
      label: 'Avance Initiale Payée (-) :',
      amount: montantAvance,
      sign: '-',
    });
  }
  if (montantRestant > 0) {
    totals.push({
      key: 'regle',
      label: 'Total Réglé :',
      amount: montantTotal - montantRestant,
      sign: null,
    });
    totals.push({
      key: 'reste',
      label: 'Reste à Payer (Solde Dû)',
      amount: montantRestant,
      sign: null,
    });
  } else {
    totals.push({
      key: 'encaisse',
      label: 'Net Encaissé (Comptant)',
      amount: montantTotal,
      sign: null,
    });
  }

  return {
    numeroFacture: text(data.numeroFacture, null),
    lines: (data.produitAchat ?? []).map((l, i) => {
      const quantite = toAmount(l.quantite);
      const lineSurplus = toAmount(l.surplus);
      return {
        rang: i + 1,
        nomProduit: text(l.nomProduit, ''),
        quantite,
        prixUnitaire: toAmount(l.prixUnitaire),
        montant: toAmount(l.montant),
        prixBase: toAmount(l.prixBase),
        surplusUnitaire: lineSurplus > 0 && quantite > 0 ? lineSurplus / quantite : null,
      };
    }),
    nomClient: customerName(data.nomClient),
    numeroClient: text(data.numeroClient, null),
    adresseClient: text(data.adresseClient, null),
    dateFacture: text(data.dateFacture, null),
    montantTotal,
    montantRemis,
    surplus,
    montantAvance,
    montantRestant,
    brutTotal,
    sousTotal,
    isPaid,
    statusLabel: isPaid ? 'PAYÉ / SOLDÉ' : 'EN CRÉDIT (SOLDE DÛ)',
    totals,
    nomBoutique: text(data.nomBoutique, 'Ma Boutique'),
    adresseBoutique: text(data.adresseBoutique, '-----'),
    telephoneBoutique: text(data.telephoneBoutique, '-----'),
    couleurPrincipale: text(data.couleurPrincipale, '#6b3afd'),
    couleurSecondaire: text(data.couleurSecondaire, '#d97706'),
    logo: text(data.logo, null),
    descriptionFacture: text(data.descriptionFacture, 'Gestion Commerciale & Comptabilité'),
    nifBoutique: text(data.nifBoutique, null),
    rccmBoutique: text(data.rccmBoutique, null),
    moyenPaiement,
    paymentLabel: getPaymentLabel(moyenPaiement),
    montantRecu: toAmount(data.montant_recu),
    monnaieRendue: toAmount(data.monnaie_rendue),
    nomCaissier: text(data.nomCaissier, 'Caissier'),
    footerFacture: text(data.footerFacture, 'Merci de votre visite !'),
  };
}
