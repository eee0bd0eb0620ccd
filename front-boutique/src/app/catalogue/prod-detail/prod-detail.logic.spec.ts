import { movementRow, natureBlock } from './prod-detail.logic';

describe('article sheet', () => {
  it.each([
    [{ type: 'ajout', quantite: 5, user: { name: 'Awa' }, description: 'Réapprovisionnement' }, 'Réapprovisionnement', '+5', 'Awa', 'Réapprovisionnement'],
    [{ type: 'vente', quantite: 2, user: null, description: '' }, 'Vente', '-2', 'Système', '-'],
    [{ type: 'retrait', quantite: 3, user: { name: '' }, description: 'Casse' }, 'retrait', '-3', 'Système', 'Casse'],
    [{ type: 'retour', quantite: 1 }, 'Retour', '+1', 'Système', '-'],
    [{ type: 'modification', quantite: -4 }, 'modification', '-4', 'Système', '-'],
  ])('movement %j', (m, type, quantite, operateur, commentaire) => {
    expect(movementRow(m)).toMatchObject({ type, quantite, operateur, commentaire });
  });

  it.each([
    ['librairie', { auteur: 'Hampâté Bâ', isbn: '978-2', editeur: 'NEA' }, 'Infos Librairie', ['Hampâté Bâ', '978-2', 'NEA']],
    ['vetement', { matiere: 'Wax', unite_mesure: 6, tailles: ['S', 'M'] }, 'Détails Mode', ['Wax', '6m', 'S, M']],
    ['alimentation', { date_expiration: '2026-04-09', num_lot: 'L7', temperature_stockage: '4°C' }, 'Traçabilité Alimentaire', ['09/04/2026', 'L7', '4°C']],
    ['telephonie', { marque: 'Tecno', modele: 'Spark', imei: '3569', ram: '4Go', stockage: '64Go' }, 'Spécifications Téléphonie', ['Tecno', 'Spark', '3569', '4Go/64Go']],
  ])('%s block', (slug, config, title, values) => {
    const block = natureBlock(slug, config);
    expect(block?.title).toBe(title);
    expect(block?.rows.map((r) => r.value)).toEqual(values);
  });

  it('has no block for other natures or without attributes', () => {
    expect(natureBlock('default', { auteur: 'x' })).toBeNull();
    expect(natureBlock('librairie', null)).toBeNull();
  });
});
