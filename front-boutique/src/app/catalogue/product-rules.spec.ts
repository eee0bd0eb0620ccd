import { purchasePrice, salePrice, stockQuantity, stockStatus } from './product-rules';

describe('stock status', () => {
  it.each([
    [-3, 'Rupture'],
    [0, 'Rupture'],
    [null, 'Rupture'],
    [0.5, 'Faible'],
    [5, 'Faible'],
    ['5', 'Faible'],
    [6, 'En stock'],
  ])('%j → %s', (q, status) => {
    expect(stockStatus(q)).toBe(status);
  });
});

describe('quantity and price fallbacks', () => {
  it.each([
    [
      'stock line first',
      {
        prix_achat: 1,
        prix_vente: 2,
        prix_detail: 3,
        stock: { quantite: 4, prix_achat: 10, prix_vente: 20 },
      },
      [4, 10, 20],
    ],
    ['no stock line', { prix_achat: 1, prix_vente: 2, prix_detail: 3, stock: null }, [0, 1, 3]],
    [
      'zero prices fall through',
      {
        prix_achat: 1,
        prix_vente: 2,
        prix_detail: 0,
        stock: { quantite: -2, prix_achat: 0, prix_vente: 0 },
      },
      [-2, 1, 2],
    ],
    ['numeric text is read', { prix_vente: '1500', stock: { quantite: '7' } }, [7, 0, 1500]],
    ['nothing set', {}, [0, 0, 0]],
  ])('%s', (_name, product, [q, achat, vente]) => {
    expect([stockQuantity(product), purchasePrice(product), salePrice(product)]).toEqual([
      q,
      achat,
      vente,
    ]);
  });
});
