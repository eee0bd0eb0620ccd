import { getPaymentLabel } from './payment-label';

describe('getPaymentLabel', () => {
  it.each([
    ['especes', 'Espèces'],
    ['contant', 'Comptant / Espèces'],
    ['wave', 'Wave Mobile Money'],
    ['om', 'Orange Money'],
    ['Orange_Money', 'Orange Money'],
    ['MOOV', 'Moov Money'],
    ['moov_money', 'Moov Money'],
    ['momo', 'Moov Money'],
    ['mtn_momo', 'Moov Money'],
    ['carte', 'Carte Bancaire'],
    ['card', 'Carte Bancaire'],
    ['cheque', 'Chèque'],
    ['Credit', 'Crédit (À terme)'],
    ['bon', 'BON'],
    ['toString', 'TOSTRING'],
    ['', 'Espèces'],
    [null, 'Espèces'],
    [undefined, 'Espèces'],
  ])('%j → %s', (code, label) => {
    expect(getPaymentLabel(code)).toBe(label);
  });
});
