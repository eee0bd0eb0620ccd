import { Component } from '@angular/core';
import { TestBed } from '@angular/core/testing';
import { Router } from '@angular/router';
import { firstValueFrom } from 'rxjs';
import { goOffline, nextRequest, resetBrowser, session, settle, setupCore } from '../../../testing/test-setup';
import { ApiEndpoints } from '../../core/config/api-endpoints';
import { OfflineStorageService } from '../../core/offline/offline-storage.service';
import { OfflineSyncService } from '../../core/offline/offline-sync.service';
import { ProduitService, UNSYNCED_EDIT_TEXT, UnsyncedProductError } from '../produit.service';
import { ProdCreateComponent } from './prod-create.component';
import { ProductFormValues, buildCreateForm, buildUpdateForm, editIdFromUrl, expectedMargin, investedTotal } from './prod-form';

@Component({ template: '' })
class Blank {}

const fields = (form: FormData) => Object.fromEntries([...form.entries()].filter(([, v]) => typeof v === 'string'));

describe('product form rules', () => {
  it.each([
    ['/produits/new', null],
    ['/produits/new/12', 12],
    ['/produits/new/12/', 12],
    ['/quincaillerie/produits/edit/5?from=list', 5],
    ['/produits/new/0', null],
    ['/produits/new/-3', null],
    ['/produits/new/abc', null],
    ['/produits/create', null],
  ])('%s edits %s', (url, id) => {
    expect(editIdFromUrl(url)).toBe(id);
  });

  it.each([
    // quantity, purchase, sale → invested, margin shown on screen
    [3, 1000, 1500, 3000, 1500],
    [0, 1000, 1500, 1000, 500],
    ['', 200, 250, 200, 50],
  ])('quantity %j at %i bought, %i sold: invested %i, margin %i', (q, buy, sell, invested, margin) => {
    expect(investedTotal(q, buy)).toBe(invested);
    expect(expectedMargin(q, sell, buy)).toBe(margin);
  });

  const values: ProductFormValues = {
    nom: ' Savon ', categorie_id: 2, reference: null, description: 'Parfumé', quantite: 0,
    prix_achat: 300, prix_vente: 500, prix_detail: 500, prix_master: 0, date_achat: '2026-02-03',
  };

  it('creation describes the units really received, not the one-unit screen figure', () => {
    expect(fields(buildCreateForm(values, null))).toEqual({
      nom: 'Savon', categorie_id: '2', quantite: '0', prix_vente: '500', prix_detail: '500', prix_master: '0',
      prix_achat: '300', reference: '', description: 'Parfumé', montantPaye: '0', montantEstime: '0', date_achat: '2026-02-03',
    });
  });

  it('update sends the loaded quantity beside the typed one, and empty texts for unset prices', () => {
    const sent = fields(buildUpdateForm({ ...values, quantite: 12 }, null, 10));
    expect(sent).toMatchObject({ quantite: '12', quantite_initiale: '10', prix_master: '', reference: '' });
    expect(sent).not.toHaveProperty('montantPaye');
    expect(sent).not.toHaveProperty('date_achat');
  });
});

describe('ProdCreateComponent', () => {
  beforeEach(() => resetBrowser());

  function open(url: string, permissions: Record<string, boolean>) {
    session({ access_token: 'tok', user_role: 'gestionnaire', boutique_id: '1', user_permissions: JSON.stringify(permissions) });
    const ctx = setupCore([], [{ path: 'produits/list', component: Blank }]);
    vi.spyOn(TestBed.inject(Router), 'url', 'get').mockReturnValue(url);
    const fixture = TestBed.createComponent(ProdCreateComponent);
    fixture.detectChanges();
    return { ...ctx, fixture, form: fixture.componentInstance };
  }

  it('edits without price rights: prices stay as loaded, the quantity change travels with its base', async () => {
    const { http, form, toasts } = open('/produits/new/9', { can_view_margins: true });
    (await nextRequest(http, (r) => r.url.endsWith('/categories'))).flush([{ id: 4, nom: 'Hygiène' }]);
    (await nextRequest(http, (r) => r.url.endsWith('/produits/editProd/9'))).flush({
      id: 9, nom: 'Savon', categorie: { id: 4, nom: 'Hygiène' }, prix_detail: 500, prix_master: 450, prix_vente: 480,
      stock: { quantite: 10, prix_vente: 500, prix_achat: 300 },
    });
    await settle(10);
    expect(form.editId).toBe(9);
    expect(form.form.controls.prix_vente.disabled).toBe(true);
    form.form.controls.quantite.setValue(7);

    const done = form.submit();
    const req = await nextRequest(http, (r) => r.method === 'POST' && r.url.endsWith('/produits/9'));
    expect(req.request.body).toBeInstanceOf(FormData);
    expect(fields(req.request.body)).toMatchObject({
      nom: 'Savon', categorie_id: '4', quantite: '7', quantite_initiale: '10', prix_vente: '500', prix_achat: '300', prix_master: '450',
    });
    req.flush({ id: 9 });
    await done;
    expect(toasts.messages('success')).toContain('Produit Savon modifié avec succès!');
  });

  it('creates with the picture and its own prices, even without the right to change prices', async () => {
    const { http, form, toasts, fixture } = open('/produits/new', {});
    (await nextRequest(http, (r) => r.url.endsWith('/categories'))).flush([]);
    await settle(5);
    fixture.detectChanges();
    const options = [...(fixture.nativeElement as HTMLElement).querySelectorAll('[data-testid=prod-categorie] option')];
    expect(options.map((o) => o.textContent?.trim())).toEqual(['Sélectionner une catégorie', 'Général', 'Électronique', 'Mobilier']);
    expect(form.form.controls.prix_vente.enabled).toBe(true);
    form.form.patchValue({ nom: 'Lampe', categorie_id: 2, quantite: 4, prix_achat: 1000, prix_vente: 1500 });
    const picture = new File([new Uint8Array([137, 80, 78, 71])], 'lampe.png', { type: 'image/png' });
    form['onFile']({ target: { files: [picture] } } as unknown as Event);
    const done = form.submit();
    const req = await nextRequest(http, (r) => r.method === 'POST' && r.url.endsWith('/produits'));
    const body = req.request.body as FormData;
    expect((body.get('image') as File).name).toBe('lampe.png');
    expect(fields(body)).toMatchObject({ nom: 'Lampe', categorie_id: '2', quantite: '4', montantPaye: '4000', montantEstime: '2000' });
    req.flush({ id: 31 });
    await done;
    expect(toasts.messages('success')).toContain('Produit créé avec succès!');
  });
});

describe('ProduitService', () => {
  beforeEach(() => resetBrowser());

  it('queues a creation made offline and answers the local record at once', async () => {
    session({ access_token: 'tok', user_role: 'gestionnaire', boutique_id: '1' });
    const { http } = setupCore();
    const service = TestBed.inject(ProduitService);
    goOffline();
    const form = new FormData();
    form.append('nom', 'Bougie');
    form.append('categorie_id', '1');
    form.append('quantite', '5');
    const answer = await firstValueFrom(service.createProduit(ApiEndpoints.PRODUITS, form));
    http.expectNone(() => true);
    expect(answer).toMatchObject({ nom: 'Bougie', is_offline: true });
    expect(answer.message).toContain('Produit enregistré en mode hors-ligne.');
    expect(answer.id).toBeLessThan(0);
    const cached = await firstValueFrom(service.editProd(answer.id as number));
    expect(cached.nom).toBe('Bougie');
  });

  it('a creation lost on the way is queued under the id it was sent with, so its replay finds the stored product', async () => {
    session({ access_token: 'tok', user_role: 'gestionnaire', boutique_id: '1' });
    const { http } = setupCore();
    const service = TestBed.inject(ProduitService);
    const store = TestBed.inject(OfflineStorageService);
    const form = new FormData();
    form.append('nom', 'Bougie');
    form.append('categorie_id', '1');
    form.append('quantite', '5');

    // The server may have recorded it before the connection dropped.
    const creating = firstValueFrom(service.createProduit(ApiEndpoints.PRODUITS, form));
    const first = await nextRequest(http, (r) => r.method === 'POST' && r.url.endsWith('/produits'));
    const sentId = (first.request.body as FormData).get('offline_id');
    expect(sentId).toMatch(/^off_prod_\d+_[a-z0-9]{6}$/);
    first.error(new ProgressEvent('error'), { status: 0 });
    const queued = await creating;
    expect(queued).toMatchObject({ is_offline: true, offline_id: sentId });
    expect((await store.getPendingProduits()).map((q) => q.offline_id)).toEqual([sentId]);

    const replaying = TestBed.inject(OfflineSyncService).syncNow(true);
    const replayed = await nextRequest(http, (r) => r.method === 'POST' && r.url.endsWith('/produits'));
    expect((replayed.request.body as FormData).get('offline_id')).toBe(sentId);
    const stored = { id: 77, nom: 'Bougie', offline_id: sentId, stock: { quantite: 5 } };
    replayed.flush(stored);
    (await nextRequest(http, (r) => r.method === 'GET' && r.url.endsWith('/produits'))).flush([stored]);
    expect(await replaying).toMatchObject({ produits: 1, failures: 0 });
    expect((await store.getProduits()).map((p) => p.id)).toEqual([77]);
    expect(await store.getPendingCount()).toBe(0);
  });

  it('queues a form sent twice only once', async () => {
    session({ access_token: 'tok', user_role: 'gestionnaire', boutique_id: '1' });
    setupCore();
    const service = TestBed.inject(ProduitService);
    goOffline();
    const form = new FormData();
    form.append('nom', 'Bougie');
    const a = await firstValueFrom(service.createProduit(ApiEndpoints.PRODUITS, form));
    const b = await firstValueFrom(service.createProduit(ApiEndpoints.PRODUITS, form));
    expect(b.id).toBe(a.id);
    expect(await TestBed.inject(OfflineStorageService).getPendingCount()).toBe(1);
  });

  it.each([[-412345], ['-412345'], ['off_prod_1700000000000_abc123']])(
    'refuses to send an update for the unsynchronised product %j',
    async (id) => {
      session({ access_token: 'tok', user_role: 'gestionnaire', boutique_id: '1' });
      const { http, toasts } = setupCore();
      const update = firstValueFrom(TestBed.inject(ProduitService).updateProd(id, new FormData()));
      await expect(update).rejects.toBeInstanceOf(UnsyncedProductError);
      http.expectNone(() => true);
      expect(toasts.messages('warning')).toEqual([UNSYNCED_EDIT_TEXT]);
    },
  );
});
