import { TestBed } from '@angular/core/testing';
import { TestRequest } from '@angular/common/http/testing';
import { ToastRecorder, goOffline, resetBrowser, session, setupCore } from '../../../testing/test-setup';
import { OfflineStorageService } from './offline-storage.service';
import { OfflineSyncService, SyncTally, syncParts } from './offline-sync.service';

type Reply = (req: TestRequest) => void;

describe('replay', () => {
  let store: OfflineStorageService;
  let sync: OfflineSyncService;
  let toasts: ToastRecorder;
  let http: ReturnType<typeof setupCore>['http'];
  let sent: { method: string; url: string; body: unknown }[];

  beforeEach(() => {
    resetBrowser();
    session({ boutique_id: '2', access_token: 't', user_id: '41' });
    ({ http, toasts } = setupCore());
    store = TestBed.inject(OfflineStorageService);
    sync = TestBed.inject(OfflineSyncService);
    sent = [];
  });

  /** Runs a replay, answering each request with the first reply whose address matches. */
  async function replay(replies: [RegExp, Reply][], silent = false): Promise<SyncTally | null> {
    const run = sync.syncNow(silent);
    let finished = false;
    void run.finally(() => (finished = true));
    while (!finished) {
      for (const req of http.match(() => true)) {
        sent.push({ method: req.request.method, url: req.request.urlWithParams, body: req.request.body });
        const reply = replies.find(([re]) => re.test(req.request.url));
        if (reply) reply[1](req);
        else req.flush([]);
      }
      await new Promise((r) => setTimeout(r, 0));
    }
    return run;
  }

  const created = (id: number): Reply => (req) => req.flush({ id }, { status: 201, statusText: 'Created' });
  const refused: Reply = (req) => req.flush({ message: 'Invalide' }, { status: 422, statusText: 'x' });
  const acceptAll: Reply = (req) => {
    const ventes = (req.request.body as { ventes: { offline_id: string }[] }).ventes;
    req.flush({ synced: ventes.map((v) => ({ offline_id: v.offline_id })), errors: [] });
  };

  it('replays category, then product, then sale, each with the new ids', async () => {
    const cat = await store.queueOfflineCategorie({ nom: 'Neuve' });
    const prod = await store.queueOfflineProduit({ nom: 'Savon', categorie_id: cat.id, prix_vente: 300, quantite: 4 });
    await store.queueOfflineVente({ produits: [{ produits: { id: prod.id }, quantite: 2 }], montant_total: 600 });
    const tally = await replay([
      [/\/categories$/, created(40)],
      [/\/produits$/, (req) => (req.request.method === 'POST' ? created(90)(req) : req.flush([]))],
      [/sync-offline$/, acceptAll],
    ]);
    expect(sent.map((s) => `${s.method} ${s.url.replace(/^.*\/api/, '')}`)).toEqual([
      'POST /categories', 'POST /produits', 'GET /produits', 'POST /ventes/sync-offline',
    ]);
    expect(sent[0].body).toMatchObject({ nom: 'Neuve', offline_id: expect.stringMatching(/^off_cat_/) });
    const form = sent[1].body as FormData;
    expect([form.get('categorie_id'), form.get('nom'), form.get('offline_id')]).toEqual(['40', 'Savon', expect.stringMatching(/^off_prod_/)]);
    const sale = (sent[3].body as { ventes: Record<string, unknown>[] }).ventes[0];
    expect(sale).toMatchObject({ produits: [{ produits: { id: 90 } }], user_id: '41', boutique_id: 2 });
    expect(tally).toEqual({ categories: 1, produits: 1, ventes: 1, failures: 0 });
    expect(await store.getPendingCount()).toBe(0);
    expect(toasts.calls.at(-1)).toMatchObject({
      type: 'success', title: 'Synchronisation Réussie',
      message: '1 produit(s), 1 catégorie(s), 1 vente(s) synchronisé(s) avec succès avec le serveur !',
    });
  });

  it('holds back what depends on a failed creation', async () => {
    const cat = await store.queueOfflineCategorie({ nom: 'Refusée' });
    await store.queueOfflineProduit({ nom: 'Dans la refusée', categorie_id: cat.id });
    const prod = await store.queueOfflineProduit({ nom: 'Refusé aussi', categorie_id: 1 });
    await store.queueOfflineVente({ produits: [{ produits: { id: prod.id } }] });
    await store.queueOfflineVente({ produits: [{ produits: { id: 12 } }] });
    const tally = await replay([
      [/\/categories$/, refused],
      [/\/produits$/, (req) => (req.request.method === 'POST' ? refused(req) : req.flush([]))],
      [/sync-offline$/, acceptAll],
    ]);
    const posts = sent.filter((s) => s.method === 'POST').map((s) => s.url.replace(/^.*\/api/, ''));
    expect(posts).toEqual(['/categories', '/produits', '/ventes/sync-offline']);
    const ventes = (sent.at(-1)?.body as { ventes: { produits: { produits: { id: number } }[] }[] }).ventes;
    expect(ventes.map((v) => v.produits[0].produits.id)).toEqual([12]);
    expect(tally).toEqual({ categories: 0, produits: 0, ventes: 1, failures: 4 });
    expect(await store.getPendingCount()).toBe(4);
    expect(toasts.calls.at(-1)).toMatchObject({
      type: 'warning', title: 'Synchronisation Partielle', message: '1 vente(s) synchronisé(s), mais 4 opération(s) en attente.',
    });
  });

  it('keeps the sales the server lists in errors', async () => {
    for (let i = 0; i < 3; i++) await store.queueOfflineVente({ produits: [{ produits: { id: 5 } }], montant_total: i });
    const [, second] = await store.getPendingVentes();
    await replay([
      [/sync-offline$/, (req) => {
        const ventes = (req.request.body as { ventes: { offline_id: string }[] }).ventes;
        req.flush({
          synced: ventes.filter((v) => v.offline_id !== second.offline_id).map((v) => ({ offline_id: v.offline_id })),
          errors: [{ offline_id: second.offline_id, message: 'Stock' }],
        });
      }],
    ]);
    expect((await store.getPendingVentes()).map((v) => v.offline_id)).toEqual([second.offline_id]);
    expect(toasts.messages('warning').at(-1)).toBe('2 vente(s) synchronisé(s), mais 1 opération(s) en attente.');
  });

  it('reports a failed sales request as a network failure and keeps everything queued', async () => {
    await store.queueOfflineVente({ produits: [] });
    await replay([[/sync-offline$/, (req) => req.error(new ProgressEvent('error'), { status: 0 })]]);
    expect(await store.getPendingCount()).toBe(1);
    expect(toasts.calls.at(-1)).toMatchObject({ type: 'error', title: 'Erreur Réseau', message: 'Échec de synchronisation avec le serveur. Nouvelle tentative ultérieure.' });
  });

  it.each([
    ['nothing pending', false, 'info', 'Toutes vos opérations hors-ligne sont déjà synchronisées.'],
    ['offline', true, 'warning', 'Impossible de synchroniser : vous êtes hors-ligne.'],
  ])('stops early when %s', async (_name, offline, type, text) => {
    if (offline) goOffline();
    expect(await sync.syncNow()).toBeNull();
    expect(toasts.calls.at(-1)).toMatchObject({ type, message: text });
    http.expectNone(() => true);
  });

  it('does not replay items of another shop', async () => {
    session({ boutique_id: '3' });
    await store.queueOfflineVente({ produits: [] });
    session({ boutique_id: '2' });
    expect(await sync.syncNow(true)).toBeNull();
    http.expectNone(() => true);
  });

  it.each([
    [{ categories: 0, produits: 0, ventes: 0, failures: 2 }, '0 élément'],
    [{ categories: 2, produits: 0, ventes: 3, failures: 0 }, '2 catégorie(s), 3 vente(s)'],
  ])('names the parts of %j', (tally, text) => expect(syncParts(tally)).toBe(text));
});
