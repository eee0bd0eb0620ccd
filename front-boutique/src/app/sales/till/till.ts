/**
 * The till's state and arithmetic, free of Angular so it can be tested as plain code.
 *
 * One `Till` holds one cashier's cart, payment and customer form. The screen binds to its public
 * fields and calls its operations; every operation that changes the cart recomputes the totals
 * itself and answers the message the screen should show (or null), so the screen never decides
 * a text. Amounts are plain FCFA numbers.
 *
 * Two rules keep every cart postable, because the server refuses (and the offline queue would
 * then hold forever) a discount above the price it applies to:
 * - a line's unit discount is capped at the line's unit selling price;
 * - the overall discount is capped at the gross, so the net is never negative.
 *
 * Surcharges and discounts need the `can_change_prices` permission: without it the setters refuse
 * and the record builders (sale-record.ts) refuse a cart that carries any.
 */
import { firstPrice, stockQuantity, toAmount } from '../../catalogue/product-rules';
import {
  CartLine,
  CustomerForm,
  PricingMode,
  RemiseType,
  TillMessage,
  TillProduct,
  TypePaiement,
} from './till-types';

export const PRICE_CHANGE_REFUSED =
  "La modification des prix est réservée à l'administrateur ou aux utilisateurs disposant de l'autorisation déléguée.";

/** Payment modes in button order (three a row). */
export const PAYMENT_MODES = [
  { code: 'especes', label: 'Espèces', image: null, alt: null },
  { code: 'wave', label: 'Wave', image: 'paiement/wave.png', alt: 'Wave' },
  {
    code: 'orange_money',
    label: 'O. Money',
    image: 'paiement/orange_money.png',
    alt: 'Orange Money',
  },
  { code: 'moov_money', label: 'Moov Money', image: 'paiement/moov_money.png', alt: 'Moov Money' },
  { code: 'carte', label: 'Carte / Vir.', image: 'paiement/carte_bancaire.png', alt: 'Carte' },
  { code: 'credit', label: 'À Crédit', image: null, alt: null },
] as const;

export const PERCENT_PRESETS = [5, 10, 15, 20, 25] as const;
export const AMOUNT_RECEIVED_PRESETS = [1000, 2000, 5000, 10000, 20000, 50000] as const;

/** Nearest whole franc, halves upward. */
export function roundHalfUp(value: number): number {
  return Math.floor(value + 0.5);
}

/** Unit price of a product in a pricing mode; a zero or missing price falls through. */
export function getPrice(product: TillProduct, mode: PricingMode): number {
  const first = mode === 'gros' ? product.prix_master : product.prix_detail;
  return firstPrice(first, product.stock?.prix_vente);
}

/** A typed amount as a number ≥ 0 (anything else counts as 0). */
function nonNegative(value: unknown): number {
  return Math.max(0, toAmount(value));
}

/** What the received-amount panel shows: change to give back, or what is still missing. */
export type ReceivedBalance =
  { kind: 'change'; amount: number } | { kind: 'incomplete'; amount: number };

export class Till {
  produitsVente: CartLine[] = [];
  pricingMode: PricingMode = 'detail';
  remiseType: RemiseType = 'montant';
  remisePourcentage = 0;
  extraReduction = 0;
  reduction = 0;
  totalSurplus = 0;
  montantTotal = 0;
  typePaiement: TypePaiement = 'contant';
  moyenPaiement: string = 'especes';
  montantRecu: number | null = 0;
  montantAvance: number | null = 0;
  /** The day the cashier picked ("YYYY-MM-DD"); null dates the sale when it is validated. */
  datePicked: string | null = null;
  client: CustomerForm = { client_nom: null, numero: null, adresse: null };

  constructor(readonly canChangePrices: boolean) {}

  /** Net to collect. */
  get finalTotal(): number {
    return this.montantTotal;
  }

  /** Gross: Σ (prix + surplus) × quantity. */
  get grossTotal(): number {
    return this.produitsVente.reduce((s, l) => s + (l.prix + l.surplus_unitaire) * l.quantite, 0);
  }

  /** Σ unit discount × quantity. */
  get lineDiscounts(): number {
    return this.produitsVente.reduce((s, l) => s + l.remise_unitaire * l.quantite, 0);
  }

  get monnaieRendue(): number {
    if (this.typePaiement === 'credit') return 0;
    return Math.max(0, nonNegative(this.montantRecu) - this.finalTotal);
  }

  get resteAPayer(): number {
    if (this.typePaiement !== 'credit') return 0;
    return Math.max(0, this.finalTotal - nonNegative(this.montantAvance));
  }

  /** Null while nothing has been received, and for a credit sale (whose cash field is hidden). */
  get receivedBalance(): ReceivedBalance | null {
    if (this.typePaiement === 'credit') return null;
    const recu = nonNegative(this.montantRecu);
    if (recu <= 0) return null;
    return recu >= this.finalTotal
      ? { kind: 'change', amount: recu - this.finalTotal }
      : { kind: 'incomplete', amount: this.finalTotal - recu };
  }

  lineOf(product: TillProduct): CartLine | undefined {
    return this.produitsVente.find((l) => l.produits.id === product.id);
  }

  isInCart(product: TillProduct): boolean {
    return this.lineOf(product) !== undefined;
  }

  calculateTotal(): void {
    let surplus = 0;
    let discounts = 0;
    let gross = 0;
    for (const line of this.produitsVente) {
      line.surplus_unitaire = nonNegative(line.surplus_unitaire);
      line.prix_vendu = line.prix + line.surplus_unitaire;
      line.montant = line.prix_vendu;
      line.remise_unitaire = Math.min(nonNegative(line.remise_unitaire), line.prix_vendu);
      surplus += line.surplus_unitaire * line.quantite;
      discounts += line.remise_unitaire * line.quantite;
      gross += line.prix_vendu * line.quantite;
    }
    this.totalSurplus = surplus;
    if (this.remiseType === 'pourcentage' && this.remisePourcentage > 0) {
      const p = roundHalfUp((gross * this.remisePourcentage) / 100);
      this.extraReduction = Math.max(0, p - discounts);
    }
    this.extraReduction = Math.min(
      nonNegative(this.extraReduction),
      Math.max(0, gross - discounts),
    );
    this.reduction = discounts + this.extraReduction;
    this.montantTotal = Math.max(0, gross - this.reduction);
  }

  /** Adds one unit of a product (row click, row button, scanner). */
  onStock(product: TillProduct): TillMessage | null {
    if (this.isInCart(product)) return this.onAdd(product);
    if (stockQuantity(product) <= 0) return { kind: 'error', text: 'Rupture de stock' };
    const prix = getPrice(product, this.pricingMode);
    this.produitsVente.push({
      produits: product,
      prix,
      prix_vendu: prix,
      remise_unitaire: 0,
      surplus_unitaire: 0,
      quantite: 1,
      montant: prix,
    });
    this.calculateTotal();
    return { kind: 'success', text: `${product.nom} ajouté au panier` };
  }

  onAdd(product: TillProduct): TillMessage | null {
    const line = this.lineOf(product);
    if (!line) return null;
    if (line.quantite >= stockQuantity(product)) {
      return { kind: 'warning', text: 'Stock insuffisant' };
    }
    line.quantite += 1;
    this.calculateTotal();
    return null;
  }

  onRemove(product: TillProduct): void {
    const line = this.lineOf(product);
    if (!line) return;
    if (line.quantite > 1) line.quantite -= 1;
    else this.removeLine(line);
    this.calculateTotal();
  }

  onDelete(product: TillProduct): void {
    const line = this.lineOf(product);
    if (line) this.removeLine(line);
    this.calculateTotal();
  }

  /**
   * A typed quantity. Text that is not a number (a field being cleared) changes nothing;
   * fractions are cut to whole units.
   */
  onQuantityChange(product: TillProduct, typed: unknown): TillMessage | null {
    const line = this.lineOf(product);
    const blank = typed == null || (typeof typed === 'string' && typed.trim() === '');
    const value = blank ? NaN : Number(typed);
    if (!line || !Number.isFinite(value)) return null;
    const wanted = Math.trunc(value);
    const stock = stockQuantity(product);
    let message: TillMessage | null = null;
    if (wanted <= 0) {
      this.removeLine(line);
    } else if (wanted > stock) {
      message = { kind: 'warning', text: `Stock insuffisant. Disponible : ${stock}` };
      if (stock > 0) line.quantite = stock;
      else this.removeLine(line);
    } else {
      line.quantite = wanted;
    }
    this.calculateTotal();
    return message;
  }

  /** The screen calls these after binding a line's discount or surcharge field. */
  onDiscountChange(): void {
    this.calculateTotal();
  }

  onSurplusChange(): void {
    this.calculateTotal();
  }

  setLineDiscount(product: TillProduct, typed: unknown): TillMessage | null {
    return this.setLineFigure(product, 'remise_unitaire', typed);
  }

  setLineSurcharge(product: TillProduct, typed: unknown): TillMessage | null {
    return this.setLineFigure(product, 'surplus_unitaire', typed);
  }

  changePricingMode(mode: PricingMode): TillMessage {
    this.pricingMode = mode;
    for (const line of this.produitsVente) line.prix = getPrice(line.produits, mode);
    this.calculateTotal();
    const label = mode === 'gros' ? 'Grossiste' : 'Détail';
    return { kind: 'info', text: `Mode tarification : ${label}` };
  }

  setRemiseType(type: RemiseType): void {
    this.remiseType = type;
    if (type === 'pourcentage') {
      const gross = this.grossTotal;
      this.remisePourcentage =
        gross > 0 && this.reduction > 0
          ? Math.min(100, roundHalfUp((this.reduction / gross) * 100))
          : 0;
      return;
    }
    this.calculateTotal();
  }

  /** The whole overall discount typed as an amount, line discounts included. */
  onGlobalReductionChange(amount: unknown): TillMessage | null {
    if (!this.canChangePrices) return refused();
    this.extraReduction = Math.max(0, nonNegative(amount) - this.lineDiscounts);
    this.calculateTotal();
    return null;
  }

  onPourcentageReductionChange(percent: unknown): TillMessage | null {
    if (!this.canChangePrices) return refused();
    this.remisePourcentage = Math.min(100, nonNegative(percent));
    // Recompute first so the percentage applies to the gross of the current lines.
    this.calculateTotal();
    const p = roundHalfUp((this.grossTotal * this.remisePourcentage) / 100);
    this.extraReduction = Math.max(0, p - this.lineDiscounts);
    this.calculateTotal();
    return null;
  }

  setPourcentagePreset(percent: number): TillMessage | null {
    return this.onPourcentageReductionChange(percent);
  }

  setPaymentMethod(code: string): void {
    this.moyenPaiement = code;
    if (code === 'credit') {
      this.typePaiement = 'credit';
      return;
    }
    this.typePaiement = 'contant';
    if (nonNegative(this.montantRecu) === 0) this.montantRecu = this.finalTotal;
  }

  /** 0 stands for "Montant exact". */
  setMontantRecuPreset(amount: number): void {
    this.montantRecu = amount === 0 ? this.finalTotal : amount;
  }

  /** Empties the cart once the cashier confirmed. */
  viderPanier(): TillMessage | null {
    if (this.produitsVente.length === 0) return null;
    this.produitsVente = [];
    this.calculateTotal();
    return { kind: 'info', text: 'Panier vidé' };
  }

  /** After a sale: the payment mode, the pricing mode and the picked date stay. */
  resetForm(): void {
    this.produitsVente = [];
    this.montantTotal = 0;
    this.reduction = 0;
    this.extraReduction = 0;
    this.totalSurplus = 0;
    this.remisePourcentage = 0;
    this.montantRecu = 0;
    this.montantAvance = 0;
    this.remiseType = 'montant';
    this.client = { client_nom: null, numero: null, adresse: null };
  }

  /** Carries surcharges or discounts that need `can_change_prices`. */
  hasPriceChanges(): boolean {
    return (
      this.extraReduction > 0 ||
      this.produitsVente.some((l) => l.remise_unitaire > 0 || l.surplus_unitaire > 0)
    );
  }

  private setLineFigure(
    product: TillProduct,
    field: 'remise_unitaire' | 'surplus_unitaire',
    typed: unknown,
  ): TillMessage | null {
    if (!this.canChangePrices) return refused();
    const line = this.lineOf(product);
    if (!line) return null;
    line[field] = nonNegative(typed);
    this.calculateTotal();
    return null;
  }

  private removeLine(line: CartLine): void {
    this.produitsVente = this.produitsVente.filter((l) => l !== line);
  }
}

function refused(): TillMessage {
  return { kind: 'error', text: PRICE_CHANGE_REFUSED };
}

/** Per-line figures the cart panel shows. */
export function lineDisplay(line: CartLine): {
  amount: number;
  baseAmount: number;
  surplusTotal: number;
  remiseTotal: number;
  tone: 'surplus' | 'remise' | null;
} {
  const surplusTotal = line.surplus_unitaire * line.quantite;
  const remiseTotal = line.remise_unitaire * line.quantite;
  return {
    amount: (line.prix + line.surplus_unitaire - line.remise_unitaire) * line.quantite,
    baseAmount: line.prix * line.quantite,
    surplusTotal,
    remiseTotal,
    tone: surplusTotal > 0 ? 'surplus' : remiseTotal > 0 ? 'remise' : null,
  };
}
