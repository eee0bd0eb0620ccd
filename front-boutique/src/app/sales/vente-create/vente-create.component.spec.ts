import { Component } from '@angular/core';
import { HttpTestingController } from '@angular/common/http/testing';
import { TestBed } from '@angular/core/testing';
import { Router } from '@angular/router';
import { goOffline, nextRequest, resetBrowser, session, settle, setupCore } from '../../../testing/test-setup';
import { ModalService } from '../../core/shared/modal/modal.service';
import { VenteCreateComponent } from './vente-create.component';

@Component({ template: '' })
class Blank {}

const SAVON = { id: 7, nom: 'Savon', reference: 'SAV-1', prix_detail: 500, prix_master: 400, categorie: { id: 1, nom: 'Hygiène' }, stock: { quantite: 10, prix_vente: 500 } };
const RIZ = { id: 8, nom: 'Riz 5kg', reference: 'RIZ-5', prix_detail: 4000, prix_master: 3500, categorie: { id: 2, nom: 'Épicerie' }, stock: { quantite: 3, prix_vente: 4000 } };

const isProduits = (r: { url: string; method: string }) => r.method === 'GET' && r.url.endsWith('/produits');
const isVentes = (r: { url: string; method: string }) => r.method === 'POST' && r.url.endsWith('/ventes');

async function openTill(permissions: Record<string, boolean> = {}) {
  session({
    access_token: 'tok',
    user_id: '3',
    user_role: 'vendeur',
    boutique_id: '1',
    user_permissions: JSON.stringify(permissions),
  });
  const { http, toasts } = setupCore([], [
    { path: 'clients/facture/:id', component: Blank },
    { path: 'credits/detail/:id', component: Blank },
  ]);
  const fixture = TestBed.createComponent(VenteCreateComponent);
  fixture.detectChanges();
  (await nextRequest(http, isProduits)).flush([SAVON, RIZ]);
  await settle(20);
  fixture.detectChanges();
  return { fixture, till: fixture.componentInstance, http, toasts, el: fixture.nativeElement as HTMLElement };
}

async function postedSale(http: HttpTestingController) {
  const req = await nextRequest(http, isVentes);
  return req;
}

describe('VenteCreateComponent', () => {
  beforeEach(() => resetBrowser());
  afterEach(() => vi.useRealTimers());

  it('posts the cash sale dated at validation and opens the invoice of the answered id', async () => {
    vi.setSystemTime(new Date('2026-03-01T23:58:00Z'));
    const { fixture, till, http, el } = await openTill();
    (el.querySelector('tr[data-product="7"]') as HTMLElement).click();
    (el.querySelector('tr[data-product="7"]') as HTMLElement).click();
    till.setPaymentMethod('especes');
    till.till.montantRecu = 2000;
    fixture.detectChanges();

    // The screen stayed open past midnight: the sale belongs to the new day.
    vi.setSystemTime(new Date('2026-03-02T00:03:04Z'));
    const done = till.onVente();
    const req = await postedSale(http);
    const body = req.request.body;
    expect(body).toMatchObject({
      montant_total: 1000,
      date: '2026-03-02 00:03:04',
      client_nom: 'ANONYME',
      type_paiement: 'contant',
      moyen_paiement: 'especes',
      montant_recu: 2000,
      monnaie_rendue: 1000,
      montant_avance: 0,
      is_proforma: false,
    });
    expect(body.produits).toEqual([
      expect.objectContaining({ prix: 500, prix_vendu: 500, quantite: 2, montant: 500, produits: expect.objectContaining({ id: 7 }) }),
    ]);
    req.flush({ venteID: 42, factID: 42, numero_facture: 'FAC-2026-00001' });
    await settle(20);
    (await nextRequest(http, isProduits)).flush([{ ...SAVON, stock: { quantite: 8, prix_vente: 500 } }, RIZ]);

    const modal = TestBed.inject(ModalService);
    for (let i = 0; i < 50 && !modal.current(); i++) await settle(1);
    expect(modal.current()).toMatchObject({ title: 'Vente Réussie', confirmText: ' Facture ', cancelText: ' Plus Tard ' });
    modal.resolve(true);
    await done;
    expect(TestBed.inject(Router).url).toBe('/clients/facture/42');
    expect(till.till.produitsVente).toEqual([]);
    await settle(20);
    expect(till.catalogue().find((p) => p.id === 7)?.stock?.quantite).toBe(8);
  });

  it('opens the credit file of a credit sale and sends its advance, never a change', async () => {
    const { till, http } = await openTill();
    till.onStock(RIZ as never);
    till.setPaymentMethod('especes'); // fills the cash field, which credit must not send as change
    till.setPaymentMethod('credit');
    till.till.client.client_nom = 'Awa Traoré';
    till.till.montantAvance = 1500;
    const done = till.onVente();
    const req = await postedSale(http);
    expect(req.request.body).toMatchObject({ type_paiement: 'credit', moyen_paiement: 'credit', montant_avance: 1500, monnaie_rendue: 0, client_nom: 'Awa Traoré' });
    req.flush({ venteID: 51, factID: 51 });
    await done;
    expect(TestBed.inject(Router).url).toBe('/credits/detail/51');
  });

  it('keeps the cart and says so when the server refuses the sale', async () => {
    const { till, http, toasts } = await openTill();
    till.onStock(SAVON as never);
    const done = till.onVente();
    (await postedSale(http)).flush({ message: 'Stock insuffisant pour Savon : disponible 0, demandé 1.' }, { status: 422, statusText: 'Unprocessable' });
    await done;
    expect(toasts.messages('error')).toContain('Erreur lors de la validation');
    expect(till.till.produitsVente.length).toBe(1);
  });

  it('queues the sale offline, says so, and shows the lowered stock', async () => {
    const { till, http, toasts } = await openTill();
    till.onStock(SAVON as never);
    till.onStock(SAVON as never);
    till.onStock(SAVON as never);
    goOffline();
    await till.onVente();
    await settle(40);
    http.expectNone(isVentes);
    const offline = toasts.calls.find((c) => c.title === 'Mode Hors-Ligne' && c.type === 'success');
    expect(offline?.message).toContain('Vente enregistrée en local');
    expect(till.till.produitsVente).toEqual([]);
    expect(till.catalogue().find((p) => p.id === 7)?.stock?.quantite).toBe(7);
  });

  it.each([
    [{}, true],
    [{ can_change_prices: true }, false],
  ])('price, surcharge and discount fields with permissions %j are disabled=%s', async (perms, disabled) => {
    const { fixture, till, el } = await openTill(perms);
    till.onStock(SAVON as never);
    (el.querySelector('[data-testid=till-cart-btn]') as HTMLElement).click();
    fixture.detectChanges();
    const fields = [...el.querySelectorAll<HTMLInputElement>('.pos__adjust input, [data-testid=till-remise]')];
    expect(fields.length).toBe(3);
    expect(fields.every((f) => f.disabled === disabled)).toBe(true);
  });

  it('sends a pro-forma without payment fields and opens its file', async () => {
    const { till, http, toasts } = await openTill();
    till.onStock(RIZ as never);
    const done = till.onProforma();
    const req = await postedSale(http);
    expect(req.request.body).toMatchObject({ is_proforma: true, client_nom: 'Anonyme', montant_total: 4000 });
    expect(req.request.body).not.toHaveProperty('type_paiement');
    req.flush({ venteID: 60, factID: null });
    await done;
    expect(toasts.messages('success')).toContain('Bordereau / Pro-forma généré');
    expect(TestBed.inject(Router).url).toBe('/credits/detail/60');
  });

  it('answers its shortcuts and a scanner burst typed outside any field', async () => {
    const { fixture, till, toasts } = await openTill();
    const press = (key: string) => {
      const event = new KeyboardEvent('keydown', { key, cancelable: true });
      window.dispatchEvent(event);
      fixture.detectChanges();
      return event.defaultPrevented;
    };
    expect(press('F1')).toBe(true);
    expect(till.shortcutsOpen()).toBe(true);
    press('F3');
    expect(till.cartOpen()).toBe(true);
    press('Escape');
    expect([till.shortcutsOpen(), till.cartOpen()]).toEqual([false, true]);
    press('Escape');
    expect(till.cartOpen()).toBe(false);

    (document.activeElement as HTMLElement | null)?.blur();
    for (const key of 'riz-5') press(key);
    expect(press('Enter')).toBe(true);
    expect(till.till.produitsVente.map((l) => l.produits.id)).toEqual([8]);
    expect(toasts.calls.at(-1)).toMatchObject({ type: 'success', message: 'Scanné : Riz 5kg', title: 'Code-barres' });

    press('F4');
    expect(till.cartOpen()).toBe(true);
  });
});
