import {
  PRICE_CHANGE_REFUSED,
  Till,
  TillProduct,
  buildProformaRecord,
  buildSaleRecord,
  pickedDay,
} from './index';

const riz: TillProduct = { id: 1, nom: 'Riz 5kg', prix_detail: 1000, stock: { quantite: 10 } };
// 23:59:30 UTC on 14 December; the screen may have opened hours earlier.
const now = new Date(Date.UTC(2026, 11, 14, 23, 59, 30));

function cart(canChangePrices = true): Till {
  const t = new Till(canChangePrices);
  t.onStock(riz);
  t.onStock(riz);
  return t;
}

describe('sale record', () => {
  it('lists its fields in order, dated when validated, walk-in customer as ANONYME', () => {
    const t = cart();
    t.setLineDiscount(riz, 100);
    t.onGlobalReductionChange(300);
    t.setPaymentMethod('especes');
    t.setMontantRecuPreset(5000);
    t.client = { client_nom: '  ', numero: '77 00 00 00', adresse: null };
    const out = buildSaleRecord(t, now);
    expect(out.ok).toBe(true);
    if (!out.ok) return;
    expect(Object.keys(out.record)).toEqual([
      'produits',
      'montant_total',
      'date',
      'remise',
      'surplus',
      'client_nom',
      'client_numero',
      'adresse',
      'type_paiement',
      'moyen_paiement',
      'montant_recu',
      'monnaie_rendue',
      'montant_avance',
      'is_proforma',
    ]);
    expect(out.record).toMatchObject({
      montant_total: 1700,
      date: '2026-12-14 23:59:30',
      remise: 300,
      surplus: 0,
      client_nom: 'ANONYME',
      client_numero: '77 00 00 00',
      adresse: null,
      type_paiement: 'contant',
      moyen_paiement: 'especes',
      montant_recu: 5000,
      monnaie_rendue: 3300,
      montant_avance: 0,
      is_proforma: false,
    });
    expect(Object.keys(out.record.produits[0])).toEqual([
      'produits',
      'prix',
      'prix_vendu',
      'remise_unitaire',
      'surplus_unitaire',
      'quantite',
      'montant',
    ]);
    // What was built does not follow later edits of the cart.
    t.onAdd(riz);
    expect(out.record.produits[0].quantite).toBe(2);
  });

  it('credit: advance sent, no change, stale cash amount kept as typed', () => {
    const t = cart();
    t.setPaymentMethod('especes');
    t.setPaymentMethod('credit');
    t.montantAvance = 500;
    t.client.client_nom = 'Awa Traoré';
    t.datePicked = '2026-12-01';
    const out = buildSaleRecord(t, now);
    expect(out.ok && out.record).toMatchObject({
      date: '2026-12-01',
      client_nom: 'Awa Traoré',
      type_paiement: 'credit',
      moyen_paiement: 'credit',
      montant_recu: 2000,
      monnaie_rendue: 0,
      montant_avance: 500,
    });
  });

  it('pro-forma: no payment fields, walk-in customer as Anonyme', () => {
    const t = cart();
    const out = buildProformaRecord(t, now);
    expect(out.ok && out.record).toEqual({
      produits: t.produitsVente,
      montant_total: 2000,
      date: '2026-12-14 23:59:30',
      remise: 0,
      surplus: 0,
      client_nom: 'Anonyme',
      client_numero: null,
      adresse: null,
      is_proforma: true,
    });
  });

  type Refusal = [string, () => Till, string];
  it.each<Refusal>([
    ['empty cart', () => new Till(true), 'Le panier est vide'],
    [
      'credit advance above the total',
      () => {
        const t = cart();
        t.setPaymentMethod('credit');
        t.montantAvance = 2001;
        return t;
      },
      "L'avance ne peut pas dépasser le montant total.",
    ],
    [
      'discount from a user without the price-change permission',
      () => {
        const t = cart(false);
        t.produitsVente[0].remise_unitaire = 100; // bound straight to the field, bypassing the setter
        return t;
      },
      PRICE_CHANGE_REFUSED,
    ],
  ])('refuses: %s', (_name, make, text) => {
    expect(buildSaleRecord(make(), now)).toEqual({ ok: false, message: { kind: 'error', text } });
  });

  it('the pro-forma follows the same permission and empty-cart rules', () => {
    const t = cart(false);
    t.produitsVente[0].surplus_unitaire = 50;
    expect(buildProformaRecord(t, now).ok).toBe(false);
    expect(buildProformaRecord(new Till(true), now).ok).toBe(false);
  });

  it.each([
    ['2026-12-01', '2026-12-01'],
    ['2026-02-29', null],
    ['', null],
    [null, null],
    ['01/12/2026', null],
  ])('picked day %j → %j', (value, day) => {
    expect(pickedDay(value)).toBe(day);
  });
});
