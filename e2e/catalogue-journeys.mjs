// The catalogue list, end to end, in Chromium against a real vendra-server serving the built
// client: a manager saves a new product and lands on the list showing it, puts it in the trash,
// finds it there and restores part of its stock.
//
// Journeys are { name, run(ctx) } with the runner's context (run.mjs); the demo data's default
// shop and its manager do the work.

import assert from 'node:assert/strict';

const STAMP = Date.now().toString(36);
const MANAGER = 'gestionnaire.default@demo.vendra';

async function managerTrashesAndRestoresAProduct(ctx) {
  const shop = (await ctx.shopsBySlug()).default.id;
  const token = await ctx.token(MANAGER);
  const asManager = { token, shop };
  const [categorie] = await ctx.api('/categories', asManager);
  assert.ok(categorie, 'la boutique de démonstration a une catégorie');

  const page = await ctx.newPage();
  await ctx.login(page, MANAGER);
  await ctx.expectHash(page, '#/');

  const nom = `Perceuse ${STAMP}`;
  await page.goto(`${ctx.origin}/#/produits/new`);
  await page.getByTestId('prod-nom').fill(nom);
  await page.getByTestId('prod-categorie').locator('option', { hasText: categorie.nom }).first().waitFor({ state: 'attached' });
  await page.getByTestId('prod-categorie').selectOption({ label: categorie.nom });
  await page.getByTestId('prod-reference').fill(`PRC-${STAMP}`);
  await page.getByTestId('prod-quantite').fill('4');
  await page.getByTestId('prod-prix-achat').fill('20000');
  await page.getByTestId('prod-prix-vente').fill('27500');
  await page.getByTestId('prod-submit').click();
  await ctx.expectToast(page, 'Produit créé avec succès!');
  await ctx.expectHash(page, '#/produits/list');

  const table = page.getByTestId('list-table');
  const search = page.getByTestId('list-search');
  const row = table.locator('tbody tr', { hasText: nom });
  await page.getByTestId('list-title').filter({ hasText: 'Catalogue des Produits' }).waitFor();
  await search.fill(STAMP);
  await row.waitFor();
  assert.match(await row.textContent(), new RegExp(`Ref: PRC-${STAMP}`));
  assert.match(await row.getByTestId('row-stock').textContent(), /^\s*4 \S/);

  await row.getByTestId('row-delete').click();
  const confirm = page.locator('.vd-modal', { hasText: 'Confirmer la suppression' });
  await confirm.getByText("Vous pourrez le restaurer ultérieurement depuis l'onglet Corbeille.").waitFor();
  await confirm.getByRole('button', { name: 'Placer en Corbeille' }).click();
  await ctx.expectToast(page, 'Produit déplacé vers la corbeille');
  await row.waitFor({ state: 'detached' });
  const served = await ctx.api('/produits', asManager);
  assert.ok(!served.some((p) => p.nom === nom), 'le produit en corbeille a quitté le catalogue');

  await page.getByTestId('trash-toggle').click();
  await page.getByTestId('list-title').filter({ hasText: 'Corbeille (Articles Supprimés)' }).waitFor();
  assert.equal(await search.inputValue(), '', 'la bascule vide la recherche');
  await search.fill(STAMP);
  await row.getByRole('button', { name: 'Restaurer' }).click();
  const restore = page.locator('.vd-modal', { hasText: 'Restaurer le produit' });
  await restore.getByText('Stock actuel dans la corbeille : 4').waitFor();
  const quantity = restore.getByTestId('restore-qty');
  assert.equal(await quantity.inputValue(), '4');
  await quantity.fill('3');
  await restore.getByRole('button', { name: 'Confirmer la Restauration' }).click();
  await ctx.expectToast(page, 'Produit restauré avec succès');
  await row.waitFor({ state: 'detached' });

  await page.getByTestId('trash-toggle').click();
  await page.getByTestId('list-title').filter({ hasText: 'Catalogue des Produits' }).waitFor();
  await search.fill(STAMP);
  await row.waitFor();
  assert.match(await row.getByTestId('row-stock').textContent(), /^\s*3 \S/);
  const back = (await ctx.api('/produits', asManager)).find((p) => p.nom === nom);
  assert.equal(Number(back?.stock?.quantite), 3, 'le stock restauré est la quantité saisie');
  assert.equal(page.consoleErrors.length, 0, page.consoleErrors.join('\n'));
}

export const CATALOGUE_JOURNEYS = [
  { name: 'un gestionnaire enregistre un produit, le place en corbeille puis le restaure', run: managerTrashesAndRestoresAProduct },
];
