import { Till, TillProduct, getPrice, lineDisplay, PRICE_CHANGE_REFUSED } from './index';

const riz: TillProduct = {
  id: 1,
  nom: 'Riz 5kg',
  prix_detail: 1000,
  prix_master: 800,
  stock: { quantite: 10, prix_vente: 950 },
};
const huile: TillProduct = {
  id: 2,
  nom: 'Huile 1L',
  prix_detail: 0,
  prix_master: null,
  stock: { quantite: 3, prix_vente: '700' },
};
const sucre: TillProduct = { id: 3, nom: 'Sucre', prix_detail: 500, stock: { quantite: 0 } };

/** riz × 3 at 1000 with a surcharge of 100 and a discount of 50 a unit: G 3300, L 150. */
function rizCart(t: Till): void {
  t.onStock(riz);
  t.onQuantityChange(riz, 3);
  t.setLineSurcharge(riz, 100);
  t.setLineDiscount(riz, 50);
}

function state(t: Till) {
  return {
    G: t.grossTotal,
    L: t.lineDiscounts,
    extra: t.extraReduction,
    reduction: t.reduction,
    net: t.finalTotal,
    surplus: t.totalSurplus,
    lines: t.produitsVente.map((l) => [l.produits.id, l.quantite, l.prix, l.prix_vendu, l.montant]),
  };
}

describe('Till arithmetic', () => {
  type Case = [
    string,
    (t: Till) => unknown,
    Partial<ReturnType<typeof state>> & { said?: unknown },
  ];
  // prettier-ignore
  const cases: Case[] = [
    ['one line with surcharge and discount', rizCart,
      { G: 3300, L: 150, reduction: 150, net: 3150, surplus: 300, lines: [[1, 3, 1000, 1100, 1100]] }],
    ['overall amount below the line discounts keeps them',
      (t) => { rizCart(t); t.onGlobalReductionChange(100); },
      { extra: 0, reduction: 150, net: 3150 }],
    ['overall amount includes the line discounts',
      (t) => { rizCart(t); t.onGlobalReductionChange(500); },
      { extra: 350, reduction: 500, net: 2800 }],
    ['percentage on the gross, beyond the line discounts',
      (t) => { rizCart(t); t.setRemiseType('pourcentage'); t.onPourcentageReductionChange(10); },
      { extra: 180, reduction: 330, net: 2970 }],
    ['percentage below the line discounts adds nothing',
      (t) => { rizCart(t); t.setRemiseType('pourcentage'); t.setPourcentagePreset(2); },
      { extra: 0, reduction: 150, net: 3150 }],
    ['percentage rounds halves upward',
      (t) => { t.onStock(riz); t.setLineSurcharge(riz, 5); t.setRemiseType('pourcentage'); t.onPourcentageReductionChange(10); },
      { G: 1005, reduction: 101, net: 904 }],
    ['percentage follows the gross when lines change',
      (t) => { rizCart(t); t.setRemiseType('pourcentage'); t.onPourcentageReductionChange(10); t.onStock(huile); },
      { G: 4000, extra: 250, reduction: 400, net: 3600 }],
    ['percentage clamped to 100',
      (t) => { rizCart(t); t.setRemiseType('pourcentage'); t.onPourcentageReductionChange(150); },
      { reduction: 3300, net: 0 }],
    ['overall discount above the gross: net 0, discount capped at the gross',
      (t) => { rizCart(t); t.onGlobalReductionChange(99999); },
      { reduction: 3300, net: 0 }],
    ['unit discount above the selling price is capped at it',
      (t) => { t.onStock(riz); t.setLineDiscount(riz, 2500); },
      { L: 1000, reduction: 1000, net: 0 }],
    ['negative or non-numeric surcharge and discount count as 0',
      (t) => { t.onStock(riz); t.setLineSurcharge(riz, 'abc'); t.setLineDiscount(riz, -20); },
      { G: 1000, L: 0, surplus: 0, net: 1000 }],
    ['same product twice increments its line',
      (t) => { t.onStock(riz); return t.onStock(riz); },
      { lines: [[1, 2, 1000, 1000, 1000]], net: 2000, said: null }],
    ['adding beyond the stock warns and keeps the stock',
      (t) => { t.onStock(huile); t.onAdd(huile); t.onAdd(huile); return t.onStock(huile); },
      { lines: [[2, 3, 700, 700, 700]], said: { kind: 'warning', text: 'Stock insuffisant' } }],
    ['typed quantity above the stock is set to the stock',
      (t) => { t.onStock(huile); return t.onQuantityChange(huile, '9'); },
      { lines: [[2, 3, 700, 700, 700]], said: { kind: 'warning', text: 'Stock insuffisant. Disponible : 3' } }],
    ['typed quantity 0 removes the line',
      (t) => { rizCart(t); t.onQuantityChange(riz, 0); },
      { lines: [], G: 0, reduction: 0, net: 0 }],
    ['cleared quantity field changes nothing; fractions are cut',
      (t) => { t.onStock(riz); t.onQuantityChange(riz, ''); t.onQuantityChange(riz, null); t.onQuantityChange(riz, 'x'); t.onQuantityChange(riz, 2.7); },
      { lines: [[1, 2, 1000, 1000, 1000]] }],
    ['minus at quantity 1 removes the line',
      (t) => { t.onStock(riz); t.onStock(huile); t.onRemove(riz); },
      { lines: [[2, 1, 700, 700, 700]], net: 700 }],
    ['out of stock is refused',
      (t) => t.onStock(sucre),
      { lines: [], said: { kind: 'error', text: 'Rupture de stock' } }],
    ['new line announced',
      (t) => t.onStock(riz),
      { said: { kind: 'success', text: 'Riz 5kg ajouté au panier' } }],
    ['wholesale re-prices every line, keeping surcharge and discount',
      (t) => { rizCart(t); t.onStock(huile); return t.changePricingMode('gros'); },
      { lines: [[1, 3, 800, 900, 900], [2, 1, 700, 700, 700]], G: 3400, L: 150, net: 3250,
        said: { kind: 'info', text: 'Mode tarification : Grossiste' } }],
    ['back to retail', (t) => { rizCart(t); t.changePricingMode('gros'); return t.changePricingMode('detail'); },
      { lines: [[1, 3, 1000, 1100, 1100]], net: 3150, said: { kind: 'info', text: 'Mode tarification : Détail' } }],
    ['emptying the cart',
      (t) => { rizCart(t); return t.viderPanier(); },
      { lines: [], net: 0, said: { kind: 'info', text: 'Panier vidé' } }],
  ];

  it.each(cases)('%s', (_name, steps, expected) => {
    const t = new Till(true);
    const said = steps(t);
    const { said: expectedSaid, ...figures } = expected;
    expect(state(t)).toMatchObject(figures);
    if ('said' in expected) expect(said ?? null).toEqual(expectedSaid);
  });

  it('switching to a percentage derives it from the discount without recomputing; back keeps the amount', () => {
    const t = new Till(true);
    rizCart(t);
    t.onGlobalReductionChange(500);
    t.setRemiseType('pourcentage');
    expect([t.remisePourcentage, t.reduction]).toEqual([15, 500]);
    t.setRemiseType('montant');
    expect([t.extraReduction, t.reduction, t.finalTotal]).toEqual([350, 500, 2800]);
  });

  it('shows each line with its base amount and the tone of its change', () => {
    const t = new Till(true);
    rizCart(t);
    expect(lineDisplay(t.produitsVente[0])).toEqual({
      amount: 3150,
      baseAmount: 3000,
      surplusTotal: 300,
      remiseTotal: 150,
      tone: 'surplus',
    });
  });
});

describe('getPrice', () => {
  it.each([
    ['retail price', riz, 'detail', 1000],
    ['wholesale price', riz, 'gros', 800],
    ['zero retail falls to the stock price', huile, 'detail', 700],
    ['missing wholesale falls to the stock price', huile, 'gros', 700],
    ['nothing at all', { id: 9, nom: 'x' }, 'gros', 0],
  ] as const)('%s', (_n, product, mode, price) => {
    expect(getPrice(product, mode)).toBe(price);
  });
});

describe('Till payment', () => {
  type Case = [
    string,
    (t: Till) => void,
    { recu: unknown; change: number; reste: number; type: string; balance: unknown },
  ];
  // prettier-ignore
  const cases: Case[] = [
    ['cash with nothing received fills the net', (t) => t.setPaymentMethod('especes'),
      { recu: 3150, change: 0, reste: 0, type: 'contant', balance: { kind: 'change', amount: 0 } }],
    ['choosing cash again keeps a typed amount',
      (t) => { t.setPaymentMethod('especes'); t.montantRecu = 5000; t.setPaymentMethod('especes'); },
      { recu: 5000, change: 1850, reste: 0, type: 'contant', balance: { kind: 'change', amount: 1850 } }],
    ['incomplete amount', (t) => t.setMontantRecuPreset(2000),
      { recu: 2000, change: 0, reste: 0, type: 'contant', balance: { kind: 'incomplete', amount: 1150 } }],
    ['presets set, they do not add', (t) => { t.setMontantRecuPreset(5000); t.setMontantRecuPreset(10000); },
      { recu: 10000, change: 6850, reste: 0, type: 'contant', balance: { kind: 'change', amount: 6850 } }],
    ['exact amount preset', (t) => t.setMontantRecuPreset(0),
      { recu: 3150, change: 0, reste: 0, type: 'contant', balance: { kind: 'change', amount: 0 } }],
    ['credit after cash keeps the cash amount, gives no change',
      (t) => { t.setPaymentMethod('wave'); t.setPaymentMethod('credit'); t.montantAvance = 1000; },
      { recu: 3150, change: 0, reste: 2150, type: 'credit', balance: null }],
    ['advance above the total owes nothing', (t) => { t.setPaymentMethod('credit'); t.montantAvance = 9000; },
      { recu: 0, change: 0, reste: 0, type: 'credit', balance: null }],
    ['nothing received shows nothing', () => undefined,
      { recu: 0, change: 0, reste: 0, type: 'contant', balance: null }],
  ];

  it.each(cases)('%s', (_name, steps, e) => {
    const t = new Till(true);
    rizCart(t);
    steps(t);
    expect({
      recu: t.montantRecu,
      change: t.monnaieRendue,
      reste: t.resteAPayer,
      type: t.typePaiement,
      balance: t.receivedBalance,
    }).toEqual(e);
  });
});

describe('Till without the price-change permission', () => {
  it('refuses surcharges and discounts but still sells at tariff, wholesale included', () => {
    const t = new Till(false);
    t.onStock(riz);
    const refused = { kind: 'error', text: PRICE_CHANGE_REFUSED };
    expect(t.setLineSurcharge(riz, 100)).toEqual(refused);
    expect(t.setLineDiscount(riz, 100)).toEqual(refused);
    expect(t.onGlobalReductionChange(100)).toEqual(refused);
    expect(t.setPourcentagePreset(10)).toEqual(refused);
    t.changePricingMode('gros');
    expect([t.finalTotal, t.reduction, t.hasPriceChanges()]).toEqual([800, 0, false]);
  });
});

describe('Till reset after a sale', () => {
  it('empties cart, discounts, amounts and customer; keeps payment mode, pricing mode and picked day', () => {
    const t = new Till(true);
    rizCart(t);
    t.changePricingMode('gros');
    t.setRemiseType('pourcentage');
    t.onPourcentageReductionChange(10);
    t.setPaymentMethod('carte');
    t.montantAvance = 100;
    t.datePicked = '2026-12-01';
    t.client = { client_nom: 'Awa', numero: '77', adresse: 'Bamako' };
    t.resetForm();
    expect(t).toMatchObject({
      produitsVente: [],
      montantTotal: 0,
      reduction: 0,
      extraReduction: 0,
      totalSurplus: 0,
      remisePourcentage: 0,
      montantRecu: 0,
      montantAvance: 0,
      remiseType: 'montant',
      client: { client_nom: null, numero: null, adresse: null },
      moyenPaiement: 'carte',
      pricingMode: 'gros',
      datePicked: '2026-12-01',
    });
  });
});
