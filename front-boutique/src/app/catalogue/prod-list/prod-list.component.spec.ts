import { RouterTestingHarness } from '@angular/router/testing';
import { nextRequest, resetBrowser, session, settle, setupCore } from '../../../testing/test-setup';
import { ProdListComponent } from './prod-list.component';

type Ctx = ReturnType<typeof setupCore>;

const marteau = { id: 7, nom: 'Marteau', reference: 'MRT', categorie: { id: 1, nom: 'Outillage' }, stock: { quantite: 4, prix_vente: 5000 } };
const scie = { id: 8, nom: 'Scie', reference: null, categorie: null, stock: { quantite: 9, prix_vente: 7000 } };

describe('ProdListComponent', () => {
  beforeEach(() => resetBrowser());

  async function openList(role: string, produits: object[]) {
    session({ access_token: 'tok', user_role: role, boutique_id: '1' });
    const ctx = setupCore([], [{ path: 'produits/list', component: ProdListComponent }]);
    const harness = await RouterTestingHarness.create();
    const opening = harness.navigateByUrl('/produits/list');
    (await nextRequest(ctx.http, (r) => r.method === 'GET' && r.url.endsWith('/produits'))).flush(produits);
    (await nextRequest(ctx.http, (r) => r.url.endsWith('/topvente'))).flush([]);
    (await nextRequest(ctx.http, (r) => r.url.endsWith('/categories'))).flush([]);
    await opening;
    const el = harness.routeNativeElement as HTMLElement;
    const render = async () => {
      await settle(10);
      harness.detectChanges();
    };
    await render();
    const button = (text: string) =>
      [...el.ownerDocument.querySelectorAll('button')].find((b) => b.textContent?.trim() === text) as HTMLButtonElement;
    const rows = () => [...el.querySelectorAll('[data-testid=list-table] tbody tr')].map((tr) => tr.textContent?.replace(/\s+/g, ' ').trim());
    return { ctx, el, render, button, rows };
  }

  async function answer(ctx: Ctx, method: string, path: string, body: object, status = 200) {
    const req = await nextRequest(ctx.http, (r) => r.method === method && r.url.endsWith(path));
    if (status === 200) req.flush(body);
    else req.flush(body, { status, statusText: 'Erreur' });
    return req;
  }

  it('a product put in the trash is found there and restored with the typed quantity', async () => {
    const { ctx, el, render, button, rows } = await openList('gestionnaire', [marteau, scie]);
    expect(rows()).toHaveLength(2);

    (el.querySelector('[data-id="7"] [data-testid=row-delete]') as HTMLButtonElement).click();
    await render();
    expect(el.ownerDocument.body.textContent).toContain('Voulez-vous vraiment placer ce produit dans la corbeille ?');
    button('Placer en Corbeille').click();
    await answer(ctx, 'DELETE', '/produits/7', {});
    await answer(ctx, 'GET', '/produits', [scie]);
    await render();
    expect(ctx.toasts.calls).toContainEqual(expect.objectContaining({ message: 'Produit déplacé vers la corbeille', title: 'Succès' }));
    expect(rows()).toHaveLength(1);

    (el.querySelector('[data-testid=list-search]') as HTMLInputElement).value = 'zz';
    el.querySelector('[data-testid=list-search]')!.dispatchEvent(new Event('input'));
    await render();
    expect(rows()).toEqual(['Aucun produit trouvé dans le catalogue.']);
    (el.querySelector('[data-testid=trash-toggle]') as HTMLButtonElement).click();
    await answer(ctx, 'GET', '/produits/trashed', [marteau, { ...scie, id: 9, nom: 'Pince' }]);
    await render();
    expect(el.querySelector('[data-testid=list-title]')?.textContent).toBe('Corbeille (Articles Supprimés)');
    // the toggle cleared the search, and searching now looks in the trash
    expect(rows()).toHaveLength(2);
    const search = el.querySelector('[data-testid=list-search]') as HTMLInputElement;
    expect(search.value).toBe('');
    search.value = 'marteau';
    search.dispatchEvent(new Event('input'));
    await render();
    expect(rows()).toEqual([expect.stringContaining('Marteau')]);
    expect(el.querySelector('[data-testid=row-delete]')).toBeNull();

    button('Restaurer').click();
    await render();
    const doc = el.ownerDocument;
    expect(doc.body.textContent).toContain('Stock actuel dans la corbeille : 4');
    const qty = doc.querySelector('[data-testid=restore-qty]') as HTMLInputElement;
    expect(qty.value).toBe('4');
    for (const typed of ['6', '-1', '3']) {
      qty.value = typed;
      qty.dispatchEvent(new Event('input'));
    }
    expect(ctx.toasts.messages('warning')).toEqual([
      'Veuillez entrer une quantité inférieure ou égale à la quantité disponible',
      'Veuillez entrer une quantité positive',
    ]);
    button('Confirmer la Restauration').click();
    const restore = await answer(ctx, 'POST', '/produits/7/restore', { id: 7 });
    expect(restore.request.body).toEqual({ quantite: 3 });
    await answer(ctx, 'GET', '/produits/trashed', []);
    await render();
    expect(ctx.toasts.messages('success')).toContain('Produit restauré avec succès');
    expect(el.textContent).toContain('Aucun produit trouvé dans le catalogue.');
    ctx.http.verify();
  });

  it.each([
    ['DELETE', 'Erreur lors de la suppression'],
    ['POST', 'Erreur lors de la restauration'],
  ])('a refused %s says so and leaves the list', async (method, text) => {
    const { ctx, el, render, button, rows } = await openList('admin', [marteau]);
    if (method === 'DELETE') {
      (el.querySelector('[data-testid=row-delete]') as HTMLButtonElement).click();
      await render();
      button('Placer en Corbeille').click();
      await answer(ctx, 'DELETE', '/produits/7', { message: 'Refusé' }, 422);
    } else {
      (el.querySelector('[data-testid=trash-toggle]') as HTMLButtonElement).click();
      await answer(ctx, 'GET', '/produits/trashed', [marteau]);
      await render();
      button('Restaurer').click();
      await render();
      button('Confirmer la Restauration').click();
      await answer(ctx, 'POST', '/produits/7/restore', { message: 'La quantité restaurée doit être comprise entre 0 et 4.' }, 422);
    }
    await render();
    expect(ctx.toasts.calls).toContainEqual(expect.objectContaining({ type: 'error', message: text, title: 'Erreur' }));
    expect(rows()).toHaveLength(1);
    ctx.http.verify();
  });

  it.each([
    ['gestionnaire', true],
    ['ADMIN1', true],
    ['vendeur', false],
    ['comptable', false],
  ])('%s sees the trash and write actions: %s', async (role, shown) => {
    const { el } = await openList(role, [marteau]);
    const present = ['trash-toggle', 'import-open', 'export-toggle', 'add-product', 'row-delete'].map(
      (id) => !!el.querySelector(`[data-testid=${id}]`),
    );
    expect(present).toEqual(Array(5).fill(shown));
    // every role may open the edit form
    expect(el.querySelector('[data-id="7"] a[href="/produits/new/7"]')).not.toBeNull();
  });
});
