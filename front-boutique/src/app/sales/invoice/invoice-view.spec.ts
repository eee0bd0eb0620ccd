import { InvoiceData, buildInvoiceView } from './invoice-view';

const line = {
  nomProduit: 'Riz',
  quantite: 2,
  prixUnitaire: 5000,
  montant: 10000,
  prixBase: 5000,
  surplus: 0,
};

function rows(data: InvoiceData) {
  return buildInvoiceView([data])?.totals.map((r) => [r.key, r.amount]);
}

describe('invoice derived values', () => {
  // prettier-ignore
  it.each<[string, InvoiceData, unknown[], boolean]>([
    ['paid in full', { montant_total: 10000, montant_restant: 0 },
      [['brut', 10000], ['net', 10000], ['encaisse', 10000]], true],
    ['credit of 10000 with an advance of 4000', { montant_total: 10000, montant_avance: 4000, montant_restant: 6000 },
      [['brut', 10000], ['net', 10000], ['avance', 4000], ['regle', 4000], ['reste', 6000]], false],
    ['discount 500 on a net of 9500', { montant_total: 9500, montant_remis: 500 },
      [['brut', 10000], ['remise', 500], ['net', 9500], ['encaisse', 9500]], true],
    ['surcharge and discount: the rows add up to the net', { montant_total: 10300, montant_remis: 200, surplus: 500 },
      [['brut', 10000], ['surplus', 500], ['remise', 200], ['net', 10300], ['encaisse', 10300]], true],
    ['credit paid off since', { montant_total: '8000', montant_avance: '2000', montant_restant: '0' },
      [['brut', 8000], ['net', 8000], ['avance', 2000], ['encaisse', 8000]], true],
  ])('%s', (_name, data, expected, paid) => {
    const view = buildInvoiceView([{ produitAchat: [line], ...data }])!;
    expect(view.totals.map((r) => [r.key, r.amount])).toEqual(expected);
    expect([view.isPaid, view.statusLabel]).toEqual([
      paid,
      paid ? 'PAYÉ / SOLDÉ' : 'EN CRÉDIT (SOLDE DÛ)',
    ]);
  });

  it('brut total is what the lines add up to, surcharges included', () => {
    const view = buildInvoiceView([{ montant_total: 10300, montant_remis: 200, surplus: 500 }])!;
    expect([view.brutTotal, view.sousTotal]).toEqual([10500, 10000]);
    expect(rows({ montant_total: 1 })?.[0]).toEqual(['brut', 1]);
  });

  it('applies the shop defaults and reads the server number', () => {
    const view = buildInvoiceView([
      { numeroFacture: 'FAC-2026-00042', statut: 'credit', nomBoutique: '' },
    ])!;
    expect(view).toMatchObject({
      numeroFacture: 'FAC-2026-00042',
      nomBoutique: 'Ma Boutique',
      adresseBoutique: '-----',
      telephoneBoutique: '-----',
      couleurPrincipale: '#6b3afd',
      couleurSecondaire: '#d97706',
      logo: null,
      descriptionFacture: 'Gestion Commerciale & Comptabilité',
      nomCaissier: 'Caissier',
      footerFacture: 'Merci de votre visite !',
      moyenPaiement: 'credit',
      paymentLabel: 'Crédit (À terme)',
      montantRemis: 0,
      surplus: 0,
      montantAvance: 0,
      montantRestant: 0,
      montantRecu: 0,
      monnaieRendue: 0,
      lines: [],
    });
    expect(buildInvoiceView([{}])?.paymentLabel).toBe('Espèces');
  });

  it.each([
    ['ANONYME', null],
    ['Anonyme', null],
    ['Client Vêtement', null],
    ['  client de passage ', null],
    ['', null],
    ['Awa Traoré', 'Awa Traoré'],
    ['Anonyme Sarl', 'Anonyme Sarl'],
  ])('customer %j is shown as %j', (nomClient, shown) => {
    expect(buildInvoiceView([{ nomClient }])?.nomClient).toBe(shown);
  });

  it('notes the unit surcharge of a line that has one', () => {
    const view = buildInvoiceView([
      {
        produitAchat: [
          line,
          { ...line, nomProduit: 'Huile', prixUnitaire: 5100, surplus: 300, quantite: 3 },
        ],
      },
    ])!;
    expect(view.lines.map((l) => [l.rang, l.nomProduit, l.surplusUnitaire])).toEqual([
      [1, 'Riz', null],
      [2, 'Huile', 100],
    ]);
  });

  it.each([[[]], [null], [undefined]])('nothing to show for %j', (answer) => {
    expect(buildInvoiceView(answer)).toBeNull();
  });
});
