/**
 * The bodies the till posts to `VENTES`: a sale record and a pro-forma record, fields in the order
 * the server documents them.
 *
 * A sale is dated when it is validated (the `now` the caller passes, as UTC
 * "YYYY-MM-DD HH:MM:SS"), unless the cashier picked a day, which is then sent alone
 * ("YYYY-MM-DD"): a till left open past midnight must not date its sales to the day it opened.
 *
 * The builders answer a refusal message instead of a record when the server would refuse the
 * cart anyway (an empty cart, price changes without permission, a credit advance above the
 * total): an offline sale the server refuses would stay queued for ever.
 */
import { toAmount } from '../../catalogue/product-rules';
import { PRICE_CHANGE_REFUSED, Till } from './till';
import { CartLine, TillMessage, TypePaiement } from './till-types';

/** What a sale and a pro-forma both carry. */
export interface CartRecord {
  produits: CartLine[];
  montant_total: number;
  date: string;
  remise: number;
  surplus: number;
  client_nom: string;
  client_numero: string | null;
  adresse: string | null;
}

export interface SaleRecord extends CartRecord {
  type_paiement: TypePaiement;
  moyen_paiement: string;
  montant_recu: number;
  monnaie_rendue: number;
  montant_avance: number;
  is_proforma: false;
}

export interface ProformaRecord extends CartRecord {
  is_proforma: true;
}

export type RecordOutcome<R> = { ok: true; record: R } | { ok: false; message: TillMessage };

const pad = (n: number) => String(n).padStart(2, '0');

/** "YYYY-MM-DD HH:MM:SS" in UTC. */
export function saleTimestamp(now: Date): string {
  return (
    `${now.getUTCFullYear()}-${pad(now.getUTCMonth() + 1)}-${pad(now.getUTCDate())} ` +
    `${pad(now.getUTCHours())}:${pad(now.getUTCMinutes())}:${pad(now.getUTCSeconds())}`
  );
}

/** A date field's value as the picked day, or null when it holds no valid day. */
export function pickedDay(value: string | null | undefined): string | null {
  const m = /^(\d{4})-(\d{2})-(\d{2})/.exec((value ?? '').trim());
  if (!m) return null;
  const d = new Date(Date.UTC(+m[1], +m[2] - 1, +m[3]));
  return d.getUTCMonth() === +m[2] - 1 && d.getUTCDate() === +m[3] ? m[0] : null;
}

export function saleDate(till: Till, now: Date): string {
  return pickedDay(till.datePicked) ?? saleTimestamp(now);
}

export function buildSaleRecord(till: Till, now: Date): RecordOutcome<SaleRecord> {
  const refusal = refuseCart(till);
  if (refusal) return { ok: false, message: refusal };
  const credit = till.typePaiement === 'credit';
  const avance = credit ? Math.max(0, toAmount(till.montantAvance)) : 0;
  if (avance > till.finalTotal) {
    return {
      ok: false,
      message: { kind: 'error', text: "L'avance ne peut pas dépasser le montant total." },
    };
  }
  return {
    ok: true,
    record: {
      ...commonFields(till, now, 'ANONYME'),
      type_paiement: till.typePaiement,
      moyen_paiement: till.moyenPaiement,
      montant_recu: Math.max(0, toAmount(till.montantRecu)),
      monnaie_rendue: till.monnaieRendue,
      montant_avance: avance,
      is_proforma: false,
    },
  };
}

export function buildProformaRecord(till: Till, now: Date): RecordOutcome<ProformaRecord> {
  const refusal = refuseCart(till);
  if (refusal) return { ok: false, message: refusal };
  return { ok: true, record: { ...commonFields(till, now, 'Anonyme'), is_proforma: true } };
}

function refuseCart(till: Till): TillMessage | null {
  till.calculateTotal();
  if (till.produitsVente.length === 0) return { kind: 'error', text: 'Le panier est vide' };
  if (!till.canChangePrices && till.hasPriceChanges()) {
    return { kind: 'error', text: PRICE_CHANGE_REFUSED };
  }
  return null;
}

function commonFields(till: Till, now: Date, anonymous: string): CartRecord {
  const name = (till.client.client_nom ?? '').trim();
  return {
    // Copies, so a cart edited while the post is in flight cannot change what was sent.
    produits: till.produitsVente.map((l) => ({ ...l })),
    montant_total: till.finalTotal,
    date: saleDate(till, now),
    remise: till.reduction,
    surplus: till.totalSurplus,
    client_nom: name === '' ? anonymous : name,
    client_numero: till.client.numero,
    adresse: till.client.adresse,
  };
}
