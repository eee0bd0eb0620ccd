import { CatalogueSearch, filterCatalogue } from './till-catalogue';
import { TillProduct } from './till-types';

const catalogue: TillProduct[] = [
  { id: 1, nom: 'Savon Lux', reference: 'SAV-01', categorie: { nom: 'Hygiène' } },
  { id: 2, nom: 'Savon noir', reference: null, categorie: null },
  { id: 3, nom: 'Riz parfumé', reference: 'RIZ-5', categorie: { nom: 'Épicerie' } },
  { id: 4, nom: 'Sachet', reference: 'SA-9', categorie: { nom: 'Savonnerie' } },
];

describe('CatalogueSearch', () => {
  it('answers every keystroke of a session like a fresh scan would', () => {
    const search = new CatalogueSearch(catalogue);
    for (const typed of ['s', 'sa', 'sav', 'savo', 'sav', 'sa', 'sa-', 'riz', 'RIZ-5', '', 'épi', 'zzz', 'z']) {
      expect(search.filter(typed).map((p) => p.id), typed).toEqual(
        catalogue.filter((p) => [p.nom, p.reference, p.categorie?.nom].some((f) => f != null && f.toLowerCase().includes(typed.trim().toLowerCase()))).map((p) => p.id),
      );
    }
  });

  it('never matches across two fields', () => {
    expect(filterCatalogue(catalogue, 'luxsav')).toEqual([]);
    expect(filterCatalogue(catalogue, 'lux sav')).toEqual([]);
  });
});
