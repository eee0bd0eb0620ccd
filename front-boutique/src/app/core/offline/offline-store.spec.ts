import { TestBed } from '@angular/core/testing';
import { firstValueFrom } from 'rxjs';
import { TestRequest } from '@angular/common/http/testing';
import { goOffline, nextRequest, resetBrowser, session, setupCore } from '../../../testing/test-setup';
import { ApiEndpoints } from '../config/api-endpoints';
import { readKind, writeKind } from '../data/address-kind';
import { DataService, OfflineTexts } from '../data/data.service';
import { newOfflineId, newTempId, offlineReference } from './offline-ids';
import { OfflineStorageService } from './offline-storage.service';
import { OfflineSyncService } from './offline-sync.service';

describe('address kinds', () => {
  it.each([
    ['https://h/api/produits', 'produits'],
    ['https://h/api/produits?page=2', 'produits'],
    ['https://h/api/boutique/stock', 'produits'],
    ['https://h/api/produits/trashed', 'generic'],
    ['https://h/api/reappro', 'generic'],
    ['https://h/api/categories', 'categories'],
    ['https://h/api/clients', 'clients'],
    ['https://h/api/historique', 'historique'],
    ['https://h/api/summary', 'generic'],
  ])('read %s → %s', (url, kind) => expect(readKind(url)).toBe(kind));

  it.each([
    ['https://h/api/ventes', {}, 'vente'],
    ['https://h/api/ventes', { is_proforma: true }, null],
    ['https://h/api/ventes/sync-offline', {}, null],
    ['https://h/api/produits', new FormData(), 'produit'],
    ['https://h/api/categories', {}, 'categorie'],
    ['https://h/api/clients', {}, null],
  ])('write %s %j → %s', (url, body, kind) => expect(writeKind(url, body)).toBe(kind));
});

describe('offline ids', () => {
  it('never repeat within one millisecond', () => {
    const now = 1_700_000_000_123;
    const temps = Array.from({ length: 50 }, () => newTempId(now));
    const sales = Array.from({ length: 50 }, () => newOfflineId('vente', now));
    expect(new Set(temps).size).toBe(50);
    expect(new Set(sales).size).toBe(50);
    expect(temps.every((t) => t < 0)).toBe(true);
    expect(sales[0]).toMatch(/^off_\d+_[a-z0-9]{6}$/);
    expect(newOfflineId('categorie')).toMatch(/^off_cat_\d+_[a-z0-9]{5}$/);
    expect(newOfflineId('produit')).toMatch(/^off_prod_\d+_[a-z0-9]{6}$/);
  });

  it('skips an id already taken in the store', () => {
    const id = newTempId(2_000_000_000_000 + 5);
    expect(newTempId(0, new Set([id - 1, id - 2]))).not.toBe(id - 1);
  });

  it('makes the default reference from the last five digits', () => {
    expect(offlineReference(-123456789)).toBe('OFF-56789');
  });
});

const product = (id: number, shop: number, qty: number, extra: Record<string, unknown> = {}) => ({
  id, nom: `P${id}`, boutique_id: shop, prix_vente: 100, stock: { id: id * 10, produit_id: id, boutique_id: shop, quantite: qty, prix_vente: 100 }, ...extra,
});

describe('offline store', () => {
  let store: OfflineStorageService;
  beforeEach(() => {
    resetBrowser();
    session({ boutique_id: '2', user_id: '41' });
    setupCore();
    store = TestBed.inject(OfflineStorageService);
  });

  it('replaces the shop catalogue, keeps other shops and offline creations, lists newest first', async () => {
    await store.cacheProduits([product(5, 2, 3), product(9, 2, 1), product(7, 3, 4)]);
    const local = await store.queueOfflineProduit({ nom: 'Savon', prix_detail: 250, quantite: 6 });
    await store.cacheProduits([product(12, 2, 8), { id: 15, nom: 'sans stock', prix_detail: 40, quantite: 2 }]);
    const list = await store.getProduits();
    expect(list.map((p) => p.id)).toEqual([local.id, 15, 12]);
    expect(list[1].stock).toMatchObject({ produit_id: 15, boutique_id: 2, quantite: 2, prix_vente: 40 });
    session({ boutique_id: '3' });
    expect((await store.getProduits()).map((p) => p.id)).toEqual([7]);
  });

  it.each([
    [null, 1],
    ['0', 1],
    ['abc', 1],
    ['7', 7],
  ])('files entries of stored shop %s under shop %i', async (stored, shop) => {
    session({ boutique_id: stored });
    await store.queueOfflineCategorie({ nom: 'Boissons' });
    expect((await store.getPendingCategories())[0].boutique_id).toBe(shop);
  });

  it('builds the offline product record and its queue entry', async () => {
    await store.cacheCategories([{ id: 4, nom: 'Hygiène', boutique_id: 2 }]);
    const form = new FormData();
    form.append('nom', 'Savon');
    form.append('categorie_id', '4');
    form.append('prix_vente', '300');
    form.append('quantite', '5');
    form.append('config', '{"taille":"M"}');
    form.append('image', new Blob([new Uint8Array([137, 80, 78, 71])], { type: 'image/png' }), 'a.png');
    const record = await store.queueOfflineProduit(form);
    const [entry] = await store.getPendingProduits();
    expect(record).toMatchObject({
      is_offline: true, boutique_id: 2, nom: 'Savon', reference: offlineReference(record.id), categorie_id: 4,
      categorie: { id: 4, nom: 'Hygiène' }, prix_vente: 300, prix_detail: 300, quantite: 5, config: { taille: 'M' },
      stock: { produit_id: record.id, quantite: 5 },
    });
    expect(entry.payload).toMatchObject({ offline_id: entry.offline_id, categorie_id: 4, config: '{"taille":"M"}' });
    expect(entry.payload.image_base64).toMatch(/^data:image\/png;base64,/);
    expect(await store.getProduitById(entry.offline_id)).toMatchObject({ id: record.id });
  });

  it('lowers stock by a queued sale, never below zero, also in a pending creation', async () => {
    await store.cacheProduits([product(5, 2, 2), product(6, 2, 10)]);
    const local = await store.queueOfflineProduit({ nom: 'Local', quantite: 4 });
    const offlineId = await store.queueOfflineVente({
      produits: [{ produits: { id: 5 }, quantite: 3 }, { id: 6 }, { produits: { id: local.id }, quantite: 1 }],
    });
    const byId = new Map((await store.getProduits()).map((p) => [p.id, p]));
    expect([byId.get(5)?.stock?.quantite, byId.get(6)?.stock?.quantite, byId.get(local.id)?.stock?.quantite]).toEqual([0, 9, 3]);
    expect((await store.getPendingProduits())[0].produit_obj.stock?.quantite).toBe(3);
    const [sale] = await store.getPendingVentes();
    expect(sale).toMatchObject({ offline_id: offlineId, boutique_id: 2, user_id: '41' });
  });

  it('remaps temporary ids in the queues', async () => {
    const cat = await store.queueOfflineCategorie({ nom: 'Neuve' });
    const prod = await store.queueOfflineProduit({ nom: 'X', categorie_id: cat.id });
    await store.queueOfflineVente({ produits: [{ produits: { id: prod.id }, quantite: 1 }, { id: prod.id }, { produits: { id: 3 } }] });
    await store.remapTempCategoryIdsInProduitsQueue(new Map([[cat.id, 40]]));
    await store.remapTempProductIdsInVentesQueue(new Map([[prod.id, 90]]));
    const [p] = await store.getPendingProduits();
    expect([p.payload.categorie_id, p.produit_obj.categorie_id, p.produit_obj.categorie?.['id']]).toEqual([40, 40, 40]);
    const [sale] = await store.getPendingVentes();
    expect(sale.produits?.map((l) => l.produits?.id ?? l.id)).toEqual([90, 90, 3]);
  });

  it('puts pending sales before the history rows, shaped as rows', async () => {
    await store.queueOfflineVente({
      client_nom: '', montant_total: '1500', type_paiement: 'credit', date: '2026-12-14T10:00:00',
      produits: [{ produits: { id: 5, nom: 'Riz', stock: { prix_vente: 500 } }, quantite: 3, remise_unitaire: 20 }],
    });
    const merged = (await store.mergeHistorique([{ id: 1 }])) as Record<string, unknown>[];
    expect(merged).toHaveLength(2);
    expect(merged[1]).toEqual({ id: 1 });
    expect(merged[0]).toMatchObject({
      is_offline: true, client_nom: 'ANONYME', statut: 'credit', montant_total: 1500, moyen_paiement: 'especes',
      date_vente: '2026-12-14', user: { name: 'Hors-Ligne (En attente sync)' },
      detail_ventes: [{ id: -1, produit_id: 5, quantite: 3, prix_unitaire: 500, montant_total: 1500, remise: 60, montant_paye: 1440, produit: { nom: 'Riz' } }],
    });
  });

  it('counts only the current shop', async () => {
    await store.queueOfflineVente({ produits: [] });
    await store.queueOfflineCategorie({ nom: 'A' });
    session({ boutique_id: '3' });
    await store.queueOfflineVente({ produits: [] });
    expect(await store.getPendingCount()).toBe(1);
    session({ boutique_id: '2' });
    expect(await store.getPendingCount()).toBe(2);
  });
});

describe('DataService offline rules', () => {
  let data: DataService;
  let http: ReturnType<typeof setupCore>['http'];
  beforeEach(() => {
    resetBrowser();
    session({ boutique_id: '2', access_token: 't' });
    ({ http } = setupCore());
    data = TestBed.inject(DataService);
  });

  const flushNext = async (match: (url: string) => boolean, body: unknown, init?: { status: number; statusText: string }) => {
    for (let i = 0; i < 100; i++) {
      const found = http.match((r) => match(r.url));
      if (found.length) return found[0].flush(body as never, init);
      await new Promise((r) => setTimeout(r, 0));
    }
    throw new Error('pas de requête');
  };
  const networkDown = async (match: (url: string) => boolean) => {
    for (let i = 0; i < 100; i++) {
      const found = http.match((r) => match(r.url));
      if (found.length) return found[0].error(new ProgressEvent('error'), { status: 0 });
      await new Promise((r) => setTimeout(r, 0));
    }
    throw new Error('pas de requête');
  };

  it('answers a generic read from its cache when the server is unreachable, else fails', async () => {
    const url = `${ApiEndpoints.SUMMARY}`;
    const first = firstValueFrom(data.getAll(url));
    await flushNext((u) => u === url, { total: 5 });
    expect(await first).toEqual({ total: 5 });
    const second = firstValueFrom(data.getAll(url));
    await networkDown((u) => u === url);
    expect(await second).toEqual({ total: 5 });
    const other = firstValueFrom(data.getAll(ApiEndpoints.TOPVENTE)).catch((e: { status: number }) => e.status);
    await networkDown(() => true);
    expect(await other).toBe(0);
    const refused = firstValueFrom(data.getAll(url)).catch((e: { status: number }) => e.status);
    await flushNext(() => true, { error: 'x' }, { status: 403, statusText: 'x' });
    expect(await refused).toBe(403);
  });

  it('answers offline reads from the store or their defaults', async () => {
    goOffline();
    expect(await firstValueFrom(data.getAll(ApiEndpoints.SUMMARY))).toEqual([]);
    expect(await firstValueFrom(data.getByJour(ApiEndpoints.VENTESPARJOUR, 2026, 12))).toEqual([{ nombre: 0, total: 0 }]);
    expect(await firstValueFrom(data.getAll(ApiEndpoints.PRODUITS))).toEqual([]);
    http.expectNone(() => true);
  });

  it('queues a sale offline, answers like the server, but never a pro-forma', async () => {
    goOffline();
    const answer = await firstValueFrom(data.add(ApiEndpoints.VENTES, { produits: [], montant_total: 10 }));
    expect(answer).toMatchObject({ message: OfflineTexts.vente, factID: null, is_offline: true });
    expect((answer as { venteID: string }).venteID).toMatch(/^local_off_/);
    const proforma = firstValueFrom(data.add(ApiEndpoints.VENTES, { produits: [], is_proforma: true })).catch((e: { status: number }) => e.status);
    const sent = await nextRequest(http, (r) => r.url === ApiEndpoints.VENTES);
    expect(sent.request.body).not.toHaveProperty('offline_id');
    sent.error(new ProgressEvent('error'), { status: 0 });
    expect(await proforma).toBe(0);
    expect(await TestBed.inject(OfflineStorageService).getPendingCount()).toBe(1);
  });

  it('queues a creation when the online post finds no server', async () => {
    const created = firstValueFrom(data.add(ApiEndpoints.CATEGORIES, { nom: 'Boissons' }));
    await networkDown((u) => u === ApiEndpoints.CATEGORIES);
    expect(await created).toMatchObject({ nom: 'Boissons', is_offline: true, message: OfflineTexts.categorie });
    const refused = firstValueFrom(data.add(ApiEndpoints.CATEGORIES, { nom: '' })).catch((e: { status: number }) => e.status);
    await flushNext(() => true, { message: 'Invalide' }, { status: 422, statusText: 'x' });
    expect(await refused).toBe(422);
    expect(await TestBed.inject(OfflineStorageService).getPendingCount()).toBe(1);
  });

  // Each replay is answered as by a server that had recorded the creation before its answer was lost.
  const lostCreations = [
    {
      kind: 'vente',
      url: ApiEndpoints.VENTES,
      body: { produits: [{ produits: { id: 5 }, quantite: 2 }], montant_total: 200 },
      idShape: /^off_\d+_[a-z0-9]{6}$/,
      replayUrl: /\/ventes\/sync-offline$/,
      replayedIds: (body: unknown) => (body as { ventes: { offline_id: string }[] }).ventes.map((v) => v.offline_id),
      stored: (id: string) => ({ synced: [{ offline_id: id, venteID: 7, factID: 7, doublon: true }], errors: [] }),
      tally: { ventes: 1, failures: 0 },
    },
    {
      kind: 'categorie',
      url: ApiEndpoints.CATEGORIES,
      body: { nom: 'Boissons' },
      idShape: /^off_cat_\d+_[a-z0-9]{5}$/,
      replayUrl: /\/categories$/,
      replayedIds: (body: unknown) => [(body as { offline_id: string }).offline_id],
      stored: (id: string) => ({ id: 40, nom: 'Boissons', offline_id: id }),
      tally: { categories: 1, failures: 0 },
    },
  ];

  it.each(lostCreations)('a $kind whose answer is lost is queued and replayed under the id it was sent with', async (row) => {
    const store = TestBed.inject(OfflineStorageService);
    const creating = firstValueFrom(data.add(row.url, { ...row.body }));
    const first = await nextRequest(http, (r) => r.method === 'POST' && r.url === row.url);
    const sentId = (first.request.body as { offline_id?: string }).offline_id as string;
    expect(sentId).toMatch(row.idShape);
    first.error(new ProgressEvent('error'), { status: 0 });
    expect(await creating).toMatchObject({ is_offline: true });
    const pending = row.kind === 'vente' ? await store.getPendingVentes() : await store.getPendingCategories();
    expect(pending.map((q) => q.offline_id)).toEqual([sentId]);

    const replayed: string[][] = [];
    const replaying = TestBed.inject(OfflineSyncService).syncNow(true);
    let finished = false;
    void replaying.finally(() => (finished = true));
    while (!finished) {
      for (const req of http.match(() => true)) {
        if (req.request.method === 'POST' && row.replayUrl.test(req.request.url)) {
          replayed.push(row.replayedIds(req.request.body));
          req.flush(row.stored(sentId));
        } else req.flush([]);
      }
      await new Promise((r) => setTimeout(r, 0));
    }
    expect(replayed).toEqual([[sentId]]);
    expect(await replaying).toMatchObject(row.tally);
    expect(await store.getPendingCount()).toBe(0);
  });

  it.each([
    ['vente', ApiEndpoints.VENTES, { produits: [{ produits: { id: 5 }, quantite: 3 }], montant_total: 300 }, 7],
    ['categorie', ApiEndpoints.CATEGORIES, { nom: 'Boissons' }, 10],
  ])('the same %s sent twice while offline is queued once', async (_kind, url, body, stockLeft) => {
    const store = TestBed.inject(OfflineStorageService);
    await store.cacheProduits([product(5, 2, 10)]);
    goOffline();
    const first = await firstValueFrom(data.add(url, body));
    const again = await firstValueFrom(data.add(url, body));
    expect(again).toEqual(first);
    expect(await store.getPendingCount()).toBe(1);
    expect((await store.getProduits()).find((p) => p.id === 5)?.stock?.quantite).toBe(stockLeft);
    http.expectNone(() => true);
  });

  it('sets the JSON content type on writes except multipart forms', async () => {
    data.update(ApiEndpoints.CLIENT, { id: 3, nom: 'A' }).subscribe();
    data.patch(ApiEndpoints.PRODUITS, 4, new FormData()).subscribe();
    const [put, patch] = [http.expectOne(`${ApiEndpoints.CLIENT}/3`), http.expectOne(`${ApiEndpoints.PRODUITS}/4`)];
    expect(put.request.headers.get('Content-Type')).toBe('application/json');
    expect(patch.request.headers.has('Content-Type')).toBe(false);
  });

  it('publishes the current shop and stores only present values', () => {
    const seen: unknown[] = [];
    data.currentBoutique$.subscribe((b) => seen.push(b));
    data.setBoutique(5, '  ');
    expect([localStorage.getItem('boutique_id'), localStorage.getItem('boutique_nom')]).toEqual(['5', null]);
    data.setBoutique(null, null);
    expect(localStorage.getItem('boutique_id')).toBeNull();
    expect(seen).toEqual([{ id: '2', nom: null }, { id: '5', nom: null }, { id: null, nom: null }]);
  });
});
