import { pdfBody } from './export.service';

describe('PDF request body', () => {
  beforeEach(() => localStorage.clear());

  it.each([
    ['facture', 12, { boutique_id: '7', format: 'A4' }, '3', { type: 'facture', id: 12, boutique_id: 7, format: 'A4' }],
    ['inventaire', 5, {}, '3', { type: 'inventaire', id: 5, boutique_id: 5 }],
    ['inventaire', 0, {}, '3', { type: 'inventaire', id: 0, boutique_id: 3 }],
    ['journal', 0, { type: 'grand_livre' }, null, { type: 'grand_livre', id: 0 }],
    ['bilan', 0, { boutique_id: 'null' }, 'undefined', { type: 'bilan', id: 0 }],
  ])('%s %i %j with current shop %s', (type, id, extra, current, expected) => {
    expect(pdfBody(type, id, extra, current)).toEqual(expected);
  });

  it('falls back on the stored shop', () => {
    localStorage.setItem('boutique_id', '9');
    expect(pdfBody('facture', 1, {}, null)).toEqual({ type: 'facture', id: 1, boutique_id: 9 });
  });
});
