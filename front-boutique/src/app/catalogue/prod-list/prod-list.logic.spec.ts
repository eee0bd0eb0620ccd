import { Produit } from '../produit.model';
import {
  BAD_HEADER_TEXT,
  EMPTY_FILE_TEXT,
  checkImportCsv,
  csvQuoted,
  exportFileName,
  exportedProducts,
  filterProducts,
  importFailureText,
  importTemplateCsv,
  isCsvFile,
  listPrice,
  pageAfter,
  pageCount,
  pageSlice,
  quantityBadge,
  restoreQuantityWarning,
  rowNumber,
  stockExportCsv,
} from './prod-list.logic';

const HEADER = 'nom;reference;prix_achat;prix_vente;prix_master;quantite;description';

function produit(id: number, fields: Partial<Produit> = {}): Produit {
  return { id, nom: `Article ${id}`, ...fields };
}

/** The export's lines without the byte-order mark, split on the line ends it uses. */
function exportLines(list: Produit[], unit = 'Unités'): string[] {
  const csv = stockExportCsv(list, unit);
  expect(csv.startsWith('\uFEFF')).toBe(true);
  expect(csv.slice(1).split('\n').every((l, i, all) => i === all.length - 1 || l.endsWith('\r'))).toBe(true);
  return csv.slice(1).split('\r\n');
}

describe('stock export', () => {
  it('header names the unit, "Unités" when the nature has none', () => {
    expect(exportLines([], 'Litres')[0]).toBe(
      '"Référence";"Désignation";"Catégorie";"Stock Actuel (Litres)";"Prix Achat (FCFA)";"Prix Vente (FCFA)";' +
        '"Valeur Stock Achat (FCFA)";"Valeur Stock Vente (FCFA)";"Marge Potentielle (FCFA)";"Statut Stock"',
    );
    expect(exportLines([], '')[0]).toContain('"Stock Actuel (Unités)"');
  });

  it.each([
    [
      'stock line prices first',
      produit(1, { reference: 'R1', categorie: { nom: 'Outils' }, prix_achat: 1, stock: { quantite: 10, prix_achat: 300, prix_vente: 500 } }),
      '"R1";"Article 1";"Outils";10;300;500;3000;5000;2000;"En stock"',
    ],
    [
      'no stock line: quantity 0, values 0, shortage; sale price falls back to the retail price',
      produit(2, { prix_achat: 100, prix_detail: 250, prix_vente: 200, stock: null }),
      '"#PROD-2";"Article 2";"Général";0;100;250;0;0;0;"Rupture"',
    ],
    ['quantity 5 is low', produit(3, { stock: { quantite: 5, prix_achat: 10, prix_vente: 12 } }), '"#PROD-3";"Article 3";"Général";5;10;12;50;60;10;"Faible"'],
    ['quantity 6 is in stock', produit(4, { stock: { quantite: 6, prix_vente: 1 } }), '"#PROD-4";"Article 4";"Général";6;0;1;0;6;6;"En stock"'],
    [
      'quotes inside text are doubled',
      produit(5, { reference: 'PVC 3/4"', nom: 'Tube "pro"; 2m', categorie: null }),
      '"PVC 3/4""";"Tube ""pro""; 2m";"Général";0;0;0;0;0;0;"Rupture"',
    ],
    ['missing name is empty text', { id: 6, stock: { quantite: 1 } } as Produit, '"#PROD-6";"";"Général";1;0;0;0;0;0;"Faible"'],
  ])('%s', (_case, p, line) => {
    const lines = exportLines([p]);
    expect(lines).toHaveLength(2);
    expect(lines[1]).toBe(line);
  });

  it.each([
    [null, '""'],
    [undefined, '""'],
    ['', '""'],
    ['a"b', '"a""b"'],
    [0, '"0"'],
  ])('quoting %j → %s', (v, out) => {
    expect(csvQuoted(v)).toBe(out);
  });

  it('keeps products with quantity above 0 for the in-stock choice, everything for the full one', () => {
    const list = [
      produit(1, { stock: { quantite: 3 } }),
      produit(2, { stock: { quantite: 0 } }),
      produit(3, { stock: { quantite: -1 } }),
      produit(4),
    ];
    expect(exportedProducts(list, 'en_stock').map((p) => p.id)).toEqual([1]);
    expect(exportedProducts(list, 'catalogue_complet').map((p) => p.id)).toEqual([1, 2, 3, 4]);
  });

  it.each([
    // late evening west of Greenwich is already the next day in UTC, and the reverse east of it
    ['en_stock', new Date('2026-03-31T22:30:00-02:00'), 'inventaire_stock_en_stock_2026-04-01.csv'],
    ['catalogue_complet', new Date('2026-01-05T00:10:00+01:00'), 'inventaire_stock_catalogue_complet_2026-01-04.csv'],
  ] as const)('file name for %s at %s', (kind, now, name) => {
    expect(exportFileName(kind, now)).toBe(name);
  });
});

describe('import template', () => {
  it('is the header and three example lines, CR LF, after a byte-order mark', () => {
    const csv = importTemplateCsv();
    expect(csv.startsWith('\uFEFF')).toBe(true);
    const lines = csv.slice(1).split('\r\n');
    expect(lines[0]).toBe(HEADER);
    expect(lines.slice(1)).toEqual([
      'Marteau de menuisier 300g;REF-MART-01;3500;5000;4500;25;Manche en bois ergonomique',
      'Jeu de tournevis 6 pièces;REF-TOUR-02;4000;6500;6000;15;Tournevis isolés électricien',
      'Mètre ruban 5m professionnel;REF-METR-03;1500;2500;2200;40;Boîtier résistant aux chocs',
    ]);
    // the template passes its own check
    expect(checkImportCsv(csv)).toMatchObject({ valid: true, count: 3 });
  });
});

describe('import file check', () => {
  it.each([
    ['exact header, LF', `${HEADER}\na;b;1;2;3;4;d`, 1],
    ['upper case, CR LF', `${HEADER.toUpperCase()}\r\na;b;1;2;3;4;d\r\n`, 1],
    ['spaces around names', ` nom ; reference;prix_achat ;prix_vente;prix_master;quantite;description \n`, 0],
    ['byte-order mark', `\uFEFF${HEADER}\r\nx;y;1;2;3;4;z`, 1],
    ['header only', HEADER, 0],
    ['blank lines are not articles', `\n${HEADER}\n\n   \na;;;;;;\n\n`, 1],
    ['a short line still counts', `${HEADER}\na;b;1;2;3;4;d\ncourte;ligne`, 2],
  ])('valid: %s', (_case, text, count) => {
    expect(checkImportCsv(text)).toMatchObject({ valid: true, count });
  });

  it.each([
    ['empty file', '', EMPTY_FILE_TEXT],
    ['only blank lines', '\r\n  \n\t\n', EMPTY_FILE_TEXT],
    ['only a byte-order mark', '\uFEFF', EMPTY_FILE_TEXT],
    ['columns in another order', 'reference;nom;prix_achat;prix_vente;prix_master;quantite;description', BAD_HEADER_TEXT],
    ['missing column', 'nom;reference;prix_achat;prix_vente;prix_master;quantite', BAD_HEADER_TEXT],
    ['extra column', `${HEADER};stock_min`, BAD_HEADER_TEXT],
    ['comma separated', HEADER.replace(/;/g, ','), BAD_HEADER_TEXT],
  ])('invalid: %s', (_case, text, error) => {
    expect(checkImportCsv(text)).toEqual({ valid: false, error });
  });

  it('names the expected columns when the header is wrong', () => {
    expect(BAD_HEADER_TEXT).toBe(`En-têtes incorrects. Format attendu : ${HEADER}`);
  });

  it('previews data lines 1 to 3 that have at least 6 fields, with the placeholders of empty fields', () => {
    const text = [
      HEADER,
      ' Clou ; C-1 ; 10 ; 15 ; 12 ; 100 ; acier ',
      ';;;;;',
      'trop;court',
      'Vis;V-2;5;8;7;50;',
      'Écrou;E-3;1;2;2;10;x',
    ].join('\n');
    const check = checkImportCsv(text);
    expect(check).toMatchObject({ valid: true, count: 5 });
    expect(check.valid && check.preview).toEqual([
      { nom: 'Clou', reference: 'C-1', prix_achat: '10', prix_vente: '15', prix_master: '12', quantite: '100', description: 'acier' },
      { nom: '—', reference: '—', prix_achat: '0', prix_vente: '0', prix_master: '—', quantite: '0', description: '' },
    ]);
  });

  it.each([
    [{ name: 'stock.csv', type: '' }, true],
    [{ name: 'STOCK.CSV', type: '' }, true],
    [{ name: 'export', type: 'text/csv' }, true],
    [{ name: 'export.txt', type: 'text/plain' }, true],
    [{ name: 'liste', type: 'application/vnd.ms-excel.csv' }, true],
    [{ name: 'stock.xlsx', type: 'application/vnd.openxmlformats-officedocument.spreadsheetml.sheet' }, false],
    [{ name: 'csv.pdf', type: 'application/pdf' }, false],
  ])('file %j accepted: %s', (file, accepted) => {
    expect(isCsvFile(file)).toBe(accepted);
  });

  it.each([
    [{ message: 'Import partiel', error: '2 lignes rejetées' }, 'Import partiel 2 lignes rejetées'],
    [{ message: 'Aucune ligne valide' }, 'Aucune ligne valide Vérifiez que le séparateur utilisé est bien un point-virgule (;).'],
    [{ error: 'Colonne manquante' }, "Échec de l'importation. Colonne manquante"],
    [null, "Échec de l'importation. Vérifiez que le séparateur utilisé est bien un point-virgule (;)."],
  ])('failure text of %j', (body, text) => {
    expect(importFailureText(body)).toBe(text);
  });
});

describe('list view', () => {
  const list = [
    produit(1, { nom: 'Marteau', reference: 'MRT-01', categorie: { nom: 'Outillage' } }),
    produit(2, { nom: 'Peinture blanche', reference: null, categorie: { nom: 'Peinture' } }),
    produit(3, { nom: 'Pinceau', reference: 'PNC', categorie: null }),
  ];

  it.each([
    ['', [1, 2, 3]],
    ['MARTEAU', [1]],
    ['mrt', [1]],
    ['peint', [2]],
    ['outil', [1]],
    ['général', []],
    ['zzz', []],
  ])('search %j', (query, ids) => {
    expect(filterProducts(list, query).map((p) => p.id)).toEqual(ids);
  });

  it('pages hold 10 rows, numbered across pages', () => {
    const items = Array.from({ length: 23 }, (_, i) => i);
    expect(pageCount(items.length)).toBe(3);
    expect(pageCount(0)).toBe(1);
    expect(pageCount(10)).toBe(1);
    expect(pageSlice(items, 3)).toEqual([20, 21, 22]);
    expect(rowNumber(3, 0)).toBe(21);
    expect(rowNumber(1, 9)).toBe(10);
  });

  it.each([
    [2, 3, 3],
    [2, 1, 1],
    [2, 0, 2],
    [2, 4, 2],
    [2, -1, 2],
  ])('from page %i asking %i of 3 → %i', (current, target, shown) => {
    expect(pageAfter(current, target, 3)).toBe(shown);
  });

  it.each([
    [0, { tone: 'warning', text: 'Rupture (0)' }],
    [-4, { tone: 'warning', text: 'Rupture (0)' }],
    [5, { tone: 'warning', text: '5 Mètres' }],
    [6, { tone: 'accent', text: '6 Mètres' }],
  ])('quantity %i badge', (q, badge) => {
    expect(quantityBadge(q, 'Mètres')).toEqual(badge);
  });

  it.each([
    [produit(1, { prix_vente: 900, prix_detail: 1000, stock: null }), 0],
    [produit(2, { prix_vente: 900, stock: { quantite: 1, prix_vente: '1200' } }), 1200],
  ])('list price of %j is the stock line one: %i', (p, price) => {
    expect(listPrice(p)).toBe(price);
  });

  it.each([
    [-1, 4, 'Veuillez entrer une quantité positive'],
    [5, 4, 'Veuillez entrer une quantité inférieure ou égale à la quantité disponible'],
    [0, 4, null],
    [4, 4, null],
  ])('restoring %i of %i warns %j', (typed, available, warning) => {
    expect(restoreQuantityWarning(typed, available)).toBe(warning);
  });
});
