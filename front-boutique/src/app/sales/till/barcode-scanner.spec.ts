import {
  BarcodeScanBuffer,
  Till,
  TillProduct,
  addScannedProduct,
  filterCatalogue,
  findScannedProduct,
  stockBadgeClass,
} from './index';

/** Keys typed at a steady pace from t = 1000 ms. */
function typed(text: string, everyMs: number, focus = false): [string, number, boolean][] {
  return [...text].map((k, i) => [k === '\n' ? 'Enter' : k, 1000 + i * everyMs, focus]);
}

describe('BarcodeScanBuffer', () => {
  type Case = [string, [string, number, boolean][], (string | null)[]];
  // prettier-ignore
  const cases: Case[] = [
    ['scanner burst ending with Enter', typed('ABC123\n', 10), ['ABC123']],
    ['one character and Enter is ignored', typed('7\n', 10), []],
    ['keys more than 120 ms apart start a new code',
      [['X', 1000, false], ['Y', 1010, false], ['1', 1200, false], ['2', 1210, false], ['Enter', 1220, false]], ['12']],
    ['a pause of exactly 120 ms keeps the code',
      [['A', 1000, false], ['B', 1120, false], ['Enter', 1130, false]], ['AB']],
    ['human typing in a field feeds nothing', typed('riz\n', 150, true), []],
    ['a code never starts while a field has focus', typed('9876\n', 20, true), []],
    ['a started code goes on in a field while keys stay under 60 ms apart',
      [['A', 1000, false], ['B', 1059, true], ['C', 1119, true], ['Enter', 1125, true]], ['AB']],
    ['special keys are not characters',
      [['Shift', 1000, false], ['A', 1005, false], ['Tab', 1010, false], ['b', 1015, false], ['Enter', 1020, false]], ['Ab']],
    ['two scans in a row',
      [...typed('AA\n', 5), ['B', 2000, false], ['B', 2005, false], ['Enter', 2010, false]], ['AA', 'BB']],
  ];

  it.each(cases)('%s', (_name, keys, codes) => {
    const buffer = new BarcodeScanBuffer();
    const got = keys.map(([k, at, focus]) => buffer.press(k, at, focus)).filter((c) => c !== null);
    expect(got).toEqual(codes);
  });
});

const catalogue: TillProduct[] = [
  {
    id: 12,
    nom: 'Lait',
    reference: 'REF-1',
    code_barre: '6001',
    stock: { quantite: 1 },
    prix_detail: 500,
    categorie: { nom: 'Frais' },
  },
  { id: 6001, nom: 'Savon', reference: null, stock: { quantite: 5 }, prix_detail: 300 },
  { id: 7, nom: 'ref-1', stock: { quantite: 5 }, prix_detail: 100, categorie: { nom: 'Hygiène' } },
  { id: 8, nom: 'Thé vert', reference: 'T-8', stock: null, prix_detail: 250 },
];

describe('scanned code look-up', () => {
  it.each([
    ['reference, any letter case, first in list order', 'ref-1', 12],
    ['barcode before a later id', '6001', 12],
    ['name', 'SAVON', 6001],
    ['id as text', '8', 8],
    ['unknown', 'nothing', undefined],
  ])('%s', (_name, code, id) => {
    expect(findScannedProduct(catalogue, code)?.id).toBe(id);
  });

  it('tones and messages follow what really happened to the cart', () => {
    const till = new Till(true);
    expect(addScannedProduct(till, catalogue, '6001')).toEqual({
      tone: 'success',
      message: { kind: 'success', text: 'Scanné : Lait', title: 'Code-barres' },
    });
    expect(addScannedProduct(till, catalogue, '6001')).toEqual({
      tone: 'failure',
      message: { kind: 'warning', text: 'Stock insuffisant' },
    });
    expect(addScannedProduct(till, catalogue, 'T-8')).toEqual({
      tone: 'failure',
      message: { kind: 'error', text: 'Rupture de stock' },
    });
    expect(addScannedProduct(till, catalogue, 'zz9')).toEqual({
      tone: 'failure',
      message: {
        kind: 'warning',
        text: 'Aucun article trouvé pour : "zz9"',
        title: 'Article inconnu',
      },
    });
    expect(till.produitsVente.map((l) => [l.produits.id, l.quantite])).toEqual([[12, 1]]);
  });
});

describe('till catalogue table', () => {
  it.each([
    ['', [12, 6001, 7, 8]],
    ['  REF ', [12, 7]],
    ['hyg', [7]],
    ['thé', [8]],
  ])('search %j', (text, ids) => {
    expect(filterCatalogue(catalogue, text).map((p) => p.id)).toEqual(ids);
  });

  it.each([
    [11, 'vd-badge-success'],
    [10, 'vd-badge-warning'],
    [1, 'vd-badge-warning'],
    [0, 'vd-badge-danger'],
    [-2, 'vd-badge-danger'],
    [undefined, 'vd-badge-danger'],
  ])('stock %j → %s', (q, badge) => {
    expect(stockBadgeClass(q)).toBe(badge);
  });
});
