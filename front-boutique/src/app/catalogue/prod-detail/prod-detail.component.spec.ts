import { Component } from '@angular/core';
import { TestBed } from '@angular/core/testing';
import { RouterTestingHarness } from '@angular/router/testing';
import { goOffline, nextRequest, resetBrowser, session, settle, setupCore } from '../../../testing/test-setup';
import { OfflineStorageService } from '../../core/offline/offline-storage.service';
import { UNSYNCED_EDIT_TEXT } from '../produit.service';
import { ProdDetailComponent } from './prod-detail.component';

@Component({ template: '' })
class Blank {}

describe('ProdDetailComponent', () => {
  beforeEach(() => resetBrowser());

  function setup() {
    return setupCore([], [
      { path: 'produits/detail/:desc', component: ProdDetailComponent },
      { path: 'produits/new/:id', component: Blank },
    ]);
  }

  async function openSheet(ctx: ReturnType<typeof setup>, id: string | number, answer?: object) {
    const harness = await RouterTestingHarness.create();
    const opening = harness.navigateByUrl(`/produits/detail/${id}`);
    if (answer) (await nextRequest(ctx.http, (r) => r.url.endsWith(`/produits/editProd/${id}`))).flush(answer);
    await opening;
    await settle(10);
    harness.detectChanges();
    const el = harness.routeNativeElement as HTMLElement;
    return { harness, el, byTestId: (testid: string) => el.querySelector(`[data-testid=${testid}]`) };
  }

  beforeEach(() => session({ access_token: 'tok', user_role: 'gestionnaire', boutique_id: '1' }));

  it('a product made offline is not sent to the edit form: the user is told to synchronise it first', async () => {
    const ctx = setup();
    goOffline();
    const local = await TestBed.inject(OfflineStorageService).queueOfflineProduit({ nom: 'Bougie', quantite: 3 });
    const { el, byTestId, harness } = await openSheet(ctx, local.id);
    expect(el.querySelector('h1')?.textContent).toContain('Bougie');
    const modifier = byTestId('detail-modifier') as HTMLElement;
    expect(modifier.tagName).toBe('BUTTON');
    modifier.click();
    await settle();
    expect(ctx.toasts.messages('warning')).toContain(UNSYNCED_EDIT_TEXT);
    expect(harness.routeDebugElement?.componentInstance).toBeInstanceOf(ProdDetailComponent);
  });

  it.each([
    // stock line → "Dernier Réappro." day and time
    [{ date_reapprovisionnement: '2026-03-02 08:15:00', updated_at: '2026-05-01T10:00:00' }, '02 Mar 2026', '08:15'],
    [{ date_reapprovisionnement: '2026-03-02', updated_at: '2026-05-01T10:00:00' }, '02 Mar 2026', '--:--'],
    [{ date_reapprovisionnement: null, updated_at: '2026-05-01T10:00:00' }, '01 May 2026', '10:00'],
    [{}, 'N/A', '--:--'],
  ])('a server product links to its edit form; last restocking of %j', async (stock, day, time) => {
    const { byTestId } = await openSheet(setup(), 9, { id: 9, nom: 'Savon', stock: { quantite: 4, ...stock } });
    expect(byTestId('detail-modifier')?.getAttribute('href')).toBe('/produits/new/9');
    const card = byTestId('detail-restock');
    expect([card?.querySelector('strong')?.textContent?.trim(), card?.querySelector('small')?.textContent?.trim()]).toEqual([day, time]);
  });
});
